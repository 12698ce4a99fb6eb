// Counts beyond 16 bits: the count formula, wrap tracking, the pair difference
// and its encoding, and the stamped reading.
#include <vector>

#include "counter_fixture.h"

namespace {

using namespace kivo::test;
using kivo::counter::EncodePairDifference;
using kivo::counter::TrackOverflow;

// A 16-bit down-counter is extended in software, and these tests plant the per-channel state and
// check the results. TrackOverflow compares a reading with the last one and counts wraps,
// i6472_ReadCntUp joins the wraps with the fall from the reference, and i6472_ReadCntUpDown
// encodes the difference of two channels. Each reading uses up one queued value, so nextReading
// must come before every call that reads the counter.
class CounterReading : public CounterUnit {};

TEST_F(CounterReading, a_cleared_counter_that_has_not_moved_counts_zero) {
    // Stale wraps that clearing has to remove; left in place, the 5 alone would add 5 * 65536 to
    // the count.
    state().overflowCount[entry(3)] = 5;
    state().overflowHigh[entry(3)] = 2;
    // Clearing reads the counter too and keeps that value as the reference, hence one queued
    // reading for it and another for the count.
    nextReading(3, 0x1234);
    ASSERT_EQ(i6472_ClrCnt(1, 3), 0);
    nextReading(3, 0x1234);
    // Starting at 99 makes an output that was never written fail the zero checks.
    uint32_t count = 99;
    uint16_t high = 99;
    ASSERT_EQ(i6472_ReadCntUp(1, 3, &count, &high), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(portTrace(sim), counterRead(3) + counterRead(3));
}

// The fall is taken modulo 65536. First row: 0xFFFC - 0x0010 = 0xFFEC, plus 2 * 0x10000 gives
// 0x2FFEC. The high word takes no part in the 32-bit count and is returned beside it.
struct CountCase {
    uint16_t refCount;
    uint16_t overflowCount;
    uint16_t overflowHigh;
    uint16_t reading;
    uint32_t count;
};

TEST_F(CounterReading, count_is_the_wraps_times_65536_plus_the_fall_from_the_reference) {
    const std::vector<CountCase> cases = {
        {0xFFFC, 2, 0, 0x0010, 0x2FFEC},
        {0xFFFC, 0, 0, 0xFFFC, 0},
        {0xFFFC, 0, 0, 0x0000, 0xFFFC},
        // After a wrap, while the counter still stands above the reference, the
        // turn shows in both parts: the formula counts 65536 more.
        {0xFFFC, 1, 0, 0xFFFE, 0x1FFFE},
        {0x8000, 1, 0, 0x9000, 0x1F000},
        {0x8000, 1, 0, 0x7000, 0x11000},
        {0x0000, 0xFFFF, 3, 0x0001, 0xFFFFFFFF},
    };
    for (const CountCase &c : cases) {
        state().refCount[entry(7)] = c.refCount;
        state().overflowCount[entry(7)] = c.overflowCount;
        state().overflowHigh[entry(7)] = c.overflowHigh;
        nextReading(7, c.reading);
        uint32_t count = 0;
        uint16_t high = 0;
        ASSERT_EQ(i6472_ReadCntUp(1, 7, &count, &high), 0);
        EXPECT_EQ(count, c.count) << std::hex << c.refCount << " " << c.reading;
        EXPECT_EQ(high, c.overflowHigh);
        EXPECT_EQ(state().overflowCount[entry(7)], c.overflowCount);  // reading changes nothing
    }
}

// The counter runs down, so a reading above the last one means it passed 0. An equal reading is no
// wrap. The wrap count carries into the high word: 0xFFFF with 7 becomes 0 with 8, and when both
// are full they return to 0.
struct WrapCase {
    uint16_t lastCount;
    uint16_t overflowCount;
    uint16_t overflowHigh;
    uint16_t reading;
    uint16_t expectCount;
    uint16_t expectHigh;
};

TEST_F(CounterReading, track_overflow_counts_a_reading_above_the_last_as_a_wrap) {
    const std::vector<WrapCase> cases = {
        {0x0005, 0, 0, 0xFFF0, 1, 0},
        {0x0005, 0, 0, 0x0003, 0, 0},
        {0x0005, 0, 0, 0x0005, 0, 0},
        {0x0005, 0xFFFF, 7, 0xFFF0, 0, 8},
        {0x0000, 0xFFFF, 0xFFFF, 0x0001, 0, 0},
    };
    for (const WrapCase &c : cases) {
        state().lastCount[entry(4)] = c.lastCount;
        state().overflowCount[entry(4)] = c.overflowCount;
        state().overflowHigh[entry(4)] = c.overflowHigh;
        nextReading(4, c.reading);
        // Drops the accesses of earlier rows, so the trace below must be exactly one reading.
        clearTrace();
        TrackOverflow(1, 4);
        EXPECT_EQ(state().overflowCount[entry(4)], c.expectCount) << std::hex << c.reading;
        EXPECT_EQ(state().overflowHigh[entry(4)], c.expectHigh) << std::hex << c.reading;
        // The last count moves on with every reading, wrap or not; otherwise the next comparison
        // would use an old value.
        EXPECT_EQ(state().lastCount[entry(4)], c.reading);
        EXPECT_EQ(portTrace(sim), counterRead(4));
    }
}

TEST_F(CounterReading, wraps_seen_by_the_scan_keep_the_count_going_past_16_bits) {
    state().refCount[entry(0)] = 0xFFFC;
    state().lastCount[entry(0)] = 0xFFFC;
    state().overflowCount[entry(0)] = 0;
    // The counter falls 30000 a step: readings as a down-counter would show them.
    uint16_t counter = 0xFFFC;
    for (int step = 1; step <= 10; ++step) {
        // A step must stay below 65536, since two readings can reveal one wrap at most. The ten
        // steps wrap 4 times and end at 27676: 4 * 65536 + (65532 - 27676) = 300000.
        counter = static_cast<uint16_t>(counter - 30000);
        nextReading(0, counter);
        TrackOverflow(1, 0);
    }
    // The scan used up the previous reading, so the same value is queued again for the count.
    nextReading(0, counter);
    uint32_t count = 0;
    uint16_t high = 0;
    ASSERT_EQ(i6472_ReadCntUp(1, 0, &count, &high), 0);
    EXPECT_EQ(count, 300000u);
}

// a and e are the low and high parts of one count, c and f of the other. In d the top bit is the
// sign and the rest the magnitude; h counts steps of 2^31, two for each unit between e and f. So 5
// with 2 against 10 with 1 is 2^32 - 5, stored as 0x7FFFFFFB with h = 1, and 40 against 100 is
// 0x8000003C.
struct PairCase {
    uint32_t a;
    uint16_t e;
    uint32_t c;
    uint16_t f;
    uint32_t d;
    uint16_t h;
};

// The encoding depends on its four arguments alone, so this test needs no fixture or module.
TEST(PairEncoding, every_case_of_the_table) {
    const std::vector<PairCase> cases = {
        // E > F
        {5, 2, 10, 1, 0x7FFFFFFB, 1},                     // A < C
        {10, 1, 5, 0, 5, 2},                              // A >= C, close
        {0x90000000, 1, 0x10, 0, 0x0FFFFFF1, 3},          // A >= C, far apart
        // E < F
        {10, 0, 5, 1, 0xFFFFFFFB, 1},                     // A > C
        {5, 0, 10, 2, 0x80000005, 4},                     // A <= C, close
        {0x10, 0, 0x90000000, 1, 0x8FFFFFF1, 3},          // A <= C, far apart
        // E = F
        {100, 0, 40, 0, 60, 0},
        {0x7FFFFFFF, 3, 0, 3, 0x7FFFFFFF, 0},             // exactly the largest magnitude
        {0x80000005, 0, 0, 0, 6, 1},
        {40, 0, 100, 0, 0x8000003C, 0},
        {7, 1, 7, 1, 0, 0},
        {0, 0, 0x80000005, 0, 0x80000006, 1},
        // H is taken modulo 65536
        {10, 0x8000, 5, 0, 5, 0},
    };
    for (const PairCase &c : cases) {
        const auto r = EncodePairDifference(c.a, c.e, c.c, c.f);
        EXPECT_EQ(r.difference, c.d) << std::hex << c.a << " " << c.e << " " << c.c << " " << c.f;
        EXPECT_EQ(r.high, c.h) << std::hex << c.a << " " << c.e << " " << c.c << " " << c.f;
    }
}

// The smaller wrap count is taken off both channels, and the high words are treated the same way:
// 9 and 2 become 7 and 0, while 2 and 1 become 1 and 0.
struct BalanceCase {
    uint16_t evenCount, oddCount, evenHigh, oddHigh;
    uint16_t evenCountAfter, oddCountAfter, evenHighAfter, oddHighAfter;
};

TEST_F(CounterReading, the_pair_difference_balances_the_overflow_counts_and_stays_the_same) {
    const std::vector<BalanceCase> cases = {
        {3, 5, 0, 0, 0, 2, 0, 0},
        {3, 0, 0, 0, 3, 0, 0, 0},
        {4, 4, 0, 0, 0, 0, 0, 0},
        {9, 2, 2, 1, 7, 0, 1, 0},
        {1, 1, 0, 6, 0, 0, 0, 6},
    };
    for (const BalanceCase &c : cases) {
        for (int ch : {2, 3}) state().refCount[entry(ch)] = 0x1000;
        state().overflowCount[entry(2)] = c.evenCount;
        state().overflowCount[entry(3)] = c.oddCount;
        state().overflowHigh[entry(2)] = c.evenHigh;
        state().overflowHigh[entry(3)] = c.oddHigh;
        uint32_t before = 0, after = 0;
        uint16_t highBefore = 0, highAfter = 0;
        nextReading(2, 0x0800);
        // Channels 2 and 3 share port 40 and so one queue; the readings must be queued in the
        // order they are taken, even channel first.
        nextReading(3, 0x0C00);
        clearTrace();
        ASSERT_EQ(i6472_ReadCntUpDown(1, 1, &before, &highBefore), 0);
        EXPECT_EQ(portTrace(sim), counterRead(2) + counterRead(3));  // even channel first
        EXPECT_EQ(state().overflowCount[entry(2)], c.evenCountAfter);
        EXPECT_EQ(state().overflowCount[entry(3)], c.oddCountAfter);
        EXPECT_EQ(state().overflowHigh[entry(2)], c.evenHighAfter);
        EXPECT_EQ(state().overflowHigh[entry(3)], c.oddHighAfter);
        // The same readings again, so that the balanced wrap counts are the only thing that could
        // change the result.
        nextReading(2, 0x0800);
        nextReading(3, 0x0C00);
        ASSERT_EQ(i6472_ReadCntUpDown(1, 1, &after, &highAfter), 0);
        EXPECT_EQ(after, before) << c.evenCount << " " << c.oddCount;
        EXPECT_EQ(highAfter, highBefore) << c.evenCount << " " << c.oddCount;
    }
}

TEST_F(CounterReading, the_stamped_reading_takes_its_ticks_after_the_first_write) {
    uint16_t value = 0;
    uint32_t second = 0, first = 0;
    nextReading(6, 0xBEEF);
    ASSERT_EQ(i6472_ReadCntAndT(1, 6, &value, &second, &first), 0);
    EXPECT_EQ(value, 0xBEEF);
    Steps expected = counterRead(6);
    // Both ticks belong between the first control write and the latch command, so the stamps are
    // taken before the count is frozen.
    expected.insert(expected.begin() + 1, {Tick(), Tick()});
    EXPECT_EQ(portTrace(sim, {true, true}), expected);
    // Two ticks taken back to back may be equal, so only their order is checked.
    EXPECT_GE(second, first);
}

}  // namespace
