// The arc core: central angle, centre and start angle from the signed radius
// and the direction, the bursts of each tick and the landing on the end point.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;

// Registration leaves accelStep 1 and lowSpeed 10, the speed variables of
// these examples.
class ArcCore : public IntpTest {};

// End point (2000, 0), |radius| 1500, constant speed 50.
TEST_F(ArcCore, radius_sign_and_direction_pick_the_centre_and_the_arc) {
    const struct {
        int32_t radius;
        uint8_t direction;
        double centreY, startAngle;
        uint32_t total;
        size_t ticks;
        std::vector<Burst> first;
    } rows[] = {
        {1500, 0, -1118.034, 2.300524, 2189, 44, {{37, 32}, {39, 32}, {40, 30}}},
        {1500, 1, 1118.034, 3.982661, 2189, 44, {{37, -32}, {39, -32}, {40, -30}}},
        {-1500, 0, 1118.034, 3.982661, 7235, 145, {{-36, 33}, {-36, 36}, {-34, 36}}},
        {-1500, 1, -1118.034, 2.300524, 7235, 145, {{-36, -33}, {-36, -36}, {-34, -36}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "radius " << row.radius << " direction "
                                          << int(row.direction));
        clearTrace();
        i6546_INTP_ARC02(0, 2000, 0, row.radius, row.direction, 50, 1);
        EXPECT_NEAR(intpState.arc.arcPhi, 1.459455, 1e-6);
        EXPECT_NEAR(std::fabs(intpState.arc.arcAlpha), 0.841069, 1e-6);
        EXPECT_EQ(intpState.arc.arcBeta, 0.0);
        EXPECT_NEAR(intpState.arc.arcCentreX, 1000.0, 1e-9);
        EXPECT_NEAR(intpState.arc.arcCentreY, row.centreY, 1e-3);
        EXPECT_NEAR(intpState.arc.arcAngle, row.startAngle, 1e-6);
        EXPECT_EQ(intpState.move.moveTotal, row.total);
        const std::vector<Burst> b = runToEnd();
        EXPECT_EQ(b.size(), row.ticks);
        EXPECT_EQ(firstOf(b, 3), row.first);
        EXPECT_EQ(sum(b), (Burst{2000, 0}));
    }
}

TEST_F(ArcCore, a_radius_of_half_the_chord_is_half_a_turn) {
    i6546_INTP_ARC02(0, 2000, 0, 1000, 0, 50, 1);
    EXPECT_EQ(intpState.move.moveTotal, 3141u);
    EXPECT_EQ(sum(runToEnd()), (Burst{2000, 0}));
}

TEST_F(ArcCore, a_half_turn_to_a_slanted_end_point_lands_on_it) {
    i6546_INTP_ARC02(0, -300, 400, 250, 0, 10, 1);
    EXPECT_EQ(intpState.move.moveTotal, 785u);
    const std::vector<Burst> b = runToEnd();
    EXPECT_EQ(b.size(), 79u);
    EXPECT_EQ(intpState.move.curSpeed, 5u);  // the last tick's length
    EXPECT_EQ(sum(b), (Burst{-300, 400}));
}

TEST_F(ArcCore, directions_other_than_0_and_1_run_as_1) {
    for (int32_t radius : {1500, -1500}) {
        clearTrace();
        i6546_INTP_ARC02(0, 2000, 0, radius, 1, 50, 1);
        const double centreY = intpState.arc.arcCentreY;
        const std::vector<Burst> one = runToEnd();
        for (uint8_t direction : {uint8_t{2}, uint8_t{255}}) {
            i6546_INTP_ARC02(0, 2000, 0, radius, 0, 50, 1);  // leaves the other centre set up
            clearTrace();
            i6546_INTP_ARC02(0, 2000, 0, radius, direction, 50, 1);
            EXPECT_EQ(intpState.arc.arcCentreY, centreY);
            EXPECT_EQ(runToEnd(), one) << radius << " direction " << int(direction);
        }
    }
}

// Along the way the pulses sent so far stay within sqrt(2) of the arc's circle
// (under a pulse per axis off the ideal point), and the last tick lands on the
// end point.
TEST_F(ArcCore, every_arc_stays_on_its_circle_and_ends_on_its_end_point) {
    const struct {
        int32_t ex, ey, radius;
        uint8_t direction;
        uint32_t speed;
        uint8_t constSpeed;
    } cases[] = {
        {2000, 0, 1500, 0, 100, 0}, {0, 1000, -800, 1, 300, 0}, {-707, -707, 600, 1, 25, 1},
        {123, -456, -400, 0, 2040, 0}, {0, -10, 5, 0, 1, 1},     {1, 1, 1, 1, 1, 0},
        {0, 0, -50, 1, 10, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "end " << c.ex << ", " << c.ey << " radius "
                                          << c.radius << " direction " << int(c.direction));
        clearTrace();
        i6546_INTP_ARC02(0, c.ex, c.ey, c.radius, c.direction, c.speed, c.constSpeed);
        const double r = std::fabs(double(c.radius));
        const double centreX = intpState.arc.arcCentreX;
        const double centreY = intpState.arc.arcCentreY;
        EXPECT_NEAR(std::hypot(centreX, centreY), r, 1e-6);
        EXPECT_NEAR(std::hypot(c.ex - centreX, c.ey - centreY), r, 1e-6);
        const Walk w = walkAround(runToEnd(), centreX, centreY, r);
        EXPECT_LT(w.worstOffCircle, std::sqrt(2.0));
        EXPECT_EQ(w.end, (Burst{c.ex, c.ey}));
    }
}

}  // namespace
