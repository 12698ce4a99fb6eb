/* Counter/frequency module 6472: setup, counts, frequency measurement and its EEPROM. */
#ifndef KIVO_COUNTER_H
#define KIVO_COUNTER_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

KIVO_EXTERN_C_END

#endif
