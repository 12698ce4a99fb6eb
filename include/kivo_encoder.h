/* Encoder module 6535: card registration, 16-bit reads and 32-bit accumulation. */
#ifndef KIVO_ENCODER_H
#define KIVO_ENCODER_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

KIVO_EXTERN_C_END

#endif
