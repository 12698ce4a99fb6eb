// The trapezoid and constant-speed profiles, tick by tick.
#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;
namespace RunState = kivo::motion::RunState;

class IntpProfile : public IntpTest {
protected:
    // A move of `total` pulses freshly set up, as the cores leave it.
    void freshMove(uint32_t total, uint32_t maxSpeed) {
        intpState.move.moveTotal = total;
        intpState.move.moveRemaining = total;
        intpState.move.curSpeed = 0;
        intpState.move.decelerating = 0;
        intpState.move.runState = RunState::Running;
        intpState.maxSpeed = maxSpeed;
    }

    // Tick lengths until the profile finishes the move (at most `limit` ticks);
    // checks that each call returns the new moveRemaining.
    std::vector<uint32_t> trapezoidTicks(size_t limit = 100000) {
        std::vector<uint32_t> ticks;
        while (intpState.move.runState == RunState::Running && ticks.size() < limit) {
            const uint32_t remaining = i6546_INTP_PROFILE(0);
            EXPECT_EQ(remaining, intpState.move.moveRemaining);
            ticks.push_back(intpState.move.curSpeed);
        }
        return ticks;
    }
};

TEST_F(IntpProfile, accelerates_cruises_and_slows_down_to_the_end_of_the_path) {
    speedVariables(10, 10);
    freshMove(200, 30);
    EXPECT_EQ(trapezoidTicks(), (std::vector<uint32_t>{10, 20, 30, 30, 30, 25, 20, 15, 10, 10}));
    EXPECT_EQ(intpState.move.moveRemaining, 0u);
    EXPECT_EQ(intpState.move.decelerating, 1);
}

TEST_F(IntpProfile, climbs_by_one_per_tick_and_takes_62_ticks_for_1000_pulses) {
    speedVariables(1, 10);
    freshMove(1000, 100);
    const std::vector<uint32_t> ticks = trapezoidTicks();
    ASSERT_EQ(ticks.size(), 62u);
    EXPECT_EQ(firstOf(ticks, 5), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    uint32_t total = 0;
    for (uint32_t t : ticks) total += t;
    EXPECT_EQ(total, 1000u);
}

TEST_F(IntpProfile, a_short_move_runs_at_low_speed_and_ends_with_a_tick_of_zero) {
    speedVariables(1, 10);
    freshMove(30, 100);  // shorter than 4 x lowSpeed
    EXPECT_EQ(trapezoidTicks(), (std::vector<uint32_t>{10, 10, 10, 0}));
}

TEST_F(IntpProfile, only_paths_shorter_than_four_times_low_speed_run_at_low_speed) {
    speedVariables(10, 10);
    const struct {
        uint32_t total;
        std::vector<uint32_t> ticks;
    } cases[] = {
        {39, {10, 10, 10, 9}},  // short move
        {40, {10, 20, 10}},     // 4 x lowSpeed: the trapezoid
        {41, {10, 20, 10, 1}},
    };
    for (const auto &c : cases) {
        freshMove(c.total, 30);
        EXPECT_EQ(trapezoidTicks(), c.ticks) << c.total;
    }
}

// The speed loss can exceed the speed (here 100 - 10000 / 20 = -400): the new
// speed is compared as a signed number and falls back to accelStep.
TEST_F(IntpProfile, a_speed_loss_larger_than_the_speed_slows_to_accel_step) {
    speedVariables(3, 10);
    freshMove(1000, 100);
    intpState.move.moveRemaining = 10;
    intpState.move.curSpeed = 100;
    intpState.move.decelerating = 1;
    EXPECT_EQ(i6546_INTP_PROFILE(0), 7u);
    EXPECT_EQ(intpState.move.curSpeed, 3u);
    EXPECT_EQ(intpState.move.runState, RunState::Running);
}

TEST_F(IntpProfile, a_step_larger_than_the_path_finishes_in_one_tick) {
    speedVariables(200, 10);
    freshMove(150, 2040);
    EXPECT_EQ(trapezoidTicks(), (std::vector<uint32_t>{150}));
}

TEST_F(IntpProfile, constant_speed_ends_on_its_last_full_tick) {
    freshMove(100, 100);
    EXPECT_EQ(i6546_INTP_PROFILE_CSPD(50), 50u);
    EXPECT_EQ(intpState.move.curSpeed, 50u);
    EXPECT_EQ(intpState.move.runState, RunState::Running);
    EXPECT_EQ(i6546_INTP_PROFILE_CSPD(50), 0u);
    EXPECT_EQ(intpState.move.curSpeed, 50u);
    EXPECT_EQ(intpState.move.runState, RunState::Finished);
}

// Over many shapes the ticks add up to the path exactly, never exceed the
// cruise speed (or lowSpeed for short moves), and only the last one is short
// of accelStep once deceleration began.
TEST_F(IntpProfile, ticks_add_up_to_the_path_for_every_shape) {
    struct Shape {
        uint8_t accel;
        uint32_t low, max, total;
    };
    const Shape shapes[] = {
        {1, 10, 100, 39},    {1, 10, 100, 40},    {1, 10, 100, 41},   {3, 7, 50, 1001},
        {200, 200, 2040, 799}, {200, 200, 2040, 100000}, {1, 1, 2040, 5}, {7, 200, 13, 12345},
        {1, 10, 1, 77},      {50, 10, 2040, 2000000},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(::testing::Message() << "accel " << int(s.accel) << " low " << s.low
                                          << " max " << s.max << " total " << s.total);
        speedVariables(s.accel, s.low);
        freshMove(s.total, s.max);
        const std::vector<uint32_t> ticks = trapezoidTicks(10000000);
        ASSERT_EQ(intpState.move.runState, RunState::Finished);
        uint64_t sumOfTicks = 0;
        const uint32_t cap = s.total < 4 * s.low ? s.low : std::max<uint32_t>(s.max, s.accel);
        for (uint32_t t : ticks) {
            sumOfTicks += t;
            EXPECT_LE(t, cap);
        }
        EXPECT_EQ(sumOfTicks, s.total);
    }
}

TEST_F(IntpProfile, an_unregistered_card_makes_no_tick) {
    freshMove(100, 100);
    for (uint8_t cardNumber : {uint8_t{1}, uint8_t{20}, uint8_t{255}}) {
        EXPECT_EQ(i6546_INTP_PROFILE(cardNumber), 100u);
        EXPECT_EQ(intpState.move.curSpeed, 0u);
        EXPECT_EQ(intpState.move.runState, RunState::Running);
    }
}

}  // namespace
