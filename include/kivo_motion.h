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

/* ---- Motion commands and status queries ---- */

/* ---- Interpolated moves ---- */

KIVO_EXTERN_C_END

#endif
