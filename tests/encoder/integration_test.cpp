// The encoder library against the simulated 6535: what an application sees
// of moving axes, counter clears, index bits and too long gaps between
// accumulations.
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "encoder_6535.h"
#include "kivo_encoder.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::Encoder6535;

constexpr uint8_t kCard = 7;

// Card 7 registered and initialised on the model; every axis re-based with a
// total of 0 at position 0.
class EncoderOnModel : public kivo::test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        model = &sim.insert<Encoder6535>();
        ASSERT_EQ(i6535_REGISTRATION(kCard, 1), 1);
        i6535_INIT_CARD(kCard, 0x00, 0x00, 0x00);
        for (uint8_t axis = 1; axis <= 3; ++axis) i6535_RESET_ENCODER32(kCard, axis);
    }

    // Lets virtual time run for `us`, accumulating every `periodUs`.
    void runAccumulating(uint64_t us, uint64_t periodUs) {
        const uint64_t end = sim.nowUs() + us;
        while (sim.nowUs() < end) {
            sim.advance(periodUs);
            i6535_ENCODER32_ISR(kCard);
        }
    }

    void stopAll() {
        for (int axis = 1; axis <= 3; ++axis) model->setSpeed(axis, 0);
    }

    Encoder6535 *model = nullptr;
};

TEST_F(EncoderOnModel, totals_follow_axes_moved_forward_and_back_through_many_wraps) {
    // Accumulating every 20 ms keeps every step below 32768 counts.
    model->setSpeed(1, 400000);
    model->setSpeed(2, -250000);
    runAccumulating(1000000, 20000);
    stopAll();
    ASSERT_GT(model->position(1), 6 * 65536) << "the counter wrapped six times";
    for (uint8_t axis = 1; axis <= 3; ++axis)
        EXPECT_EQ(i6535_GET_ENCODER32(kCard, axis), model->position(axis)) << int(axis);

    model->setSpeed(1, -700000);
    model->setSpeed(2, 300000);
    model->setSpeed(3, -1000);
    runAccumulating(1500000, 20000);
    stopAll();
    ASSERT_LT(model->position(1), -6 * 65536) << "and wrapped back through 0";
    for (uint8_t axis = 1; axis <= 3; ++axis)
        EXPECT_EQ(i6535_GET_ENCODER32(kCard, axis), model->position(axis)) << int(axis);
}

TEST_F(EncoderOnModel, a_16_bit_read_of_a_moving_axis_gives_one_count_not_two_halves) {
    // 40 counts per request, 200 during one read: for some starting points the
    // low byte wraps between the two byte reads. A read whose bytes came from
    // two different counts would be off by 256 and fall outside the window.
    sim.setRequestCost(10);
    model->setSpeed(1, 4000000);
    for (int64_t start = 0x1200; start < 0x1300; start += 8) {
        model->setPosition(1, start);
        const uint16_t before = model->count(1);
        const uint16_t read = i6535_GET_ENCODER(kCard, 1);
        const uint16_t after = model->count(1);
        ASSERT_TRUE(before < after && after - before < 256) << std::hex << start;
        EXPECT_GE(read, before) << std::hex << "start 0x" << start << ": read 0x" << read;
        EXPECT_LE(read, after) << std::hex << "start 0x" << start << ": read 0x" << read;
    }
}

TEST_F(EncoderOnModel, a_16_bit_read_shows_the_counter_and_its_wrap) {
    for (const auto &[position, count] : {std::pair<int64_t, uint16_t>{0x1234, 0x1234},
                                          {70000, 4464}, {-1, 65535}}) {
        model->setPosition(3, position);
        EXPECT_EQ(i6535_GET_ENCODER(kCard, 3), count) << position;
    }
}

TEST_F(EncoderOnModel, a_counter_clear_without_rebasing_counts_the_jump_to_0_as_movement) {
    struct Case {
        const char *what;
        void (*clear)();
    };
    const Case cases[] = {
        {"RESET_ENCODER", [] { i6535_RESET_ENCODER(kCard, 2); }},
        {"INIT_CARD", [] { i6535_INIT_CARD(kCard, 0x00, 0x00, 0x00); }},
    };
    for (const Case &c : cases) {
        model->setPosition(2, model->position(2) + 5000);
        i6535_RESET_ENCODER32(kCard, 2);
        c.clear();
        EXPECT_EQ(i6535_GET_ENCODER32(kCard, 2), -5000) << c.what << ": the axis did not move";
        EXPECT_EQ(i6535_GET_ENCODER(kCard, 2), 0) << c.what;
    }
}

TEST_F(EncoderOnModel, a_counter_clear_followed_by_rebasing_keeps_the_total_on_the_movement) {
    model->setPosition(2, 5000);
    i6535_RESET_ENCODER(kCard, 2);
    i6535_RESET_ENCODER32(kCard, 2);
    model->setPosition(2, 5300);
    EXPECT_EQ(i6535_GET_ENCODER32(kCard, 2), 300);
}

TEST_F(EncoderOnModel, a_move_of_32768_counts_or_more_between_accumulations_is_off_by_65536s) {
    struct Case {
        int64_t move;
        int32_t total;
    };
    const Case cases[] = {
        {32767, 32767},            // still told apart
        {-32768, -32768},
        {32768, 32768 - 65536},    // taken as a move the other way
        {40000, 40000 - 65536},
        {-40000, -40000 + 65536},
        {65536, 0},
        {100000, 100000 - 2 * 65536},
    };
    for (const Case &c : cases) {
        i6535_RESET_ENCODER32(kCard, 1);
        model->setPosition(1, model->position(1) + c.move);
        i6535_ENCODER32_ISR(kCard);
        EXPECT_EQ(i6535_GET_ENCODER32(kCard, 1), c.total) << c.move;
    }
}

TEST_F(EncoderOnModel, the_index_bits_read_back) {
    for (uint8_t bits = 0; bits <= 7; ++bits) {
        ASSERT_TRUE(model->setIndex(bits));
        EXPECT_EQ(i6535_GET_INDEX(kCard), bits);
    }
}

}  // namespace
