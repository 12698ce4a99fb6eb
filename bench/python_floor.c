/* The C side of the Python benchmark: the same library calls made from C in
 * the Python process, on the platform the Python side installed, and timed
 * here so that the foreign call into this file is not part of the figure. */
#include <stdint.h>
#include <time.h>

#include "KivoSDK.h"

#define BENCH_API __attribute__((visibility("default")))

static double nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* One I6253A_AD_POLLING call; its duration in nanoseconds (*missing: its result). */
BENCH_API double kivo_bench_polling_ns(int slot, int channel, int gain, int count, int32_t *buffer,
                                       int32_t *missing) {
    const double start = nowNs();
    *missing = I6253A_AD_POLLING(slot, channel, gain, count, buffer);
    return nowNs() - start;
}

/* `calls` reads of one port; their duration in nanoseconds (*sum: the bytes added up). */
BENCH_API double kivo_bench_read_byte_ns(uint32_t address, int calls, int64_t *sum) {
    int64_t total = 0;
    const double start = nowNs();
    for (int i = 0; i < calls; ++i) total += IoReadByte(address);
    const double elapsed = nowNs() - start;
    *sum = total;
    return elapsed;
}
