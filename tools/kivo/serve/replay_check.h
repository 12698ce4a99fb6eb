// kivo replay's side of the socket: before each platform call of the program
// it plays what the recording holds before the same request (the outside
// changes, the clock readings), then holds the call against the recorded
// one. At the first that differs the program is dropped: the replay has
// departed, and the outcome says where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_tap.h"
#include "recording.h"

namespace kivo::serve {

struct ReplayOutcome {
    uint64_t matched = 0;      // program requests that matched
    bool departed = false;
    uint64_t request = 0;      // the request where it departs (1 the first)
    bool recordingEnded = false;  // the program made a request the recording does not have
    bool programEnded = false;    // the program ended before the recorded request
    std::vector<uint8_t> recorded, made;  // the two calls' bodies (where there are)
    uint64_t timeUs = 0;       // virtual time at the departure
    bool laterInRecording = false;  // the call made is one the recording has a few requests on
    int programThreads = 0;    // the program's threads at the departure (0: unknown)
    bool unchecked = false;    // the recording was cut off and the program went on
    std::string damage;        // the recording turned out damaged
};

class ReplayCheck : public CallTap {
public:
    explicit ReplayCheck(RecordingReader &reader) : reader_(reader), real_(reader.world().clock == ClockMode::Real) {}

    Verdict platformCall(uint64_t connection, int fd, const uint8_t *body, size_t size, KivoSim *sim,
                         std::string &reason) override;
    void connectionEnded(uint64_t connection, KivoSim *sim) override;
    // The program has ended (whether it called or not): a recorded request
    // left over is a departure.
    void programEnded(KivoSim *sim);
    const ReplayOutcome &outcome() const { return outcome_; }

private:
    // Plays the records up to the next request of the program; false when the
    // recording has no more (or is damaged).
    bool playToRequest(KivoSim *sim);
    void depart(KivoSim *sim, int fd, std::vector<uint8_t> made);

    RecordingReader &reader_;
    bool real_;
    uint64_t program_ = 0;
    bool finished_ = false;
    Record next_;
    ReplayOutcome outcome_;
};

}  // namespace kivo::serve
