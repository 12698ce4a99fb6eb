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

/* One move at a time for the whole process. Start it with i6546_INTP_LINE02,
 * i6546_INTP_CIRCLE02 or i6546_INTP_ARC02 (set-up only, nothing is sent), then
 * call i6546_INTP_STOP (or i6546_GET_CARD) again and again: each call sends
 * bursts until the card's command queue is full, and i6546_INTP_STOP returns 0
 * once the last burst is out or the move was refused or cancelled. Any other
 * command, a stop or a registration cancels the pending move. Moves on cards
 * that are not registered, and moves with speed 0, are refused. Distances and
 * speeds are in pulses; speeds in pulses per tick, capped at 2040. */

/* One tick of the trapezoid speed profile with the card's accelStep and
 * lowSpeed; returns the pulses still to go. */
KIVO_API uint32_t i6546_INTP_PROFILE(uint8_t card);
/* One tick at constant speed; returns the pulses still to go. */
KIVO_API uint32_t i6546_INTP_PROFILE_CSPD(uint32_t speed);

/* One burst: dx and dy pulses (each -2047..2047, else nothing is sent).
 * Does not cancel the pending move. */
KIVO_API void i6546_INTP_PULSE(uint8_t card, int32_t dx, int32_t dy);
/* A straight line that the card interpolates itself (each distance within
 * -0x7FFFF..0x7FFFF, not both 0, else nothing is sent). */
KIVO_API void i6546_INTP_LINE(uint8_t card, int32_t dx, int32_t dy);

/* Advances the pending move by one call of its core. */
KIVO_API void intp_state_machine(void);

/* Start a line by (dx, dy); a full circle through the current position around
 * the centre (cx, cy); an arc to the end point (ex, ey) on a circle of |radius|,
 * the short arc for a positive radius, the long one for a negative radius.
 * All relative to the current position. direction 0 clockwise, otherwise
 * counter-clockwise. constSpeed 0: trapezoid profile up to speed; otherwise
 * constant speed. */
KIVO_API void i6546_INTP_LINE02(uint8_t card, int32_t dx, int32_t dy, uint32_t speed,
                                uint8_t constSpeed);
KIVO_API void i6546_INTP_CIRCLE02(uint8_t card, int32_t cx, int32_t cy, uint8_t direction,
                                  uint32_t speed, uint8_t constSpeed);
KIVO_API void i6546_INTP_ARC02(uint8_t card, int32_t ex, int32_t ey, int32_t radius,
                               uint8_t direction, uint32_t speed, uint8_t constSpeed);

/* Advances the pending move; 1 while a move is still pending, 0 when none is. */
KIVO_API int i6546_INTP_STOP(void);
/* Advances the pending move (on its own card) when the given card is registered. */
KIVO_API void i6546_GET_CARD(uint8_t card);

/* The cores behind the moves, for direct calls: the first call sets the move up
 * (1, or 0 when refused), later calls send ticks (1 while running, 0 when the
 * move has finished or was stopped). */
KIVO_API int i6546_LINE_CORE(uint8_t card, int32_t dx, int32_t dy, uint32_t speed,
                             uint8_t constSpeed);
KIVO_API int i6546_CIRCLE_CORE(uint8_t card, int32_t cx, int32_t cy, uint8_t direction,
                               uint32_t speed, uint8_t constSpeed);
KIVO_API int i6546_ARC_CORE(uint8_t card, int32_t ex, int32_t ey, int32_t radius,
                            uint8_t direction, uint32_t speed, uint8_t constSpeed);

KIVO_EXTERN_C_END

#endif
