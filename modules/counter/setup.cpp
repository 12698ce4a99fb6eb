// Setup exports: driver reset and scan binding, channel modes, the XOR
// register, the filter timers and the input views.
#include <cstring>

#include "counter_state.h"
#include "kivo_counter.h"

namespace kivo::counter {
namespace {

// Resets the register copies, configurations, channel modes and the scan
// position of every slot; counts and frequencies stay.
void resetDriver() {
    CounterState &s = counterState;
    std::memset(s.xorShadow, 0, sizeof s.xorShadow);
    std::memset(s.pairShadow, 0, sizeof s.pairShadow);
    std::memset(s.optionShadowLow, 0, sizeof s.optionShadowLow);
    std::memset(s.optionShadowHigh, 0, sizeof s.optionShadowHigh);
    std::memset(s.lowPassCount, 0, sizeof s.lowPassCount);
    for (auto &config : s.freqConfig) std::memcpy(config, kDefaultFreqConfig, sizeof config);
    // The fill value 0x0C has both pair bits set, which i6472_AutoScan takes as passed by, so no
    // channel is measured until i6472_SetChannelMode gives it a mode with pair 0, 1 or 2.
    std::memset(s.channelMode, Mode::AfterInit, sizeof s.channelMode);
    s.scanChannel = 0;
    s.scanSlot = 0;
    s.scanSlotMask = 0;
}

// Changes the copy alone; the caller must then write the whole byte to the port, because these
// registers cannot be read back and one write sets the bits of several channels.
void setBit(uint8_t &shadow, int position, bool on) {
    shadow = on ? static_cast<uint8_t>(shadow | CounterMasks::bitMask[position])
                : static_cast<uint8_t>(shadow & CounterMasks::bitClearMask[position]);
}

// Two nibbles of the input view: bit n is channel n.
uint16_t readInputView(int slot, uint8_t lowSelector, uint8_t highSelector) {
    const ModulePorts ports = portsOf(slot);
    // Selector and data share one port, so each selector must be written just before the read it
    // applies to.
    ports.write(Reg::InputView, lowSelector);
    const uint8_t low = ports.read(Reg::InputView);
    ports.write(Reg::InputView, highSelector);
    const uint8_t high = ports.read(Reg::InputView);
    // The mask drops the upper half of each byte read: a low nibble of 0x5 and a high nibble of
    // 0xA give 0xA5.
    return static_cast<uint16_t>((high & View::Inputs) << 4 | (low & View::Inputs));
}

bool filterValid(int filter) { return filter >= 0 && filter < kFilters; }

}  // namespace
}  // namespace kivo::counter

using namespace kivo::counter;

