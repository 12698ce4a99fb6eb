// Counts beyond 16 bits: the distance a channel's down-counter has fallen from
// its reference value, plus 65536 for every wrap that the scan has seen.
#include "counter_state.h"
#include "kivo_counter.h"

namespace kivo::counter {

uint32_t channelCount(int entry, uint16_t value) {
    const CounterState &s = counterState;
    // Operands promote to int, so the 16-bit cast is what folds the distance into 0..65535. With
    // reference 0xFFFF, reading 0xFFF0 and two wraps, the result is 2 * 65536 + 15 = 131087.
    const uint32_t fallen = static_cast<uint16_t>(s.refCount[entry] - value);
    return static_cast<uint32_t>(s.overflowCount[entry]) * 65536u + fallen;
}

// Must run at least once per 65536 input pulses of a channel: it compares only neighbouring
// readings, so one call adds at most one wrap.
void TrackOverflow(int slot, int channel) {
    CounterState &s = counterState;
    uint16_t value = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    i6472_ReadCntAndT(static_cast<int8_t>(slot), static_cast<int8_t>(channel), &value, &second,
                      &first);
    const int entry = channelEntry(slot, channel);
    const uint16_t previous = s.lastCount[entry];
    s.lastCount[entry] = value;
    // A down-counter that reads higher than before has passed from 0 to 0xFFFF.
    if (value > previous) {
        ++s.overflowCount[entry];
        // The wrap counter has itself returned to 0 after 65536 wraps; the carry goes to the upper
        // word.
        if (s.overflowCount[entry] == 0) ++s.overflowHigh[entry];
    }
}

// Computes (e:a) - (c with upper word f) as sign and magnitude: bit 31 of the difference is set
// for a negative result. The returned high word counts steps of 2^31, so one unit of e or f is
// worth two.
PairDifference EncodePairDifference(uint32_t a, uint16_t e, uint32_t c, uint16_t f) {
    constexpr uint32_t kSign = 0x80000000u;
    constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
    auto high = [](uint32_t units, int adjust) {
        return static_cast<uint16_t>(2u * units + static_cast<uint32_t>(adjust));
    };
    if (e > f) {
        const uint16_t units = static_cast<uint16_t>(e - f);
        // The low words borrow from the upper one. For e = 1, a = 5, f = 0, c = 10 this gives
        // 0x7FFFFFFB and high 1, which is 2^32 - 5.
        if (a < c) return {(a - c) + kSign, high(units, -1)};
        if (a - c <= kMagnitude) return {a - c, high(units, 0)};
        return {(a - c) - kMagnitude, high(units, 1)};
    }
    if (e < f) {
        const uint16_t units = static_cast<uint16_t>(f - e);
        if (a > c) return {(c - a) | kSign, high(units, -1)};
        if (c - a <= kMagnitude) return {(c - a) | kSign, high(units, 0)};
        return {((c - a) - kMagnitude) | kSign, high(units, 1)};
    }
    // With equal upper words the low words alone decide the sign; equal counts give 0 with the
    // sign bit clear.
    if (a >= c) {
        if (a - c <= kMagnitude) return {a - c, 0};
        return {(a - c) - kMagnitude, 1};
    }
    if (c - a <= kMagnitude) return {(c - a) | kSign, 0};
    return {((c - a) - kMagnitude) | kSign, 1};
}

namespace {

// Takes the smaller of two non-zero counts from both.
void balance(uint16_t &even, uint16_t &odd) {
    if (even == 0 || odd == 0) return;
    if (even >= odd) {
        even = static_cast<uint16_t>(even - odd);
        odd = 0;
    } else {
        odd = static_cast<uint16_t>(odd - even);
        even = 0;
    }
}

}  // namespace
}  // namespace kivo::counter

using namespace kivo::counter;

extern "C" {

// Leaves the hardware counter running and moves the reference to its present value. lastCount must
// move too, or the next TrackOverflow could take an old, lower reading for a wrap.
KIVO_API int i6472_ClrCnt(int slot, int channel) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    CounterState &s = counterState;
    const int entry = channelEntry(slot, channel);
    const uint16_t value = ReadCounter(slot, channel);
    s.refCount[entry] = value;
    s.lastCount[entry] = value;
    s.overflowCount[entry] = 0;
    s.overflowHigh[entry] = 0;
    return Status::Done;
}

KIVO_API int i6472_ReadCntUp(int slot, int channel, uint32_t *count, uint16_t *high) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    const int entry = channelEntry(slot, channel);
    const uint16_t value = ReadCounter(slot, channel);
    *count = channelCount(entry, value);
    *high = counterState.overflowHigh[entry];
    return Status::Done;
}

// Pair 1 means channels 2 and 3; the result is even minus odd. The call also changes state: wrap
// counts of 5 and 3 become 2 and 0, which lowers what i6472_ReadCntUp reports afterwards.
KIVO_API int i6472_ReadCntUpDown(int slot, int pair, uint32_t *difference, uint16_t *high) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (pair < 0 || pair >= kPairs) return Status::BadChannel;
    CounterState &s = counterState;
    const int even = 2 * pair;
    const int odd = even + 1;
    const uint16_t evenValue = ReadCounter(slot, even);
    const uint16_t oddValue = ReadCounter(slot, odd);
    const int e = channelEntry(slot, even);
    const int o = channelEntry(slot, odd);
    const PairDifference d = EncodePairDifference(
        channelCount(e, evenValue), s.overflowHigh[e], channelCount(o, oddValue), s.overflowHigh[o]);
    *difference = d.difference;
    *high = d.high;
    // Wraps seen on both channels cancel in the difference: take them off both.
    balance(s.overflowCount[e], s.overflowCount[o]);
    balance(s.overflowHigh[e], s.overflowHigh[o]);
    return Status::Done;
}

// A null firstStamp skips both stamps; otherwise secondStamp must be valid as well.
KIVO_API int i6472_ReadCntAndT(int8_t slot, int8_t channel, uint16_t *value, uint32_t *secondStamp,
                               uint32_t *firstStamp) {
    if (checkSlot(slot) != Status::Done) return Status::BadSlot;
    if (!channelValid(channel)) return Status::BadChannel;
    *value = readCounterStamped(slot, channel, firstStamp, secondStamp);
    return Status::Done;
}

}  // extern "C"
