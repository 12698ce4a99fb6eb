// The port trace of the simulated controller, decoded for a person: accesses
// named by the register they reach, the bit-serial transfers of the memories
// as the words they carry, motion frames as commands with their check status,
// board commands by operation, and sleeps and tick reads with the virtual time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus.h"
#include "kivosim.h"

namespace kivo::tool {

struct DecodedLine {
    uint64_t timeUs;
    std::string text;
};

using kivo::sim::Emit;
using ModuleDecoder = kivo::sim::TransferDecoder;

class TraceDecoder {
public:
    explicit TraceDecoder(const std::string &module);
    void feed(const KivoSimEvent &event);
    void finish();  // closes open transfers; call before reading the lines
    const std::vector<DecodedLine> &lines() const { return lines_; }
    // The lines decoded so far, handed over; a decoder that is fed for ever
    // (a live view) keeps only what it has not yet handed over.
    std::vector<DecodedLine> takeLines() { return std::exchange(lines_, {}); }
    uint64_t requests() const { return requests_; }

private:
    void emit(uint64_t timeUs, std::string text);
    std::unique_ptr<ModuleDecoder> module_;
    std::string model_;  // the module's own name, for accesses it does not decode
    std::vector<DecodedLine> lines_;
    uint64_t requests_ = 0;
};

// The events the simulator kept, oldest first; the trace is cleared after.
std::vector<KivoSimEvent> drainTrace(KivoSim *sim);

// "1.000120 s"
std::string formatTime(uint64_t timeUs);
// "0x1f"
using kivo::sim::hex16;
using kivo::sim::hex32;
using kivo::sim::hex8;

}  // namespace kivo::tool
