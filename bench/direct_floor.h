/* The hand-built port access of direct_requests.h as functions of a shared
 * library of their own (libkivo_bench_direct), declared as the library's
 * exports are (KIVO_API): a program calls them through the same linkage as
 * IoReadByte and IoWriteByte, so the port pairs compare what the functions
 * do, not how they are reached. */
#ifndef KIVO_BENCH_DIRECT_FLOOR_H
#define KIVO_BENCH_DIRECT_FLOOR_H

#include <stdint.h>

#include "kivo_export.h"
#include "kivo_platform.h"

KIVO_EXTERN_C_BEGIN

KIVO_API int kivo_bench_direct_read(const KivoPlatform *platform, uint32_t address);
KIVO_API void kivo_bench_direct_write(const KivoPlatform *platform, uint32_t address, uint8_t value);

KIVO_EXTERN_C_END

#endif
