// State of the motion subsystem shared by the card functions, the commands and
// the interpolation driver: the card table and the module-wide control bytes.
// Sending bytes and frames to the card is frames.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "card_table.h"  // kCardCount
#include "intp_state.h"

namespace kivo::motion {

// A stop may come from another thread at any time, also before and during
// registration: what a stop reads of the entry (the flag, the base) is atomic,
// and registration publishes the entry by setting the flag last.
struct MotionCard {
    std::atomic<uint8_t> registered;  // 1 once registration found the card
    std::atomic<uint32_t> portBase;   // slot base address
    uint8_t cardSetting;  // first speed variable, 1..254
    uint8_t accelStep;    // speed change per tick of the trapezoid profile, 1..200
    uint32_t lowSpeed;    // constant speed of short interpolated moves, 1..200
    uint32_t highSpeed;   // lowSpeed < highSpeed <= 2047
};

// A stop may come from another thread while a move's tick loop sends frames:
// the bytes both threads touch are atomic, and the stop and the frame bytes
// meet at the port guard (see send_command_frame).
struct MotionState {
    MotionCard cards[kCardCount];
    std::atomic<uint8_t> frameSeq;   // sequence number of the last frame sent, 1..80 once one went out
    std::atomic<uint8_t> frameBusy;  // set when any byte of the current frame had to wait
    // Advanced by every stop: a frame under way when it changes sends no
    // further byte (the stop's queue clear discards the part already sent).
    std::atomic<uint32_t> stopEpoch;
    // Held by a stop for its whole flush and frames, and by every other frame
    // byte for the moment of its write.
    std::atomic<bool> portGuard;

    // Back to the state at load, every field (a new one too) value-initialised:
    // made again in place, as the atomics cannot be assigned. Only while no
    // other thread uses the state.
    void reset() { new (this) MotionState{}; }
};

extern MotionState motionState;

// The card's entry when the number lies inside the table and the card is
// registered, else nullptr: operations on such cards are refused.
MotionCard *registeredCard(uint8_t card);

}  // namespace kivo::motion