extern "C" {

KIVO_API int i6472_InitDriver(int slot) {
    // This runs before the slot is checked and covers every slot: even a refused call leaves the
    // scan off, and a successful one leaves just its own slot in the scan mask.
    resetDriver();
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    const ModulePorts ports = portsOf(slot);
    if (ports.read(Reg::Identification) != kIdentification) return Status::NoModule;
    counterState.scanSlot = static_cast<uint8_t>(slot);
    counterState.scanSlotMask = static_cast<uint16_t>(1u << slot);
    // Brings the module's write-only registers in line with the copies that were just zeroed.
    ports.write(Reg::Xor, 0);
    ports.write(Reg::Pair, 0);
    ports.write(Reg::OptionLow, 0);
    ports.write(Reg::OptionHigh, 0);
    return Status::Done;
}

KIVO_API int i6472_SetChannelMode(int slot, int channel, uint16_t mode) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    if (mode > Mode::Max) return Status::BadMode;
    CounterState &s = counterState;
    const ModulePorts ports = portsOf(slot);
    const uint8_t m = static_cast<uint8_t>(mode);
    const int entry = channelEntry(slot, channel);

    setBit(s.xorShadow[slot], channel, (m & Mode::XorBit) != 0);
    ports.write(Reg::Xor, s.xorShadow[slot]);
    ProgramChannelCounter(slot, channel);
    // Channels 2k and 2k + 1 share bit k, so the latest mode set on either decides it: channel 5
    // in function 0 sets bit 2, and channel 4 then set to function 2 clears it.
    setBit(s.pairShadow[slot], channel / 2, Mode::function(m) == Mode::PairedCount);
    ports.write(Reg::Pair, s.pairShadow[slot]);
    if ((m & Mode::FrequencyFunctions) != 0) {
        s.frequency[entry] = 0.0f;
        s.firstFrequency[entry] = 0.0f;
        // Stamp and time both 0 tell MeasureFrequency that there is no base point yet, so its next
        // call records one and computes nothing.
        s.baseStamp[entry] = 0;
        s.baseTime[entry] = 0;
    } else {
        s.overflowCount[entry] = 0;
        s.overflowHigh[entry] = 0;
    }
    if ((m & Mode::OptionBit) != 0)
        SetOptionBit(slot, channel);
    else
        ClearOptionBit(slot, channel);
    // The scan works from this byte: 0x86 means function 2 with pair 1, so MeasureFrequency gets
    // freqConfig values 2 and 3 of the slot.
    s.channelMode[entry] = m;
    // The count starts at 0 where the restarted counter stands.
    const uint16_t value = ReadCounter(slot, channel);
    s.refCount[entry] = value;
    s.lastCount[entry] = value;
    return Status::Done;
}

// The high byte returned holds the pair bits of the whole slot, so with any of them set the value
// exceeds 0xFF and i6472_SetChannelMode refuses it as a mode.
KIVO_API int i6472_ReadChannelMode(int slot, int channel, uint16_t *mode) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    *mode = static_cast<uint16_t>(counterState.pairShadow[slot] << 8 |
                                  counterState.channelMode[channelEntry(slot, channel)]);
    return Status::Done;
}

KIVO_API int i6472_Set6472XorRegister(int slot, uint16_t value) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    // Replaces the bits of all eight channels at once, while the stored channel modes keep the XOR
    // bit they were set with.
    counterState.xorShadow[slot] = static_cast<uint8_t>(value & 0xFF);
    portsOf(slot).write(Reg::Xor, counterState.xorShadow[slot]);
    return Status::Done;
}

// Answers from the copy, since a read of that port gives the identification byte instead.
KIVO_API int i6472_ReadXorRegister(int slot, uint16_t *value) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    *value = counterState.xorShadow[slot];
    return Status::Done;
}

KIVO_API int i6472_SetLowPassUs(int slot, int filter, uint16_t microseconds) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!filterValid(filter)) return Status::BadChannel;
    if (microseconds > kMaxFilterUs) return Status::BadFilterTime;
    // Two timer counts per microsecond: 100 us gives 200, sent as high byte 0 and low byte 200.
    const uint16_t count = static_cast<uint16_t>(2u * microseconds);
    counterState.lowPassCount[slot][filter] = count;
    // Filters 0 to 2 are rows 8 to 10 of counterMap; filter 1 is row 9, counter 1 on chip D.
    const int index = kFilterTimerRow + filter;
    WriteCounter(slot, index, Control::squareWave(counterMap[index].counter),
                 static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF));
    return Status::Done;
}

// Halves the stored count, as the filter timers cannot be read; counts are stored even, so nothing
// is lost.
KIVO_API int i6472_ReadLowPassUs(int slot, int filter, uint16_t *microseconds) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!filterValid(filter)) return Status::BadChannel;
    *microseconds = static_cast<uint16_t>(counterState.lowPassCount[slot][filter] / 2);
    return Status::Done;
}

KIVO_API int i6472_ReadDiXor(int slot, uint16_t *inputs) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    *inputs = readInputView(slot, View::Low, View::High);
    return Status::Done;
}

KIVO_API int i6472_ReadDiXorLp(int slot, uint16_t *inputs) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    *inputs = readInputView(slot, View::FilteredLow, View::FilteredHigh);
    return Status::Done;
}

}  // extern "C"
