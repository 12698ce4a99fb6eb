// The 32-bit accumulation and its re-basing, against a scripted module: the
// port sequence, the signed 16-bit steps across the counter's wrap and the
// wrap of the 32-bit totals.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "encoder_card_fixture.h"

namespace {

using namespace kivo::test;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

class Accumulation : public EncoderCard {
protected:
    // The counter of an axis shows `value` at its next 16-bit read.
    void counterShows(uint8_t axis, uint16_t value) {
        const uint8_t low = value & 0xFF, high = value >> 8;
        module->queue(2u * axis, {low, high});
    }
    void countersShow(uint16_t axis1, uint16_t axis2, uint16_t axis3) {
        counterShows(1, axis1);
        counterShows(2, axis2);
        counterShows(3, axis3);
    }
    void setTotals(int32_t axis1, int32_t axis2, int32_t axis3) {
        entry().total[0] = axis1;
        entry().total[1] = axis2;
        entry().total[2] = axis3;
    }
    void expectTotals(int32_t axis1, int32_t axis2, int32_t axis3) {
        EXPECT_EQ(entry().total[0], axis1);
        EXPECT_EQ(entry().total[1], axis2);
        EXPECT_EQ(entry().total[2], axis3);
    }
};

TEST_F(Accumulation, reads_axis_1_then_2_then_3_in_fifteen_accesses) {
    i6535_ENCODER32_ISR(kCard);
    EXPECT_EQ(portTrace(sim), accumulation());
}

TEST_F(Accumulation, adds_the_signed_16_bit_step_of_each_counter_to_its_total) {
    struct Case {
        uint16_t previous;
        uint16_t latest;
        int32_t total;
        int32_t expected;
    };
    const Case cases[] = {
        {65530, 4, 0, 10},           // forward across the wrap
        {4, 65530, 0, -10},          // backward across the wrap
        {0, 32767, 0, 32767},        // the largest step forward
        {0, 32768, 0, -32768},       // half a turn counts backward
        {65535, 0, 100, 101},
        {1234, 1234, -5, -5},
        {0, 1, kMax, kMin},          // the total wraps at the 32-bit limits
        {1, 0, kMin, kMax},
        {0, 32768, kMin + 5, kMax - 32762},
    };
    for (const Case &c : cases) {
        entry().previousReading[1] = c.previous;
        entry().total[1] = c.total;
        counterShows(2, c.latest);
        i6535_ENCODER32_ISR(kCard);
        EXPECT_EQ(entry().total[1], c.expected) << c.previous << " to " << c.latest;
        EXPECT_EQ(entry().latestReading[1], c.latest);
        EXPECT_EQ(entry().previousReading[1], c.latest) << "latest becomes previous";
    }
}

TEST_F(Accumulation, each_axis_keeps_its_own_total) {
    entry().previousReading[0] = 100;
    entry().previousReading[2] = 65000;
    countersShow(150, 65535, 200);
    i6535_ENCODER32_ISR(kCard);
    expectTotals(50, -1, 736);
}

TEST_F(Accumulation, rebasing_reads_all_three_axes_and_zeroes_only_the_named_total) {
    setTotals(5, 6, 7);
    countersShow(0x0111, 0x0222, 0x0333);
    i6535_RESET_ENCODER32(kCard, 2);
    EXPECT_EQ(portTrace(sim), accumulation()) << "three reads and no clear";
    EXPECT_EQ(entry().previousReading[0], 0x0111);
    EXPECT_EQ(entry().previousReading[1], 0x0222);
    EXPECT_EQ(entry().previousReading[2], 0x0333);
    expectTotals(5, 0, 7);

    // The movement of the other axes up to the re-basing is not added later.
    countersShow(0x0111, 0x0222, 0x0333);
    i6535_ENCODER32_ISR(kCard);
    expectTotals(5, 0, 7);
}

TEST_F(Accumulation, rebasing_with_an_invalid_axis_still_rebases_but_zeroes_no_total) {
    for (uint8_t axis : {0, 4, 255}) {
        setTotals(5, 6, 7);
        countersShow(11, 22, 33);
        clearTrace();
        i6535_RESET_ENCODER32(kCard, axis);
        EXPECT_EQ(portTrace(sim), accumulation()) << int(axis);
        EXPECT_EQ(entry().previousReading[0], 11);
        EXPECT_EQ(entry().previousReading[2], 33);
        expectTotals(5, 6, 7);
    }
}

TEST_F(Accumulation, reading_a_total_accumulates_first) {
    entry().total[2] = 50;
    counterShows(3, 300);
    EXPECT_EQ(i6535_GET_ENCODER32(kCard, 3), 350);
    EXPECT_EQ(portTrace(sim), accumulation());
}

TEST_F(Accumulation, reading_the_total_of_axis_4_still_accumulates_and_returns_0) {
    counterShows(1, 10);
    EXPECT_EQ(i6535_GET_ENCODER32(kCard, 4), 0);
    EXPECT_EQ(portTrace(sim), accumulation());
    EXPECT_EQ(entry().total[0], 10);
}

}  // namespace
