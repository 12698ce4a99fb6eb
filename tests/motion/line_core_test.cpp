// The line core: major axis, scaled cruise speed and the DDA with carried
// remainder, burst by burst.
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;

// Registration leaves accelStep 1 and lowSpeed 10, the speed variables of
// these examples.
class LineCore : public IntpTest {};

TEST_F(LineCore, a_short_line_at_constant_speed_spreads_the_minor_axis_with_the_remainder) {
    i6546_INTP_LINE02(0, 7, 3, 2, 1);
    EXPECT_EQ(runToEnd(), (std::vector<Burst>{{2, 0}, {2, 1}, {2, 1}, {1, 1}}));
}

TEST_F(LineCore, the_cruise_speed_is_the_path_speed_in_major_axis_pulses) {
    i6546_INTP_LINE02(0, 300, -400, 100, 0);
    EXPECT_EQ(intpState.maxSpeed, 80u);
    EXPECT_EQ(intpState.move.moveTotal, 400u);  // Y is the major axis
    const std::vector<Burst> b = runToEnd();
    EXPECT_EQ(firstOf(b, 5), (std::vector<Burst>{{0, -1}, {2, -2}, {2, -3}, {3, -4}, {4, -5}}));
    EXPECT_EQ(b.size(), 39u);
    EXPECT_EQ(sum(b), (Burst{300, -400}));
}

TEST_F(LineCore, scaling_and_the_cap_give_these_cruise_speeds) {
    const struct {
        int32_t dx, dy;
        uint32_t speed, cruise;
    } cases[] = {
        {100, 100, 100, 70},       // 70.71 truncated
        {100000, 0, 5000, 2040},   // capped before the scaling
        {100000, 100000, 5000, 1442},
        {-3, 4, 2040, 1632},
        {0, -50, 7, 7},
        // A 20-21-29 triangle: 21 / 29 * speed lands on a whole number, which
        // double precision keeps; the x87 unit's extended precision falls just
        // below it and truncates to one less.
        {21, -20, 87, 63},
        {-20, 21, 1392, 1008},
        {-42, -40, 1363, 987},
    };
    for (const auto &c : cases) {
        intpState.maxSpeed = 0;
        i6546_INTP_LINE02(0, c.dx, c.dy, c.speed, 0);
        EXPECT_EQ(intpState.maxSpeed, c.cruise) << c.dx << ", " << c.dy;
    }
}

TEST_F(LineCore, equal_distances_make_y_the_major_axis) {
    i6546_INTP_LINE02(0, -100, 100, 100, 0);
    EXPECT_EQ(intpState.line.lineSignX, -1);
    EXPECT_EQ(intpState.line.lineSignY, 1);
    const std::vector<Burst> b = runToEnd();
    EXPECT_EQ(firstOf(b, 3), (std::vector<Burst>{{-1, 1}, {-2, 2}, {-3, 3}}));
    EXPECT_EQ(sum(b), (Burst{-100, 100}));
}

TEST_F(LineCore, an_axis_line_never_moves_the_other_axis) {
    for (const Burst target : {Burst{0, 50}, Burst{50, 0}, Burst{0, -50}, Burst{-50, 0}}) {
        clearTrace();
        i6546_INTP_LINE02(0, target.x, target.y, 20, 0);
        const std::vector<Burst> b = runToEnd();
        for (const Burst &t : b) EXPECT_EQ(target.x == 0 ? t.x : t.y, 0);
        EXPECT_EQ(sum(b), target);
    }
}

// After every tick the minor axis has sent floor(major sent x minor / major)
// pulses: it never runs ahead of the line nor falls a whole pulse behind, and
// the line ends exactly on its target.
TEST_F(LineCore, the_minor_axis_follows_the_ideal_line_to_the_pulse) {
    const struct {
        int32_t dx, dy;
        uint32_t speed;
        uint8_t constSpeed;
    } cases[] = {
        {1000, 1, 100, 0},  {1, 1000, 100, 0},  {-999, 998, 60, 0}, {12345, -6789, 500, 0},
        {-17, -13, 3, 1},   {2047, 2046, 2040, 1}, {40000, 39999, 2040, 0}, {5, 1, 200, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        clearTrace();
        i6546_INTP_LINE02(0, c.dx, c.dy, c.speed, c.constSpeed);
        const std::vector<Burst> b = runToEnd();
        const bool xMajor = std::abs(c.dx) > std::abs(c.dy);
        const int64_t major = xMajor ? std::abs(c.dx) : std::abs(c.dy);
        const int64_t minor = xMajor ? std::abs(c.dy) : std::abs(c.dx);
        int64_t majorSent = 0;
        int64_t minorSent = 0;
        for (const Burst &t : b) {
            majorSent += std::abs(xMajor ? t.x : t.y);
            minorSent += std::abs(xMajor ? t.y : t.x);
            ASSERT_EQ(minorSent, majorSent * minor / major);
        }
        EXPECT_EQ(sum(b), (Burst{c.dx, c.dy}));
    }
}

TEST_F(LineCore, minor_distances_beyond_32_bit_products_stay_exact) {
    CommandLog log(sim);
    // 2040 x 2,500,000 does not fit 32 bits.
    i6546_INTP_LINE02(0, -3000000, 2500000, 2040, 1);
    runToEnd();
    const std::vector<Burst> b = log.bursts();
    EXPECT_EQ(b.size(), 1471u);
    EXPECT_EQ(sum(b), (Burst{-3000000, 2500000}));
}

}  // namespace
