// Full circles in software, through the start point around a centre (cx, cy)
// given relative to it. The profile counts pulses along the circumference; a
// tick of v pulses turns the angle by v / R (radians, counter-clockwise from
// +X, decreasing when clockwise), and the tick sends the step from the pulses
// sent so far to the point on the circle there, truncated toward zero.
//
// Error bound: after a tick the pulses sent so far equal the ideal point with
// each coordinate rounded toward the previous sum, so the position never lies
// a whole pulse or more off the ideal point on either axis (less than sqrt(2)
// pulses off the circle). The truncation never accumulates: each tick aims at
// the exact point, not at the previous step plus an increment.
//
// Closing: moveTotal = trunc(2 pi R), so before the last tick the angle swept is
// a little under one turn. The last tick aims at the start point itself, an
// integer, so its step is exact and the circle closes with no pulse off,
// whatever the rounding on the way. The arc core (arc_core.cpp) uses the same
// tick and lands on its end point the same way.
#include <cmath>
#include <cstdint>
#include <limits>

#include "intp_state.h"
#include "kivo_motion.h"
#include "motion_state.h"

namespace kivo::motion {

static_assert(INTP_TWO_PI == 2 * INTP_PI && INTP_HALF_PI == INTP_PI / 2,
              "the three constants are one value of pi");

double directionAngle(double x, double y) {
    if (x != 0) return std::atan(y / x) + (x < 0 ? INTP_PI : 0.0);
    return y > 0 ? INTP_HALF_PI : -INTP_HALF_PI;
}

bool pathLength(double length, uint32_t &pulses) {
    if (!(length >= 0 && length < 4294967296.0)) return false;
    pulses = static_cast<uint32_t>(length);
    return true;
}

namespace {

// Truncation toward zero into 32 bits; values beyond the range saturate (such a
// step is far beyond a burst and is dropped by i6546_INTP_PULSE anyway).
int32_t truncatePulses(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

void circleTick(double radius, double centreX, double centreY, bool clockwise, uint32_t length,
                bool last, double endX, double endY, double &angle, double &accX, double &accY,
                int32_t &x, int32_t &y) {
    if (radius > 0) {
        const double step = static_cast<double>(length) / radius;
        angle = clockwise ? angle - step : angle + step;
    }
    double px = radius * std::cos(angle) + centreX;
    double py = radius * std::sin(angle) + centreY;
    if (last) {
        px = endX;
        py = endY;
    }
    x = truncatePulses(px - accX);
    y = truncatePulses(py - accY);
    accX += x;
    accY += y;
}

namespace {

class CircleCore final : public CoreGeometry {
public:
    CircleCore(int32_t cx, int32_t cy, uint8_t direction) : cx_(cx), cy_(cy), direction_(direction) {}

    bool setUp(uint32_t pathSpeed, uint32_t &moveTotal, uint32_t &cruiseSpeed) override {
        if (cx_ == 0 && cy_ == 0) return false;
        CircleGeometry &g = intpState.circle;
        const double cx = cx_;
        const double cy = cy_;
        g.circleRadius = std::sqrt(cy * cy + cx * cx);
        // A circle longer than 32 bits of pulses cannot be counted by the profile.
        if (!pathLength(g.circleRadius * INTP_TWO_PI, moveTotal)) return false;
        cruiseSpeed = pathSpeed;  // the profile counts pulses along the path
        g.circleAngle = directionAngle(-cx, -cy);  // the start point seen from the centre
        g.circleAccX = 0;
        g.circleAccY = 0;
        return true;
    }

    void tick(uint32_t length, bool last, int32_t &x, int32_t &y) override {
        CircleGeometry &g = intpState.circle;
        circleTick(g.circleRadius, cx_, cy_, direction_ == 0, length, last, 0.0, 0.0,
                   g.circleAngle, g.circleAccX, g.circleAccY, x, y);
    }

private:
    int32_t cx_;
    int32_t cy_;
    uint8_t direction_;
};

}  // namespace

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API int i6546_CIRCLE_CORE(uint8_t card, int32_t cx, int32_t cy, uint8_t direction,
                                          uint32_t speed, uint8_t constSpeed) {
    CircleCore core(cx, cy, direction);
    return runCore(card, speed, constSpeed, core);
}
