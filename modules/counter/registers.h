// Port map of the counter/frequency module 6472, offsets from the slot base
// address, and the protocols of its 8254 counter chips and its 93C46 EEPROM.
#pragma once

#include <cstdint>

namespace kivo::counter {

constexpr uint8_t kIdentification = 0x61;  // 'a'
constexpr int kChannels = 8;                // channels 0 to 7
constexpr int kPairs = 4;                   // pair k: channels 2k and 2k + 1
constexpr int kFilters = 3;                 // filter timers 0 to 2

namespace Reg {
constexpr uint32_t Identification = 0;  // read: 0x61; bit 0 is also the EEPROM data output
constexpr uint32_t Xor = 0;             // write: bit n inverts the input of channel n
constexpr uint32_t ChipSelect = 2;      // write: counter-chip register select; bits 0-2 EEPROM lines
constexpr uint32_t Pair = 8;            // write: bit k joins channels 2k and 2k + 1
constexpr uint32_t OptionLow = 10;      // write: option bit of channels 0 to 3
constexpr uint32_t OptionHigh = 12;     // write: option bit of channels 4 to 7 (bit n - 4)
constexpr uint32_t InputView = 14;      // write: selector; read: four inputs in bits 0-3
constexpr uint32_t ChipA = 32;          // read/write: data port of counter chip A
constexpr uint32_t ChipB = 40;          // read/write: data port of counter chip B
constexpr uint32_t ChipC = 48;          // read/write: data port of counter chip C
constexpr uint32_t ChipD = 56;          // write: data port of counter chip D (filter timers)
}  // namespace Reg

// Chip select port: bits 7-6 the register, bit 5 low strobes a read, bit 4 low
// strobes a write, bits 0-3 high. The data port that is accessed picks the chip.
namespace Select {
constexpr uint8_t Control = 0xEF;  // control register, write
constexpr uint8_t Idle = 0xFF;     // no register: every chip access ends here
constexpr uint8_t readCounter(uint8_t counter) { return static_cast<uint8_t>(counter << 6 | 0x1F); }
constexpr uint8_t writeCounter(uint8_t counter) { return static_cast<uint8_t>(counter << 6 | 0x2F); }
}  // namespace Select

// 8254 control word: counter in bits 7-6, access in bits 5-4, mode in bits 3-1,
// bit 0 (decimal counting) always 0.
namespace Control {
constexpr uint8_t AccessLatch = 0;        // latch the counter for reading
constexpr uint8_t AccessLowThenHigh = 3;  // low byte, then high byte
constexpr uint8_t ModeInterrupt = 0;      // mode 0: count down from the loaded count
constexpr uint8_t ModeSquareWave = 3;     // mode 3: the filter timers
constexpr uint8_t word(uint8_t counter, uint8_t access, uint8_t mode) {
    return static_cast<uint8_t>(counter << 6 | access << 4 | mode << 1);
}
constexpr uint8_t latch(uint8_t counter) { return word(counter, AccessLatch, 0); }
constexpr uint8_t restart(uint8_t counter) { return word(counter, AccessLowThenHigh, ModeInterrupt); }
constexpr uint8_t squareWave(uint8_t counter) {
    return word(counter, AccessLowThenHigh, ModeSquareWave);
}
}  // namespace Control

// One counter of the module: where it sits and how it is reached.
struct CounterRow {
    uint32_t dataPort;     // data port of its chip
    uint8_t counter;       // 0, 1 or 2 on that chip
    bool readable;         // the filter timers are only written
    uint8_t readSelect() const { return Select::readCounter(counter); }
    uint8_t writeSelect() const { return Select::writeCounter(counter); }
    uint8_t latchCommand() const { return Control::latch(counter); }
};

// Counter index to counter: channel n is counted by index n; 8 to 10 are the
// filter timers. Counter C 2 is not used.
constexpr int kCounterRows = 11;
constexpr int kFilterTimerRow = 8;
constexpr CounterRow counterMap[kCounterRows] = {
    {Reg::ChipA, 0, true},  {Reg::ChipA, 1, true},  {Reg::ChipB, 0, true},
    {Reg::ChipB, 1, true},  {Reg::ChipC, 0, true},  {Reg::ChipC, 1, true},
    {Reg::ChipA, 2, true},  {Reg::ChipB, 2, true},  {Reg::ChipD, 0, false},
    {Reg::ChipD, 1, false}, {Reg::ChipD, 2, false},
};

// Input view selectors; bit 0 of the nibble read is the lowest channel of the four.
namespace View {
constexpr uint8_t Low = 0;             // channels 0-3 after the XOR register
constexpr uint8_t High = 4;            // channels 4-7 after the XOR register
constexpr uint8_t FilteredLow = 8;     // channels 0-3 after the XOR register and the filters
constexpr uint8_t FilteredHigh = 12;   // channels 4-7 after the XOR register and the filters
constexpr uint8_t Inputs = 0x0F;       // the four inputs in the byte read
}  // namespace View

// Channel mode byte.
namespace Mode {
constexpr uint16_t Max = 0xFF;
constexpr uint8_t XorBit = 0x80;       // the channel's bit in the XOR register
constexpr uint8_t OptionBit = 0x40;    // the channel's bit in its option register
constexpr uint8_t FreqPair = 0x0C;     // threshold pair 0, 1 or 2 in bits 3-2
constexpr uint8_t FreqPairShift = 2;
constexpr uint8_t PassedBy = 0x0C;     // pair bits 11: the scan passes the channel by
constexpr uint8_t Function = 0x03;
constexpr uint8_t FrequencyFunctions = 0x02;  // functions 2 and 3
constexpr uint8_t AfterInit = 0x0C;

// Channel functions in bits 1-0.
constexpr uint8_t PairedCount = 0;     // sets the pair bit
constexpr uint8_t Measure = 2;         // frequency measured by the scan

constexpr uint8_t function(uint8_t mode) { return mode & Function; }
constexpr uint8_t freqPair(uint8_t mode) { return (mode & FreqPair) >> FreqPairShift; }
}  // namespace Mode

// 93C46 in 16-bit organisation: its lines on the chip select port, its data
// output on bit 0 of port +0.
namespace Eep {
constexpr uint8_t ChipSelect = 0x01;  // active high
constexpr uint8_t Clock = 0x02;
constexpr uint8_t DataIn = 0x04;
constexpr uint8_t DataOut = 0x01;     // in a read of port +0
constexpr uint8_t Deselect = 0x00;
constexpr uint8_t Timeout = 0xF0;     // left on the port when the write never finishes

// Command bytes sent after the start bit: opcode in bits 7-6, address in 5-0.
constexpr uint8_t WriteEnable = 0x30;   // EWEN: opcode 00, then 11
constexpr uint8_t WriteDisable = 0x00;  // EWDS: opcode 00, then 00
constexpr uint8_t Write = 0x40;         // opcode 01
constexpr uint8_t Read = 0x80;          // opcode 10
constexpr int kWords = 64;              // word addresses 0 to 63

// Ready poll after a write: ten rounds of 32767 tries.
constexpr uint32_t kReadyPolls = 10u * 32767u;
constexpr int kIdleAfterWrite = 10;  // further deselected writes before the poll

// Line levels on the chip select port: lines(Chip::Selected, Clk::Low, Din::One).
enum class Chip : uint8_t { Deselected = 0, Selected = ChipSelect };
enum class Clk : uint8_t { Low = 0, High = Clock };
enum class Din : uint8_t { Zero = 0, One = DataIn };
constexpr Din din(bool bit) { return bit ? Din::One : Din::Zero; }
constexpr uint8_t lines(Chip chip, Clk clock, Din data) {
    return static_cast<uint8_t>(static_cast<uint8_t>(chip) | static_cast<uint8_t>(clock) |
                                static_cast<uint8_t>(data));
}
}  // namespace Eep

}  // namespace kivo::counter
