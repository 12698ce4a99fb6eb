// Digital I/O module: 32 output lines and 32 input lines behind plain byte
// ports, identification byte 6.
//
// Models: the output latches, written a byte at a time at +0, +2, +4, +6
// (lines 0-7, 8-15, 16-23, 24-31); the input buffers, read a byte at a time at
// +2, +4, +6, +8 (lines 0-7 ... 24-31), where an active input pulls its line
// low and reads 0; the identification byte at +0. A restart clears the output
// latches; the inputs are outside the controller and stay as they are.
// Does not model: line timing, input filtering or debouncing, output drivers
// (short circuits, load), or any port of other offsets (reads give 0xFF as an
// undriven bus, writes are ignored).
#pragma once

#include <cstdint>

#include "bus.h"
#include "module.h"

namespace kivo::sim {

class DigitalModule final : public Module {
public:
    static constexpr uint8_t kIdentification = 6;

    // Bit n set: input line n is active (reads 0 on its port).
    void setInputs(uint32_t active) { inputs_ = active; }
    uint32_t inputs() const { return inputs_; }
    // Bit n set: output latch n is on.
    uint32_t outputs() const { return outputs_; }

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void restart() override { outputs_ = 0; }
    static constexpr const char *kName = "digital";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

private:
    uint32_t inputs_ = 0;
    uint32_t outputs_ = 0;
};

}  // namespace kivo::sim
