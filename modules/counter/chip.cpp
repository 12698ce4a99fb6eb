// The driver state, the slot check, and the 8254 access sequences: latch and
// read a counter, load a count, restart a channel's counter, the option bits.
#include "counter_state.h"
#include "kivo_board.h"
#include "platform_calls.h"  // platformSleep, platformTickCount

namespace kivo::counter {

CounterState counterState{};

int checkSlot(int slot) {
    if (slot < 1 || slot >= kSlotCount) return Status::BadSlot;
    // Slots without hardware (base address 0) get no port request.
    return GetSlotAddr(slot) == 0 ? Status::BadSlot : Status::Done;
}

void ModulePorts::write(uint32_t reg, uint8_t value) const { IoWriteByte(base + reg, value); }
uint8_t ModulePorts::read(uint32_t reg) const {
    return static_cast<uint8_t>(IoReadByte(base + reg) & 0xFF);
}
ModulePorts portsOf(int slot) { return ModulePorts{GetSlotAddr(slot)}; }

uint16_t readCounterStamped(int slot, int index, uint32_t *firstStamp, uint32_t *secondStamp) {
    const ModulePorts ports = portsOf(slot);
    const CounterRow &row = counterMap[index];
    ports.write(Reg::ChipSelect, Select::Control);
    if (firstStamp != nullptr) {
        *firstStamp = platformTickCount();
        *secondStamp = platformTickCount();
    }
    ports.write(row.dataPort, row.latchCommand());
    ports.write(Reg::ChipSelect, Select::Idle);
    // The latched value comes out low byte first.
    ports.write(Reg::ChipSelect, row.readSelect());
    const uint8_t low = ports.read(row.dataPort);
    ports.write(Reg::ChipSelect, Select::Idle);
    ports.write(Reg::ChipSelect, row.readSelect());
    const uint8_t high = ports.read(row.dataPort);
    ports.write(Reg::ChipSelect, Select::Idle);
    return static_cast<uint16_t>(high << 8 | low);
}

uint16_t ReadCounter(int slot, int index) {
    return readCounterStamped(slot, index, nullptr, nullptr);
}

void WriteCounter(int slot, int index, uint8_t control, uint8_t high, uint8_t low) {
    const ModulePorts ports = portsOf(slot);
    const CounterRow &row = counterMap[index];
    ports.write(Reg::ChipSelect, Select::Control);
    ports.write(row.dataPort, control);
    ports.write(Reg::ChipSelect, Select::Idle);
    ports.write(Reg::ChipSelect, row.writeSelect());
    ports.write(row.dataPort, low);
    ports.write(Reg::ChipSelect, Select::Idle);
    ports.write(Reg::ChipSelect, row.writeSelect());
    ports.write(row.dataPort, high);
    ports.write(Reg::ChipSelect, Select::Idle);
}

namespace {

// The option register of a channel, its shadow and the channel's bit in it.
struct OptionBit {
    uint32_t reg;
    uint8_t &shadow;
    uint8_t bit;
    uint8_t clear;  // its complement
};

OptionBit optionBitOf(int slot, int channel) {
    CounterState &s = counterState;
    if (channel < 4)
        return {Reg::OptionLow, s.optionShadowLow[slot], CounterMasks::bitMask[channel], CounterMasks::bitClearMask[channel]};
    return {Reg::OptionHigh, s.optionShadowHigh[slot], CounterMasks::bitMask[channel - 4],
            CounterMasks::bitClearMask[channel - 4]};
}

constexpr int kRestartPulses = 4;
constexpr uint32_t kPulseHalfMs = 2;

}  // namespace

void ProgramChannelCounter(int slot, int channel) {
    CounterState &s = counterState;
    const ModulePorts ports = portsOf(slot);
    const OptionBit option = optionBitOf(slot, channel);
    // Option and pair bit off while the count is loaded; the shadows keep them.
    ports.write(option.reg, static_cast<uint8_t>(option.shadow & option.clear));
    ports.write(Reg::Pair, static_cast<uint8_t>(s.pairShadow[slot] & CounterMasks::bitClearMask[channel / 2]));
    WriteCounter(slot, channel, Control::restart(counterMap[channel].counter), 0xFF, 0xFF);
    // Toggling the channel's XOR bit gives the counter input pulses: the first
    // loads the count, the others count it down.
    const uint8_t x = s.xorShadow[slot];
    for (int i = 0; i < kRestartPulses; ++i) {
        ports.write(Reg::Xor, static_cast<uint8_t>(x ^ CounterMasks::bitMask[channel]));
        platformSleep(kPulseHalfMs);
        ports.write(Reg::Xor, x);
        platformSleep(kPulseHalfMs);
    }
    ports.write(Reg::Xor, s.xorShadow[slot]);
    ports.write(option.reg, option.shadow);
}

void SetOptionBit(int slot, int channel) {
    const OptionBit option = optionBitOf(slot, channel);
    option.shadow = static_cast<uint8_t>(option.shadow | option.bit);
    portsOf(slot).write(option.reg, option.shadow);
}

void ClearOptionBit(int slot, int channel) {
    const OptionBit option = optionBitOf(slot, channel);
    option.shadow = static_cast<uint8_t>(option.shadow & option.clear);
    portsOf(slot).write(option.reg, option.shadow);
}

}  // namespace kivo::counter
