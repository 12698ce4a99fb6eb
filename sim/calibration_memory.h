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

#include "bus.h"
#include "module.h"
#include "register_fields.h"

namespace kivo::sim {

class CalibrationMemory {
public:
    static constexpr int kWords = 64;
    // Lines of the control port as the modules wire them.
    static constexpr uint8_t kSelect = 0x02;
    static constexpr uint8_t kClock = 0x04;
    static constexpr uint8_t kDataIn = 0x08;
    static constexpr uint8_t kHeld = 0x10;  // held at 1 in every write of a transfer
    // The memory's output on the module's data port.
    static constexpr Field kDataOut = bit(6);
    static constexpr uint8_t kDataOutBit = kDataOut.mask();
    // The control port's bits that the memory's transfer uses; the others
    // are at 0 in every write of a transfer.
    static constexpr uint8_t kControlLines = kSelect | kClock | kDataIn | kHeld;
    static constexpr uint8_t kUnused = static_cast<uint8_t>(~kControlLines);

    // The memory's four lines, as they appear first in a module's line list;
    // the module's own lines follow from bit kLineCount.
    static constexpr unsigned kLineCount = 4;
    static const Line kLines[kLineCount];
    // Their levels now (select, clock, data in, data out: bits 0 to 3).
    uint64_t lineLevels() const;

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

// A decoder of the memory's read frame (select, clock and data lines on the
// control port +0, the memory's answer on bit 6 of `dataPort`) in front of the
// module's named ports: "calibration memory: word 56 -> 0x1234 (4660)".
class CalibratedPorts : public NamedPorts {
public:
    CalibratedPorts(const std::vector<Port> &ports, uint32_t dataPort) : NamedPorts(ports), dataPort_(dataPort) {}
    void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) override;
    void flush(const Emit &emit) override;

private:
    void close(const Emit &emit, bool complete);
    uint32_t dataPort_;
    SerialBits bits_;
};

}  // namespace kivo::sim
