// The circle core: radius, path length, start angle, the bursts of each tick
// and the closing tick.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;

// Registration leaves accelStep 1 and lowSpeed 10, the speed variables of
// these examples.
class CircleCore : public IntpTest {};

TEST_F(CircleCore, counter_clockwise_under_the_trapezoid_closes_in_50_ticks) {
    i6546_INTP_CIRCLE02(0, 100, 0, 1, 100, 0);
    EXPECT_EQ(intpState.circle.circleRadius, 100.0);
    EXPECT_EQ(intpState.move.moveTotal, 628u);
    EXPECT_EQ(intpState.circle.circleAngle, 3.141592654);
    EXPECT_EQ(intpState.maxSpeed, 100u);
    const std::vector<Burst> b = runToEnd();
    EXPECT_EQ(firstOf(b, 6),
              (std::vector<Burst>{{0, 0}, {0, -2}, {0, -3}, {0, -4}, {1, -5}, {1, -6}}));
    EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(sum(b), (Burst{0, 0}));
}

TEST_F(CircleCore, clockwise_at_constant_speed_closes_in_63_ticks) {
    i6546_INTP_CIRCLE02(0, 100, 0, 0, 10, 1);
    const std::vector<Burst> b = runToEnd();
    EXPECT_EQ(firstOf(b, 5), (std::vector<Burst>{{0, 9}, {1, 10}, {3, 10}, {3, 9}, {5, 9}}));
    EXPECT_EQ(b.size(), 63u);
    EXPECT_EQ(sum(b), (Burst{0, 0}));
}

TEST_F(CircleCore, a_centre_straight_above_starts_at_minus_half_pi) {
    i6546_INTP_CIRCLE02(0, 0, 50, 0, 10, 1);
    EXPECT_EQ(intpState.circle.circleAngle, -1.570796327);
    const std::vector<Burst> b = runToEnd();
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0], (Burst{-9, 0}));
    EXPECT_EQ(b.size(), 32u);
    EXPECT_EQ(sum(b), (Burst{0, 0}));
}

TEST_F(CircleCore, every_direction_but_0_runs_counter_clockwise) {
    i6546_INTP_CIRCLE02(0, 100, 0, 1, 10, 1);
    const std::vector<Burst> ccw = runToEnd();
    for (uint8_t direction : {uint8_t{2}, uint8_t{0x80}, uint8_t{255}}) {
        clearTrace();
        i6546_INTP_CIRCLE02(0, 100, 0, direction, 10, 1);
        EXPECT_EQ(runToEnd(), ccw) << int(direction);
    }
}

// After every tick the pulses sent so far lie less than a pulse per axis off
// the ideal point, so within sqrt(2) of the circle; the last tick closes it.
TEST_F(CircleCore, every_circle_stays_on_its_circle_and_closes_on_its_start) {
    const struct {
        int32_t cx, cy;
        uint8_t direction;
        uint32_t speed;
        uint8_t constSpeed;
    } cases[] = {
        {100, 0, 1, 100, 0},  {-100, 0, 0, 100, 0}, {0, 300, 1, 40, 1},  {0, -300, 0, 40, 1},
        {-250, 173, 1, 500, 0}, {77, -1000, 0, 2040, 0}, {3, 4, 1, 1, 1},   {1, 0, 0, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "centre " << c.cx << ", " << c.cy << " direction "
                                          << int(c.direction));
        clearTrace();
        i6546_INTP_CIRCLE02(0, c.cx, c.cy, c.direction, c.speed, c.constSpeed);
        const double r = std::sqrt(double(c.cx) * c.cx + double(c.cy) * c.cy);
        const Walk w = walkAround(runToEnd(), c.cx, c.cy, r);
        EXPECT_LT(w.worstOffCircle, std::sqrt(2.0));
        EXPECT_EQ(w.end, (Burst{0, 0}));
    }
}

}  // namespace
