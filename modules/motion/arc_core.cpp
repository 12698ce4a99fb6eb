// Circular arcs in software, from the start point to an end point (ex, ey) on a
// circle of radius R = |radius|. Of the two arcs joining the points, a positive
// radius takes the one of at most half a turn, a negative one the other.
//
// Geometry, with the chord c = |(ex, ey)|:
//   phi   = 2 asin(c / 2R)          central angle of the shorter arc;
//   alpha = +-(pi - phi) / 2        the base angle of the isosceles triangle
//                                   start-centre-end, signed by radius and
//                                   direction so the centre lies on the side
//                                   that makes the chosen arc run that way;
//   beta  = direction of the chord;
//   centre = start + R (cos(beta - alpha), sin(beta - alpha)), written as the
//            chord's midpoint plus R sin(alpha) across the chord.
// Positive radius, direction 0: short arc clockwise, centre right of the chord;
// direction 1: short arc counter-clockwise, centre left. Negative radius swaps
// the sides and runs the long arc. Directions other than 0 and 1 count as 1.
//
// The ticks step along the circle exactly as the circle core does (same error
// bound: under one pulse per axis off the ideal point), and the last tick aims
// at the end point itself, so the bursts add up to (ex, ey) exactly.
#include <cmath>
#include <cstdint>

#include "intp_state.h"
#include "kivo_motion.h"
#include "motion_state.h"

namespace kivo::motion {

namespace {

class ArcCore final : public CoreGeometry {
public:
    ArcCore(int32_t ex, int32_t ey, int32_t radius, uint8_t direction)
        : ex_(ex), ey_(ey), radius_(radius), clockwise_(direction == 0) {}

    bool setUp(uint32_t pathSpeed, uint32_t &moveTotal, uint32_t &cruiseSpeed) override {
        if (radius_ == 0) return false;
        ArcGeometry &g = intpState.arc;
        cruiseSpeed = pathSpeed;  // the profile counts pulses along the arc
        g.arcRadius = std::fabs(static_cast<double>(radius_));
        g.arcEndX = ex_;
        g.arcEndY = ey_;
        const double chord = std::sqrt(g.arcEndY * g.arcEndY + g.arcEndX * g.arcEndX);
        // Points farther apart than the diameter; exactly the diameter is half a turn.
        if (g.arcRadius < chord * 0.5) return false;
        const double r = g.arcRadius;
        g.arcPhi = 2.0 * std::asin((chord / r) * 0.5);
        const double d = (INTP_PI - g.arcPhi) * 0.5;
        const bool centreRight = (radius_ > 0) == clockwise_;
        g.arcAlpha = centreRight ? d : -d;
        g.arcBeta = directionAngle(g.arcEndX, g.arcEndY);
        g.arcCentreX = g.arcEndX * 0.5 + r * std::sin(g.arcAlpha) * std::sin(g.arcBeta);
        g.arcCentreY = g.arcEndY * 0.5 - r * std::sin(g.arcAlpha) * std::cos(g.arcBeta);
        g.arcAngle = directionAngle(-g.arcCentreX, -g.arcCentreY);
        const double swept = radius_ > 0 ? g.arcPhi : INTP_TWO_PI - g.arcPhi;
        if (!pathLength(swept * r, moveTotal)) return false;
        g.arcAccX = 0;
        g.arcAccY = 0;
        return true;
    }

    void tick(uint32_t length, bool last, int32_t &x, int32_t &y) override {
        ArcGeometry &g = intpState.arc;
        circleTick(g.arcRadius, g.arcCentreX, g.arcCentreY, clockwise_, length, last, g.arcEndX,
                   g.arcEndY, g.arcAngle, g.arcAccX, g.arcAccY, x, y);
    }

private:
    int32_t ex_;
    int32_t ey_;
    int32_t radius_;
    bool clockwise_;
};

}  // namespace

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API int i6546_ARC_CORE(uint8_t card, int32_t ex, int32_t ey, int32_t radius,
                                       uint8_t direction, uint32_t speed, uint8_t constSpeed) {
    ArcCore core(ex, ey, radius, direction);
    return runCore(card, speed, constSpeed, core);
}
