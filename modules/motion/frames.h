// Bytes and frames to the motion card: the byte handshake and the checked
// command frame with its sequence number.
#pragma once

#include <cstdint>

namespace kivo::motion {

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

// Advances frameSeq: 1, 2, ... 80, 1, ... Called under the port guard.
uint8_t nextFrameSequence();

}  // namespace kivo::motion
