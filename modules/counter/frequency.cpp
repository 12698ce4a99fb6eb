// Frequency measured in software: the counts since a base point over the
// milliseconds since it, sampled by the scan one channel per call.
#include "counter_state.h"
#include "kivo_counter.h"

namespace kivo::counter {
namespace {

// A threshold sign-extended to 32 bits and compared unsigned: a negative
// threshold is never exceeded.
bool exceeds(uint32_t value, int16_t threshold) {
    return value > static_cast<uint32_t>(static_cast<int32_t>(threshold));
}

constexpr uint32_t kMoveCounts = 0x7FFF;  // more counts than this move the base point

}  // namespace

void MeasureFrequency(int slot, int channel, int16_t t, int16_t n) {
    CounterState &s = counterState;
    const int entry = channelEntry(slot, channel);
    uint16_t value = 0;
    uint32_t t1 = 0;
    uint32_t t2 = 0;
    i6472_ReadCntAndT(static_cast<int8_t>(slot), static_cast<int8_t>(channel), &value, &t2, &t1);
    if (s.baseTime[entry] == 0 && s.baseStamp[entry] == 0) {
        s.lastCount[entry] = value;
        s.baseTime[entry] = t1;
        s.baseStamp[entry] = t2;
        return;
    }
    const uint32_t d = static_cast<uint16_t>(s.lastCount[entry] - value);
    const uint32_t dt = t1 - s.baseTime[entry];  // modulo 2^32: a tick wrap does no harm
    // Within the base point's millisecond there is no quotient: skip the step.
    if (dt == 0) return;
    const float f = static_cast<float>(d) * 1000.0f / static_cast<float>(dt);
    bool move = false;
    if (exceeds(d, n)) {
        s.frequency[entry] = f;
        if (s.firstFrequency[entry] == 0.0f) {
            s.firstFrequency[entry] = f;  // the first frequency keeps the base point
            return;
        }
        if (d > kMoveCounts) move = true;
    }
    if (exceeds(dt, t)) move = true;
    if (move) {
        s.frequency[entry] = f;
        s.firstFrequency[entry] = f;
        s.lastCount[entry] = value;
        s.baseTime[entry] = t1;
    }
}

}  // namespace kivo::counter

using namespace kivo::counter;
using kivo::kSlotCount;

extern "C" {

KIVO_API void i6472_AutoScan(void) {
    CounterState &s = counterState;
    if (s.scanSlotMask == 0) return;
    s.scanChannel = static_cast<uint8_t>(s.scanChannel + 1);
    if (s.scanChannel >= kChannels) {
        s.scanChannel = 0;
        // On to the next scanned slot in ascending order, from 7 back to 0.
        for (int tries = 0; tries < kSlotCount; ++tries) {
            s.scanSlot = static_cast<uint8_t>(s.scanSlot == kSlotCount - 1 ? 0 : s.scanSlot + 1);
            if ((s.scanSlotMask & (1u << s.scanSlot)) != 0) break;
        }
    }
    const uint8_t m = s.channelMode[channelEntry(s.scanSlot, s.scanChannel)];
    if ((m & Mode::FreqPair) == Mode::PassedBy) return;
    if (Mode::function(m) == Mode::Measure) {
        const int pair = Mode::freqPair(m);
        MeasureFrequency(s.scanSlot, s.scanChannel, s.freqConfig[s.scanSlot][2 * pair],
                         s.freqConfig[s.scanSlot][2 * pair + 1]);
    } else {
        TrackOverflow(s.scanSlot, s.scanChannel);
    }
}

KIVO_API int i6472_ReadFreq(int slot, int channel, float *frequency) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    *frequency = counterState.frequency[channelEntry(slot, channel)];
    return Status::Done;
}

KIVO_API int i6472_SetFreqConfiguration(int slot, int16_t time0, int16_t count0, int16_t time1,
                                        int16_t count1, int16_t time2, int16_t count2) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    int16_t *config = counterState.freqConfig[slot];
    const int16_t values[kFreqConfigValues] = {time0, count0, time1, count1, time2, count2};
    for (int i = 0; i < kFreqConfigValues; ++i) config[i] = values[i];
    return Status::Done;
}

KIVO_API int i6472_ReadFreqConfiguration(int slot, int16_t *time0, int16_t *count0,
                                         int16_t *time1, int16_t *count1, int16_t *time2,
                                         int16_t *count2) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    const int16_t *config = counterState.freqConfig[slot];
    int16_t *targets[kFreqConfigValues] = {time0, count0, time1, count1, time2, count2};
    for (int i = 0; i < kFreqConfigValues; ++i) *targets[i] = config[i];
    return Status::Done;
}

}  // extern "C"
