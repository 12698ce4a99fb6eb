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

// Runs `operation` on the simulator with a fixed-answer module showing
// `identification`, after `setUp`; counts the port requests per operation.
template <typename SetUp, typename Operation>
void measure(benchmark::State &state, uint8_t identification, SetUp setUp, Operation operation) {
    Simulated simulated;
    FixedModule &module = simulated.sim.insert<FixedModule>(identification);
    simulated.install();
    setUp(module);
    const uint64_t start = module.accesses;
    for (auto _ : state) operation();
    state.counters["requests"] = benchmark::Counter(static_cast<double>(module.accesses - start),
                                                    benchmark::Counter::kAvgIterations);
}

void opPortAccess(benchmark::State &state) {
    measure(state, 0, [](FixedModule &) {},
            [] { benchmark::DoNotOptimize(IoReadByte(kivo::bench::kSlotBase + 2)); });
}

void opCounterRead(benchmark::State &state) {
    uint32_t count = 0;
    uint16_t high = 0;
    measure(state, 0x61, [](FixedModule &) { i6472_InitDriver(1); },
            [&] { benchmark::DoNotOptimize(i6472_ReadCntUp(1, 3, &count, &high)); });
}

void opEepromRead(benchmark::State &state) {
    uint16_t high = 0;
    uint16_t low = 0;
    measure(state, 0x61, [](FixedModule &) { i6472_InitDriver(1); },
            [&] { benchmark::DoNotOptimize(i6472_EepReadWord(1, 5, &high, &low)); });
}

// One burst frame to a card that takes every byte at once.
void opMotionFrame(benchmark::State &state) {
    measure(
        state, 14,
        [](FixedModule &card) {
            card.ports[2] = 0x40;  // ready, not busy
            i6546_REGISTRATION(0, 1);
        },
        [] { i6546_INTP_PULSE(0, -5, 300); });
}

void opEncoderAccumulate(benchmark::State &state) {
    measure(
        state, 13,
        [](FixedModule &) {
            i6535_REGISTRATION(0, 1);
            i6535_INIT_CARD(0, 0, 0, 0);
        },
        [] { i6535_ENCODER32_ISR(0); });
}

BENCHMARK(opPortAccess);
BENCHMARK(opCounterRead);
BENCHMARK(opEepromRead);
BENCHMARK(opMotionFrame);
BENCHMARK(opEncoderAccumulate);

}  // namespace
