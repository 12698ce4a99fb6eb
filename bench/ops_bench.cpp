// Whole operations, in port requests and in cost relative to one port access,
// on the simulated controller without debug output and with a module that
// answers every read at once: nothing should cost more than its requests.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "kivo_board.h"
#include "kivo_counter.h"
#include "kivo_encoder.h"
#include "kivo_motion.h"

namespace {

using kivo::bench::FixedModule;
using kivo::bench::Simulated;

// The simulator with a fixed-answer module showing `identification`, installed.
struct Bench {
    explicit Bench(uint8_t identification)
        : module(simulated.sim.insert<FixedModule>(identification)) {
        simulated.install();
    }
    // Port requests per operation since `start` accesses, over the iterations run.
    void report(benchmark::State &state, uint64_t start) const {
        state.counters["requests"] = benchmark::Counter(
            static_cast<double>(module.accesses - start), benchmark::Counter::kAvgIterations);
    }
    Simulated simulated;
    FixedModule &module;
};

void opPortAccess(benchmark::State &state) {
    Bench bench(0);
    const uint64_t start = bench.module.accesses;
    for (auto _ : state) benchmark::DoNotOptimize(IoReadByte(kivo::bench::kSlotBase + 2));
    bench.report(state, start);
}

void opEncoderAccumulate(benchmark::State &state) {
    Bench bench(13);
    i6535_REGISTRATION(0, 1);
    i6535_INIT_CARD(0, 0, 0, 0);
    const uint64_t start = bench.module.accesses;
    for (auto _ : state) i6535_ENCODER32_ISR(0);
    bench.report(state, start);
}

void opCounterRead(benchmark::State &state) {
    Bench bench(0x61);
    i6472_InitDriver(1);
    uint32_t count = 0;
    uint16_t high = 0;
    const uint64_t start = bench.module.accesses;
    for (auto _ : state) benchmark::DoNotOptimize(i6472_ReadCntUp(1, 3, &count, &high));
    bench.report(state, start);
}

void opEepromRead(benchmark::State &state) {
    Bench bench(0x61);
    i6472_InitDriver(1);
    uint16_t high = 0;
    uint16_t low = 0;
    const uint64_t start = bench.module.accesses;
    for (auto _ : state) benchmark::DoNotOptimize(i6472_EepReadWord(1, 5, &high, &low));
    bench.report(state, start);
}

// One burst frame to a card that takes every byte at once.
void opMotionFrame(benchmark::State &state) {
    Bench bench(14);
    bench.module.ports[2] = 0x40;  // ready, not busy
    i6546_REGISTRATION(0, 1);
    const uint64_t start = bench.module.accesses;
    for (auto _ : state) i6546_INTP_PULSE(0, -5, 300);
    bench.report(state, start);
}

BENCHMARK(opPortAccess);
BENCHMARK(opCounterRead);
BENCHMARK(opEepromRead);
BENCHMARK(opMotionFrame);
BENCHMARK(opEncoderAccumulate);

}  // namespace
