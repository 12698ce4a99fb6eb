// Speed profiles of the interpolated moves: each call is one tick and sets its
// length, curSpeed, from the pulses still to go.
//
// Trapezoid, with a = accelStep, L = lowSpeed, all integer:
//   - a short move (moveTotal < 4 L) runs at L throughout; its last tick takes
//     what is left, which is 0 when the length is a multiple of L (>= test);
//   - otherwise the speed climbs by a per tick up to maxSpeed and cruises while
//     moveRemaining exceeds q = (curSpeed + a)^2 / 2a, the distance it takes to
//     stop from the next speed at a per tick;
//   - from the first tick where moveRemaining <= q it decelerates for good: each
//     tick loses q2 = curSpeed^2 / (2 moveRemaining), the constant deceleration
//     that would stop exactly in the remaining distance, but never goes below a.
// Every branch ends the move with a tick that takes exactly what is left, so
// moveRemaining never wraps below 0.
#include <cstdint>

#include "intp_state.h"
#include "kivo_motion.h"
#include "motion_state.h"

namespace kivo::motion {

namespace {

// The tick of `length` pulses, or what is left when it does not fit by the
// comparison of the branch (`fits`), which then finishes the move.
void takeTick(bool fits, uint32_t length) {
    if (fits) {
        intpState.move.curSpeed = length;
        intpState.move.moveRemaining -= length;
    } else {
        intpState.move.curSpeed = intpState.move.moveRemaining;
        intpState.move.runState = RunState::Finished;
        intpState.move.moveRemaining = 0;
    }
}

}  // namespace

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API uint32_t i6546_INTP_PROFILE(uint8_t card) {
    // The profile needs the card's speed variables; an unregistered entry has no
    // acceleration to work with, so no tick is made.
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr || entry->accelStep == 0) return intpState.move.moveRemaining;
    const uint32_t a = entry->accelStep;
    const uint32_t low = entry->lowSpeed;
    IntpMove &m = intpState.move;

    // Short move: constant low speed.
    if (m.moveTotal < 4 * low) {
        takeTick(m.moveRemaining >= low, low);
        return m.moveRemaining;
    }

    // Accelerate or cruise while more than the stopping distance is left.
    if (m.decelerating == 0) {
        const uint32_t next = m.curSpeed + a;
        const uint32_t q = next * next / (2 * a);
        if (m.moveRemaining > q) {
            const uint32_t step = next < intpState.maxSpeed ? next : intpState.maxSpeed;
            takeTick(m.moveRemaining > step, step);
            return m.moveRemaining;
        }
    }

    // Decelerate (in the same tick in which the stopping distance was reached).
    // The divisor is formed in 64 bits so that no remaining length can make it 0.
    m.decelerating = 1;
    uint32_t v = a;
    if (m.moveRemaining > 0) {
        const uint64_t loss = uint64_t{m.curSpeed} * m.curSpeed / (2 * uint64_t{m.moveRemaining});
        const int64_t slower = int64_t{m.curSpeed} - static_cast<int64_t>(loss);
        if (slower > static_cast<int64_t>(a)) v = static_cast<uint32_t>(slower);
    }
    takeTick(m.moveRemaining > v, v);
    return m.moveRemaining;
}

extern "C" KIVO_API uint32_t i6546_INTP_PROFILE_CSPD(uint32_t speed) {
    // Strictly greater: a length that is a multiple of the speed ends on its
    // last full tick.
    takeTick(intpState.move.moveRemaining > speed, speed);
    return intpState.move.moveRemaining;
}
