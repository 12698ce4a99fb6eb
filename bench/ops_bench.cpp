// Whole operations, in port requests and in cost relative to one port access,
// on the simulated controller without debug output and with a module that
// answers every read at once: nothing should cost more than its requests.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "kivo_board.h"
#include "kivo_encoder.h"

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

BENCHMARK(opPortAccess);
BENCHMARK(opEncoderAccumulate);

}  // namespace
