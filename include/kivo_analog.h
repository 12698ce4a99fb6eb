/* Analog modules: the analog input module 6253A and the analog output module 6361. */
#ifndef KIVO_ANALOG_H
#define KIVO_ANALOG_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

KIVO_EXTERN_C_END

#endif
