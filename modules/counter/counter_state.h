// State of the counter/frequency driver, shared by setup, counting, frequency
// measurement and the EEPROM, and the chip access under them.
#pragma once

#include <cstdint>

#include "registers.h"
#include "slots.h"  // kSlotCount: slot numbers 0 to 7 (entry 0 unused here)

namespace kivo::counter {

constexpr int kChannelEntries = kSlotCount * kChannels;
constexpr int kFreqConfigValues = 6;               // time0, count0, time1, count1, time2, count2
constexpr int16_t kDefaultFreqConfig[kFreqConfigValues] = {330, 10, 1000, 3, 100, 30};

// Status codes of the module's operations.
namespace Status {
constexpr int Done = 0;
constexpr int BadSlot = 1;
constexpr int BadChannel = 2;  // also a pair outside 0 to 3 or a filter outside 0 to 2
constexpr int BadMode = 3;
constexpr int NoModule = 4;
constexpr int BadEepromAddress = 5;
constexpr int BadFilterTime = 6;
constexpr int EepromTimeout = -5;
}  // namespace Status

constexpr uint16_t kMaxFilterUs = 0x7FFF;

struct CounterState {
    // Per slot: copies of the write-only registers and the configurations.
    uint8_t xorShadow[kSlotCount];
    uint8_t pairShadow[kSlotCount];
    uint8_t optionShadowLow[kSlotCount];
    uint8_t optionShadowHigh[kSlotCount];
    uint16_t lowPassCount[kSlotCount][kFilters];  // twice the filter time in microseconds
    int16_t freqConfig[kSlotCount][kFreqConfigValues];

    // Per channel, index slot * 8 + channel.
    uint8_t channelMode[kChannelEntries];
    uint16_t refCount[kChannelEntries];
    uint16_t lastCount[kChannelEntries];
    uint16_t overflowCount[kChannelEntries];
    uint16_t overflowHigh[kChannelEntries];
    float frequency[kChannelEntries];
    float firstFrequency[kChannelEntries];
    uint32_t baseTime[kChannelEntries];
    uint32_t baseStamp[kChannelEntries];

    // Scan position.
    uint16_t scanSlotMask;
    uint8_t scanSlot;
    uint8_t scanChannel;
};

extern CounterState counterState;

// Register bit of each position and its complement: constant from load on,
// kept apart from the state above.
struct CounterMasks {
    static constexpr uint8_t bitMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    static constexpr uint8_t bitClearMask[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
};

inline int channelEntry(int slot, int channel) { return slot * kChannels + channel; }

// Slot and channel checks of every operation. A slot passes only when it is
// numbered 1 to 7 and has hardware behind it (base address not 0).
int checkSlot(int slot);  // Status::Done or Status::BadSlot
inline bool channelValid(int channel) { return channel >= 0 && channel < kChannels; }

// The module's ports, relative to its slot base address.
struct ModulePorts {
    uint32_t base;
    void write(uint32_t reg, uint8_t value) const;
    uint8_t read(uint32_t reg) const;
};
ModulePorts portsOf(int slot);

// Chip access; callers pass valid numbers.
uint16_t ReadCounter(int slot, int index);
// ReadCounter with two tick stamps taken after its first write.
uint16_t readCounterStamped(int slot, int index, uint32_t *firstStamp, uint32_t *secondStamp);
void WriteCounter(int slot, int index, uint8_t control, uint8_t high, uint8_t low);
void ProgramChannelCounter(int slot, int channel);
void SetOptionBit(int slot, int channel);
void ClearOptionBit(int slot, int channel);

// Counting (the scan's step of functions 0, 1 and 3) and the pair encoding.
void TrackOverflow(int slot, int channel);
struct PairDifference {
    uint32_t difference;  // D
    uint16_t high;        // H
};
PairDifference EncodePairDifference(uint32_t a, uint16_t e, uint32_t c, uint16_t f);
// overflowCount * 65536 + ((refCount - value) AND 0xFFFF), modulo 2^32.
uint32_t channelCount(int entry, uint16_t value);

// Frequency step of a channel with function 2.
void MeasureFrequency(int slot, int channel, int16_t t, int16_t n);

// Bit-level EEPROM transfers on the chip select port p.
void EepStart(uint32_t p);
void EepSendByte(uint32_t p, uint8_t byte);
uint8_t EepReadByte(uint32_t p);

}  // namespace kivo::counter
