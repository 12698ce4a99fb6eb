// State of the motion subsystem shared by the card functions, the commands and
// the interpolation driver: the card table and the module-wide control bytes.
#pragma once

#include <atomic>
#include <cstdint>

namespace kivo::motion {

constexpr int kCardCount = 20;  // card numbers 0 to 19

struct MotionCard {
    uint8_t registered;   // 1 once registration found the card
    uint32_t portBase;    // slot base address
    uint8_t cardSetting;  // first speed variable, 1..254
    uint8_t accelStep;    // speed change per tick of the trapezoid profile, 1..200
    uint32_t lowSpeed;    // constant speed of short interpolated moves, 1..200
    uint32_t highSpeed;   // lowSpeed < highSpeed <= 2047
};

// Interpolated move kinds in intpKind.
namespace MoveKind {
constexpr uint8_t None = 0;
constexpr uint8_t Line = 2;
constexpr uint8_t Circle = 3;
constexpr uint8_t Arc = 4;
}  // namespace MoveKind

struct MotionState {
    MotionCard cards[kCardCount];
    uint8_t frameSeq;   // sequence number of the last frame sent, 1..80 once one went out
    uint8_t frameBusy;  // set when any byte of the current frame had to wait
    uint8_t intpKind;   // MoveKind of the pending interpolated move
    // 1 while an interpolated move may run. Atomic: a stop from another thread
    // ends a running tick loop at its next tick.
    std::atomic<uint8_t> intpActive;
    uint8_t intpPhase;  // 1: next core call sets up; 2: it runs ticks
    uint32_t maxSpeed;  // cruise speed of the trapezoid profile, pulses per tick
};

extern MotionState motionState;

// The card's entry when the number lies inside the table and the card is
// registered, else nullptr: operations on such cards are refused.
MotionCard *registeredCard(uint8_t card);

// One byte through the handshake: wait (no time limit) until two reads in a row
// show the ready bit, sleep 5 ms once the frame has waited, then write.
void send_command_byte(uint8_t card, uint8_t value);

// One checked frame of 28 bytes with the next sequence number.
void send_command_frame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                        uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint8_t p8);

// Advances frameSeq: 1, 2, ... 80, 1, ...
uint8_t nextFrameSequence();

// A command cancels the pending interpolated move before it looks at its
// arguments, so even a refused command cancels it.
inline void cancelPendingMove() { motionState.intpKind = MoveKind::None; }

}  // namespace kivo::motion
