// Straight lines in software. The profile counts pulses along the major axis
// (the longer distance; Y when both are equal): each tick's length v goes to
// that axis as it is, and an integer DDA spreads the minor axis over the ticks:
//
//   t = v * minor + remainder,  minor pulses = t / major,  remainder = t % major.
//
// Carrying the remainder keeps sum(minor pulses) * major + remainder equal to
// sum(v) * minor after every tick. The major ticks add up to the major distance
// exactly, so at the end sum(v) * minor = major * minor: the remainder is 0 and
// the minor pulses add up to the minor distance. The line ends on (dx, dy) with
// no final correction, and no minor pulse ever runs ahead of the ideal line.
//
// The product is formed in 64 bits, so any 32-bit distance is exact.
#include <cmath>
#include <cstdint>

#include "intp_state.h"
#include "kivo_motion.h"
#include "motion_state.h"
#include "packing.h"

namespace kivo::motion {

namespace {

class LineCore final : public CoreGeometry {
public:
    LineCore(int32_t dx, int32_t dy) : dx_(dx), dy_(dy) {}

    bool setUp(uint32_t pathSpeed, uint32_t &moveTotal, uint32_t &cruiseSpeed) override {
        if (dx_ == 0 && dy_ == 0) return false;
        LineGeometry &g = intpState.line;
        g.lineSignX = dx_ < 0 ? -1 : 1;
        g.lineSignY = dy_ < 0 ? -1 : 1;
        g.lineAbsDx = magnitude(dx_);
        g.lineAbsDy = magnitude(dy_);
        const uint32_t major = g.lineAbsDx > g.lineAbsDy ? g.lineAbsDx : g.lineAbsDy;
        moveTotal = major;
        // The path speed expressed in major-axis pulses per tick.
        const double absDx = g.lineAbsDx;
        const double absDy = g.lineAbsDy;
        g.lineLength = std::sqrt(absDx * absDx + absDy * absDy);
        cruiseSpeed = static_cast<uint32_t>(major / g.lineLength * pathSpeed);
        g.lineRemainder = 0;
        return true;
    }

    void tick(uint32_t length, bool, int32_t &x, int32_t &y) override {
        LineGeometry &g = intpState.line;
        const bool xMajor = g.lineAbsDx > g.lineAbsDy;
        const uint32_t major = xMajor ? g.lineAbsDx : g.lineAbsDy;
        const uint32_t minor = xMajor ? g.lineAbsDy : g.lineAbsDx;
        if (major == 0) {  // no line has been set up
            x = y = 0;
            return;
        }
        const uint64_t t = uint64_t{length} * minor + g.lineRemainder;
        // t / major <= length + 1 and the remainder < major: both fit 32 bits.
        const uint32_t minorPulses = static_cast<uint32_t>(t / major);
        g.lineRemainder = static_cast<uint32_t>(t % major);
        const int32_t majorSigned = static_cast<int32_t>(length);
        const int32_t minorSigned = static_cast<int32_t>(minorPulses);
        x = g.lineSignX * (xMajor ? majorSigned : minorSigned);
        y = g.lineSignY * (xMajor ? minorSigned : majorSigned);
    }

private:
    int32_t dx_;
    int32_t dy_;
};

}  // namespace

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API int i6546_LINE_CORE(uint8_t card, int32_t dx, int32_t dy, uint32_t speed,
                                        uint8_t constSpeed) {
    LineCore core(dx, dy);
    return runCore(card, speed, constSpeed, core);
}
