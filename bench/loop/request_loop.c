/*
 * One simulated request after another: IoReadByte of a port of the 6253A on a
 * simulator in the same process, the trace off. Prints the nanoseconds a
 * request takes, the median of five runs of COUNT requests (default 1000000).
 * Built natively and for WebAssembly, so that bench/run puts the simulator in
 * a page (under node) beside the same code on the machine.
 *   kivo_request_loop [COUNT]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "KivoSDK.h"
#include "kivosim.h"

enum { kRuns = 5 };

static double nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int byValue(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    const long count = argc > 1 ? atol(argv[1]) : 1000000;
    if (count <= 0) {
        fprintf(stderr, "usage: kivo_request_loop [COUNT]\n");
        return 2;
    }
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_6253a(sim);
    kivosim_trace_enable(sim, 0);
    const uint32_t status = GetSlotAddr(1) + 2;
    unsigned sum = 0;  /* kept, so that no read can be left out */
    double perRequest[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        const double start = nowNs();
        for (long i = 0; i < count; ++i) sum += (unsigned)IoReadByte(status);
        perRequest[run] = (nowNs() - start) / (double)count;
    }
    qsort(perRequest, kRuns, sizeof perRequest[0], byValue);
    printf("%.3f ns per request (%ld requests, checksum %u)\n", perRequest[kRuns / 2], count, sum & 0xFF);
    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return 0;
}
