// The module's 93C46 serial EEPROM (64 words of 16 bits), driven bit by bit:
// chip select, clock and data in on the chip select port, data out on bit 0 of
// port +0. Layers: line levels, one clocked bit, the command frame, the exports.
#include "counter_state.h"
#include "kivo_board.h"
#include "kivo_counter.h"

namespace kivo::counter {
namespace {

using Eep::Chip;
using Eep::Clk;
using Eep::din;
using Eep::Din;
using Eep::lines;

void setLines(uint32_t p, uint8_t value) { IoWriteByte(p, value); }

// The data line, bit 0 of port +0 of the slot whose chip select port is p.
bool dataOut(uint32_t p) {
    const uint32_t base = p - Reg::ChipSelect;
    return (IoReadByte(base + Reg::Identification) & Eep::DataOut) != 0;
}

// Clock low, then deselect: ends every command frame.
void endFrame(uint32_t p) {
    setLines(p, lines(Chip::Selected, Clk::Low, Din::One));
    setLines(p, lines(Chip::Deselected, Clk::Low, Din::One));
    setLines(p, Eep::Deselect);
}

// Start bit and one command byte: opcode and address.
void sendCommand(uint32_t p, uint8_t command) {
    EepStart(p);
    EepSendByte(p, command);
}

bool addressValid(uint16_t address) {
    const int16_t signedAddress = static_cast<int16_t>(address);
    return signedAddress >= 0 && signedAddress < Eep::kWords;
}

uint8_t addressBits(uint16_t address) { return static_cast<uint8_t>(address & 0x3F); }

int sendWriteControl(int slot, uint8_t command) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    const uint32_t p = portsOf(slot).base + Reg::ChipSelect;
    sendCommand(p, command);
    endFrame(p);
    return Status::Done;
}

}  // namespace

void EepStart(uint32_t p) {
    setLines(p, lines(Chip::Deselected, Clk::Low, Din::One));  // data 1, chip deselected
    setLines(p, lines(Chip::Selected, Clk::Low, Din::One));    // select
    setLines(p, lines(Chip::Selected, Clk::High, Din::One));   // the clock takes the start bit
    setLines(p, lines(Chip::Selected, Clk::Low, Din::One));
}

void EepSendByte(uint32_t p, uint8_t byte) {
    bool previous = true;
    for (int bit = 7; bit >= 0; --bit) {
        const bool b = ((byte >> bit) & 1) != 0;
        // Data changes only while the clock is low; the rising edge takes it.
        setLines(p, lines(Chip::Selected, Clk::Low, din(previous)));
        setLines(p, lines(Chip::Selected, Clk::Low, din(b)));
        setLines(p, lines(Chip::Selected, Clk::High, din(b)));
        previous = b;
    }
}

uint8_t EepReadByte(uint32_t p) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        setLines(p, lines(Chip::Selected, Clk::Low, Din::One));
        byte = static_cast<uint8_t>(byte << 1 | (dataOut(p) ? 1 : 0));
        setLines(p, lines(Chip::Selected, Clk::High, Din::One));  // the rising edge brings the next bit
    }
    return byte;
}

}  // namespace kivo::counter

using namespace kivo::counter;

extern "C" {

KIVO_API int i6472_EepWriteEnable(int slot) { return sendWriteControl(slot, Eep::WriteEnable); }

KIVO_API int i6472_EepWriteDisable(int slot) { return sendWriteControl(slot, Eep::WriteDisable); }

KIVO_API int i6472_EepWriteWord(int slot, uint16_t address, uint16_t high, uint16_t low) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!addressValid(address)) return Status::BadEepromAddress;
    const uint32_t p = portsOf(slot).base + Reg::ChipSelect;
    sendCommand(p, static_cast<uint8_t>(Eep::Write | addressBits(address)));
    EepSendByte(p, static_cast<uint8_t>(high & 0xFF));
    EepSendByte(p, static_cast<uint8_t>(low & 0xFF));
    // Deselecting starts the self-timed write; selected again, the data line
    // shows busy (0) until the word is written, then ready (1).
    endFrame(p);
    for (int i = 0; i < Eep::kIdleAfterWrite; ++i) setLines(p, Eep::Deselect);
    setLines(p, lines(Chip::Selected, Clk::Low, Din::Zero));
    for (uint32_t poll = 0; poll < Eep::kReadyPolls; ++poll) {
        setLines(p, lines(Chip::Selected, Clk::High, Din::Zero));
        const bool ready = dataOut(p);
        setLines(p, lines(Chip::Selected, Clk::Low, Din::Zero));
        if (ready) {
            setLines(p, Eep::Deselect);
            return Status::Done;
        }
    }
    setLines(p, Eep::Timeout);
    return Status::EepromTimeout;
}

KIVO_API int i6472_EepReadWord(int slot, uint16_t address, uint16_t *high, uint16_t *low) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!addressValid(address)) return Status::BadEepromAddress;
    const uint32_t p = portsOf(slot).base + Reg::ChipSelect;
    sendCommand(p, static_cast<uint8_t>(Eep::Read | addressBits(address)));
    // One more clock pulse with the data line at 0 passes the dummy zero.
    setLines(p, lines(Chip::Selected, Clk::High, Din::Zero));
    setLines(p, lines(Chip::Selected, Clk::Low, Din::Zero));
    setLines(p, lines(Chip::Selected, Clk::High, Din::Zero));
    setLines(p, lines(Chip::Selected, Clk::Low, Din::Zero));
    *high = EepReadByte(p);
    *low = EepReadByte(p);
    setLines(p, lines(Chip::Selected, Clk::Low, Din::Zero));
    setLines(p, Eep::Deselect);
    return Status::Done;
}

}  // extern "C"
