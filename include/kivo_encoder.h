/* Encoder module 6535: card registration, 16-bit reads and 32-bit accumulation. */
#ifndef KIVO_ENCODER_H
#define KIVO_ENCODER_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

/*
 * Cards are numbered 0 to 19 and bound to a slot by registration; axes are
 * numbered 1 to 3. Operations on a card number above 19 or on a card that was
 * never registered touch no port: commands do nothing and queries return 0.
 */

/* Registers the card number for the encoder module in the slot (identification
 * byte 13). 1 registered, 0 refused. Registering again replaces the slot only. */
KIVO_API int i6535_REGISTRATION(uint8_t card, int slot);
/* Clears the three counters and lets them count, with mode bits 3 to 7 of each
 * axis's mode byte in its control byte. */
KIVO_API void i6535_INIT_CARD(uint8_t card, uint8_t mode1, uint8_t mode2, uint8_t mode3);
/* The axis's 16-bit counter; 0 for an axis other than 1 to 3. */
KIVO_API uint16_t i6535_GET_ENCODER(uint8_t card, uint8_t axis);
/* Clears the axis's counter. The 32-bit total is not changed: the next
 * accumulation counts the jump to 0 unless i6535_RESET_ENCODER32 follows. */
KIVO_API void i6535_RESET_ENCODER(uint8_t card, uint8_t axis);
/* The index bits of the three axes, 0 to 7 (bit 0 axis 1). */
KIVO_API uint8_t i6535_GET_INDEX(uint8_t card);
/* Accumulation: adds each counter's signed 16-bit change since the last run to
 * its 32-bit total. Call it often enough that no axis moves 32768 counts or more
 * between two runs; a larger move leaves the total off by a multiple of 65536. */
KIVO_API void i6535_ENCODER32_ISR(uint8_t card);
/* Re-bases all three axes on their counters (their movement since the last
 * accumulation is dropped) and sets the named axis's total to 0. */
KIVO_API void i6535_RESET_ENCODER32(uint8_t card, uint8_t axis);
/* Runs the accumulation, then returns the axis's 32-bit total (0 for an axis
 * other than 1 to 3, after the accumulation ran all the same). */
KIVO_API int32_t i6535_GET_ENCODER32(uint8_t card, uint8_t axis);

KIVO_EXTERN_C_END

#endif
