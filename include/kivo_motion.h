/* Motion control module 6546: card table, commands, status queries and interpolated moves. */
#ifndef KIVO_MOTION_H
#define KIVO_MOTION_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

/* ---- Card table and command frame ---- */

/* Registers card number 0..19 for the motion card in the slot (identification
 * byte 14); resets its speed variables. 1 registered, 0 refused. */
KIVO_API int i6546_REGISTRATION(uint8_t card, int slot);

/* The queue functions. Each clears the card's command queue (two zero writes
 * to port +4). A card number above 19 or an unregistered card is refused:
 * nothing is sent; the three stops still cancel the pending interpolated move. */

/* Clears the queue and sends the null frame; a pending move is left alone. */
KIVO_API void i6546_reset_fifo(uint8_t card);
/* Cancels any interpolated move, flushes the queue and stops both axes. */
KIVO_API void i6546_STOP_ALL(uint8_t card);
/* As i6546_STOP_ALL, then resets the card. */
KIVO_API void i6546_RESET_SYSTEM(uint8_t card);
/* As i6546_STOP_ALL, but the stop frame goes out without the handshake. */
KIVO_API void i6546_EMG_STOP(uint8_t card);

/* ---- Motion commands and status queries ---- */

/* Every command first cancels the pending interpolated move, also when it is
 * then refused. A card number above 19 or an unregistered card is refused:
 * commands send nothing, queries return 0, waits return at once.
 * axis: 1 X, 2 Y (low 2 bits); direction: bit 0, 1 the negative direction;
 * speeds in pulses per tick, at most 2047. */

/* Origin searches at the card's low speed, high speed, and high speed with a
 * slow-down. */
KIVO_API void i6546_LSP_ORG(uint8_t card, uint8_t direction, uint8_t axis);
KIVO_API void i6546_HSP_ORG(uint8_t card, uint8_t direction, uint8_t axis);
KIVO_API void i6546_HSD_ORG(uint8_t card, uint8_t direction, uint8_t axis);
/* Moves an axis by a pulse count (<= 0 moves in the negative direction) at the
 * card's low or high speed. */
KIVO_API void i6546_LSP_PULSE_MOVE(uint8_t card, uint8_t axis, int32_t pulses);
KIVO_API void i6546_HSP_PULSE_MOVE(uint8_t card, uint8_t axis, int32_t pulses);
/* Continuous moves at the low, high or the given speed (above 2047: refused). */
KIVO_API void i6546_LSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis);
KIVO_API void i6546_HSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis);
KIVO_API void i6546_CSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis, uint32_t speed);
KIVO_API void i6546_SLOW_DOWN(uint8_t card, uint8_t axis);
KIVO_API void i6546_SLOW_STOP(uint8_t card, uint8_t axis);
/* Sets the card's speed variables. Refused (nothing stored or sent) unless the
 * low 8 bits of cardSetting are 1..254, those of accelStep 1..200, lowSpeed is
 * 1..200 and lowSpeed < highSpeed <= 2047. */
KIVO_API void i6546_SET_VAR(uint8_t card, uint32_t cardSetting, uint32_t accelStep,
                            uint32_t lowSpeed, uint32_t highSpeed);
/* Per-axis options: bit 0 of each flag counts. */
KIVO_API void i6546_SET_DEFDIR(uint8_t card, uint8_t xFlag, uint8_t yFlag);
KIVO_API void i6546_SET_MODE(uint8_t card, uint8_t xFlag, uint8_t yFlag);
KIVO_API void i6546_SET_SERVO_ON(uint8_t card, uint8_t xFlag, uint8_t yFlag);
/* Sends the low 8 bits of value. */
KIVO_API void i6546_SET_NC(uint8_t card, int value);
KIVO_API void i6546_STOP_X(uint8_t card);
KIVO_API void i6546_STOP_Y(uint8_t card);

/* Status byte 1 (ready, busy, X status) and status byte 2 (moving bits, Y status). */
KIVO_API int i6546_LIMIT_X(uint8_t card);
KIVO_API int i6546_LIMIT_Y(uint8_t card);
/* 1 when the card is not busy and the axis's moving bit is 0 in two reads
 * 10 ms apart, else 0. */
KIVO_API int i6546_IS_X_STOP(uint8_t card);
KIVO_API int i6546_IS_Y_STOP(uint8_t card);
/* Returns once the card is not busy and the axis has stopped (no time limit). */
KIVO_API void i6546_WAIT_X(uint8_t card);
KIVO_API void i6546_WAIT_Y(uint8_t card);

/* ---- Interpolated moves ---- */

KIVO_EXTERN_C_END

#endif
