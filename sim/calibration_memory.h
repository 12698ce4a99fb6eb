// Calibration memory of the analog modules 6253A and 6361: a three-wire serial
// memory of 64 words of 16 bits behind lines of the module's control port.
//
// Modelled: chip select, the clock taken on its rising edge (only once select
// was already high before that write: the select set-up time), leading zeros
// before the start bit, the two opcode bits, six address bits and sixteen data
// bits, address and data least significant bit first as on these modules; the
// read command with its dummy 0 before the first data bit and sequential read
// into the next word; the data output low while deselected.
// Not modelled: the write, erase and write-enable commands (the memory is
// programmed through the simulator's API, as the factory does), timing limits.
#pragma once

#include <cstdint>
#include <string>

#include "module.h"

namespace kivo::sim {

class CalibrationMemory {
public:
    static constexpr int kWords = 64;
    // Lines of the control port as the modules wire them.
    static constexpr uint8_t kSelect = 0x02;
    static constexpr uint8_t kClock = 0x04;
    static constexpr uint8_t kDataIn = 0x08;

    CalibrationMemory();

    // The control port was written: the memory sees the new line levels.
    void controlWrite(uint8_t value);
    // Level of the memory's data output.
    bool dataOut() const { return out_; }

    uint16_t word(uint32_t address) const { return words_[address % kWords]; }
    void setWord(uint32_t address, uint16_t value) { words_[address % kWords] = value; }
    void erase();  // every word 0xFFFF, as an unprogrammed memory

    // Power-on: no transfer in progress; the words stay.
    void restart();

    // The 64 words as 128 bytes, low byte first, in the block "<model>.calibration".
    void save(NonVolatile &out, const char *model) const;
    void load(const NonVolatile &in, const char *model);

private:
    enum class Phase : uint8_t { Deselected, AwaitStart, Opcode, Address, Data, Ignore };

    void clockEdge(bool dataIn);

    uint16_t words_[kWords];
    uint8_t lines_ = 0;
    Phase phase_ = Phase::Deselected;
    int count_ = 0;         // bits taken in the current phase
    uint8_t opcode_ = 0;
    uint32_t address_ = 0;
    bool out_ = false;
};

}  // namespace kivo::sim
