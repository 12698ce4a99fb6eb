// State of the motion subsystem shared by the card functions, the commands and
// the interpolation driver: the card table and the module-wide control bytes.
#pragma once

#include <atomic>
#include <cstdint>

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
};

extern MotionState motionState;

// The card's entry when the number lies inside the table and the card is
// registered, else nullptr: operations on such cards are refused.
MotionCard *registeredCard(uint8_t card);

// One byte through the handshake: wait (no time limit) until two reads in a row
// show the ready bit, sleep 5 ms once the frame has waited, then write.
void send_command_byte(uint8_t card, uint8_t value);

// One checked frame of 28 bytes with the next sequence number. A stop from
// another thread ends the frame at the byte where the two meet.
void send_command_frame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                        uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint8_t p8);

// A tick's burst frame: as send_command_frame, and nothing at all is sent once
// the move is no longer active, so no burst reaches the card after a stop.
void sendTickFrame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4);

// Advances frameSeq: 1, 2, ... 80, 1, ...
uint8_t nextFrameSequence();

}  // namespace kivo::motion
