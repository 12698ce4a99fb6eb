// The world of a recording started again (on the virtual clock), and the
// records played on it: what kivo replay, kivo trace and kivo info share.
// The scenario and the state file are copies in a private folder of its own,
// removed at the end: a replay changes no file of the user's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recording.h"
#include "served_controller.h"
#include "trace_decode.h"

namespace kivo::serve {

class ReplayWorld {
public:
    ReplayWorld() = default;
    ~ReplayWorld();
    ReplayWorld(const ReplayWorld &) = delete;
    ReplayWorld &operator=(const ReplayWorld &) = delete;

    bool start(const RecordedWorld &world, std::string &error);
    ServedController &controller() { return *controller_; }

private:
    std::string folder_;
    std::unique_ptr<ServedController> controller_;
};

// Plays one record on the simulator: an outside change, a clock reading, or a
// request's call itself. A sleep of a real-clock run is not made: the clock
// readings bring virtual time where the run had it.
void playRecord(KivoSim *sim, const Record &record, bool realClock);

// A platform call's body for a person, from the message alone: "request
// record: command 3, slot 1, ...", "sleep 5 ms".
std::string describeCall(const std::vector<uint8_t> &body);

// The trace lines a call makes when it is made now, decoded by `decoder`
// (which carries transfers over from call to call), or by a decoder of its
// own that closes what the call leaves open.
std::vector<tool::DecodedLine> decodedCall(KivoSim *sim, const std::vector<uint8_t> &body, bool realClock,
                                           tool::TraceDecoder *decoder = nullptr);

// The world as it was just before request `number` of the recording (1 the
// first): every record before it played on a world started afresh. false
// with the reason when the recording is damaged on the way.
bool worldBefore(RecordingReader &reader, uint64_t number, ReplayWorld &world, std::string &error);

}  // namespace kivo::serve
