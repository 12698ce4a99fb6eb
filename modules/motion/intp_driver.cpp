// The interpolation driver: the burst and card-side line commands, the core
// contract's set-up and tick loop shared by the three cores, the dispatcher, and
// the entry points by which an application starts a move and then drives it.
//
// The library runs no thread of its own: a move advances only inside the
// application's calls of i6546_INTP_STOP or i6546_GET_CARD. Each such call sends
// one burst per tick while the card takes command bytes without waiting, and
// returns right after the first frame that had to wait, i.e. once the card's
// queue is full.
#include <cstdint>

#include "intp_state.h"
#include "kivo_motion.h"
#include "frames.h"
#include "motion_state.h"
#include "packing.h"
#include "registers.h"

namespace kivo::motion {

IntpState intpState{};

namespace {

constexpr uint32_t kBurstLimit = 2047;         // magnitude bits 0-10 of a burst value
constexpr uint16_t kBurstNegative = 0x8000;    // sign bit of a burst value
constexpr uint32_t kCardLineLimit = 0x7FFFF;   // magnitude bits 0-18 of a card-side line
constexpr uint32_t kCardLineNegative = 0x80000000u;

// 16-bit sign and magnitude of a burst value (|value| <= 2047).
uint16_t burstWord(int32_t value) {
    const uint16_t bits = static_cast<uint16_t>(magnitude(value));
    return value < 0 ? static_cast<uint16_t>(bits | kBurstNegative) : bits;
}

// 32-bit sign and magnitude of a card-side line distance (|value| <= 0x7FFFF).
uint32_t cardLineWord(int32_t value) {
    const uint32_t bits = magnitude(value);
    return value < 0 ? bits | kCardLineNegative : bits;
}

uint32_t cappedSpeed(uint32_t speed) { return speed > kSpeedCap ? kSpeedCap : speed; }

// One burst of dx and dy pulses; values beyond 2047 pulses send nothing. A
// tick's burst is not sent once a stop has made the move inactive.
void sendBurst(uint8_t card, int32_t dx, int32_t dy, bool tick) {
    if (registeredCard(card) == nullptr) return;
    if (magnitude(dx) > kBurstLimit || magnitude(dy) > kBurstLimit) return;
    const uint16_t x = burstWord(dx);
    const uint16_t y = burstWord(dy);
    const uint8_t p1 = bigEndianByte(x, 2, 0), p2 = bigEndianByte(x, 2, 1);
    const uint8_t p3 = bigEndianByte(y, 2, 0), p4 = bigEndianByte(y, 2, 1);
    if (tick) sendTickFrame(card, Command::Burst, p1, p2, p3, p4);
    else send_command_frame(card, Command::Burst, p1, p2, p3, p4, 0, 0, 0, 0);
}

}  // namespace

int runCore(uint8_t card, uint32_t speed, uint8_t constSpeed, CoreGeometry &geometry) {
    IntpMove &m = intpState.move;
    if (intpState.intpPhase == Phase::SetUp) {
        intpState.intpActive = 1;
        // Refused: unknown cards (the profile needs their speed variables), speed
        // 0 (ticks of 0 pulses never finish), and geometry the core refuses.
        if (registeredCard(card) == nullptr || speed == 0) return 0;
        uint32_t total = 0;
        uint32_t cruise = 0;
        if (!geometry.setUp(cappedSpeed(speed), total, cruise)) return 0;
        if (constSpeed == 0 && cruise == 0) return 0;  // a trapezoid that never moves
        intpState.maxSpeed = cruise;
        m.moveTotal = total;
        m.moveRemaining = total;
        m.curSpeed = 0;
        m.decelerating = 0;
        m.runState = RunState::Running;
        intpState.intpPhase = Phase::Run;
        return 1;
    }
    if (intpState.intpPhase != Phase::Run) return 0;

    do {
        // intpActive is read afresh before every tick: a stop from another
        // thread ends the move here. A card that lost its registration meanwhile
        // ends it too, and so does speed 0, refused as at set-up: a direct call
        // of a core skips set-up, and its ticks of 0 pulses would never finish.
        if (intpState.intpActive.load() == 0 || registeredCard(card) == nullptr || speed == 0) {
            m.runState = RunState::Finished;
            break;
        }
        if (constSpeed == 0)
            i6546_INTP_PROFILE(card);
        else
            i6546_INTP_PROFILE_CSPD(cappedSpeed(speed));
        int32_t x = 0;
        int32_t y = 0;
        geometry.tick(m.curSpeed, m.runState == RunState::Finished, x, y);
        sendBurst(card, x, y, true);  // the finishing tick still sends its burst
    } while (m.runState == RunState::Running && motionState.frameBusy == 0);

    if (m.runState == RunState::Finished) {
        intpState.intpPhase = Phase::SetUp;
        return 0;
    }
    intpState.intpPhase = Phase::Run;
    return 1;
}

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API void i6546_INTP_PULSE(uint8_t card, int32_t dx, int32_t dy) {
    // Leaves intpKind alone: the cores send their ticks with it.
    sendBurst(card, dx, dy, false);
}

extern "C" KIVO_API void i6546_INTP_LINE(uint8_t card, int32_t dx, int32_t dy) {
    cancelPendingMove();  // a command cancels a pending software move
    if (registeredCard(card) == nullptr) return;
    if (dx == 0 && dy == 0) return;
    if (magnitude(dx) > kCardLineLimit || magnitude(dy) > kCardLineLimit) return;
    const uint32_t x = cardLineWord(dx);
    const uint32_t y = cardLineWord(dy);
    send_command_frame(card, Command::CardLine, bigEndianByte(x, 4, 0), bigEndianByte(x, 4, 1),
                       bigEndianByte(x, 4, 2), bigEndianByte(x, 4, 3), bigEndianByte(y, 4, 0),
                       bigEndianByte(y, 4, 1), bigEndianByte(y, 4, 2), bigEndianByte(y, 4, 3));
}

extern "C" KIVO_API void intp_state_machine(void) {
    const IntpMove &m = intpState.move;
    int running = 0;
    switch (intpState.intpKind) {
    case MoveKind::Line:
        running = i6546_LINE_CORE(m.intpCard, m.intpX, m.intpY, m.intpSpeed, m.intpConstSpeed);
        break;
    case MoveKind::Circle:
        running = i6546_CIRCLE_CORE(m.intpCard, m.intpX, m.intpY, m.intpDirection, m.intpSpeed,
                                    m.intpConstSpeed);
        break;
    case MoveKind::Arc:
        running = i6546_ARC_CORE(m.intpCard, m.intpX, m.intpY, m.intpRadius, m.intpDirection,
                                 m.intpSpeed, m.intpConstSpeed);
        break;
    default:
        intpState.intpPhase = Phase::SetUp;
        return;
    }
    if (running == 0) {  // finished, stopped or refused
        intpState.intpKind = MoveKind::None;
        intpState.intpPhase = Phase::SetUp;
    }
}

namespace {

// Common tail of the start entry points: the new request replaces any pending
// move and is set up at once (set-up sends nothing).
void startMove(uint8_t kind, uint8_t card, int32_t x, int32_t y, uint32_t speed,
               uint8_t constSpeed) {
    intpState.intpKind = kind;
    intpState.move.intpCard = card;
    intpState.move.intpX = x;
    intpState.move.intpY = y;
    intpState.move.intpSpeed = speed;
    intpState.move.intpConstSpeed = constSpeed;
    intpState.intpPhase = Phase::SetUp;
    intp_state_machine();
}

}  // namespace

extern "C" KIVO_API void i6546_INTP_LINE02(uint8_t card, int32_t dx, int32_t dy, uint32_t speed,
                                           uint8_t constSpeed) {
    startMove(MoveKind::Line, card, dx, dy, speed, constSpeed);
}

extern "C" KIVO_API void i6546_INTP_CIRCLE02(uint8_t card, int32_t cx, int32_t cy,
                                             uint8_t direction, uint32_t speed,
                                             uint8_t constSpeed) {
    intpState.move.intpDirection = direction;
    startMove(MoveKind::Circle, card, cx, cy, speed, constSpeed);
}

extern "C" KIVO_API void i6546_INTP_ARC02(uint8_t card, int32_t ex, int32_t ey, int32_t radius,
                                          uint8_t direction, uint32_t speed, uint8_t constSpeed) {
    intpState.move.intpRadius = radius;
    intpState.move.intpDirection = direction;
    startMove(MoveKind::Arc, card, ex, ey, speed, constSpeed);
}

extern "C" KIVO_API int i6546_INTP_STOP(void) {
    intp_state_machine();
    return intpState.intpKind != MoveKind::None ? 1 : 0;
}

extern "C" KIVO_API void i6546_GET_CARD(uint8_t card) {
    // Advances the pending move, on its own card, when the given card is known.
    if (registeredCard(card) != nullptr) intp_state_machine();
}
