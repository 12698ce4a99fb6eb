// The port trace of the simulated controller, decoded for a person: accesses
// named by the register they reach, the bit-serial transfers of the memories
// as the words they carry, motion frames as commands with their check status,
// board commands by operation, and sleeps and tick reads with the virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kivosim.h"

namespace kivo::tool {

struct DecodedLine {
    uint64_t timeUs;
    std::string text;
};

using Emit = std::function<void(uint64_t timeUs, std::string text)>;

// What one module's ports mean. Gets every access inside the slot window.
class ModuleDecoder {
public:
    virtual ~ModuleDecoder() = default;
    virtual void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) = 0;
    // A sleep while a transfer is open: true when the decoder counts it as part of it.
    virtual bool absorbSleep(uint32_t milliseconds) {
        (void)milliseconds;
        return false;
    }
    // Ends any open transfer (end of the trace, or a board command in between).
    virtual void flush(const Emit &emit) { (void)emit; }
};

// The decoder for a module by its simulator or command-line name ("6472",
// "6546", ...); unknown names get offsets and values only.
std::unique_ptr<ModuleDecoder> decoderFor(const std::string &module);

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
    std::vector<DecodedLine> lines_;
    uint64_t requests_ = 0;
};

// The events the simulator kept, oldest first; the trace is cleared after.
std::vector<KivoSimEvent> drainTrace(KivoSim *sim);

// "1.000120 s"
std::string formatTime(uint64_t timeUs);
// "0x1f"
std::string hex8(unsigned value);
std::string hex16(unsigned value);
std::string hex32(uint32_t value);

}  // namespace kivo::tool
