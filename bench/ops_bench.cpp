// Whole operations in port requests, and their cost in port accesses: turns of
// the operation alternate with turns of single port reads (IoReadByte) on the
// same platform object, and each turn's time is divided by the requests it
// made, so the ratio is the operation's cost per request against a port
// access. The platform is the simulated controller without debug output, its
// trace on (a short ring), with a module that answers every read at once:
// nothing should cost more than its requests.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "kivo_board.h"
#include "kivo_counter.h"
#include "kivo_encoder.h"
#include "kivo_motion.h"

namespace {

using kivo::bench::FixedModule;
using kivo::bench::Simulated;

constexpr int kOperationsPerTurn = 100;
constexpr int kAccessesPerTurn = 1000;

// Runs `operation` on the simulator with a fixed-answer module showing
// `identification`, after `setUp`, in turns with port accesses. Counters:
// "requests" per operation, "ratio" its cost per request over a port access's.
template <typename SetUp, typename Operation>
void measure(benchmark::State &state, uint8_t identification, SetUp setUp, Operation operation) {
    Simulated simulated;
    FixedModule &module = simulated.sim.insert<FixedModule>(identification);
    simulated.install();
    setUp(module);
    const kivo::sim::Controller &sim = simulated.sim;
    uint64_t counted = sim.requests();
    operation();
    const uint64_t requestsPerOperation = sim.requests() - counted;
    auto taken = [&] {
        const uint64_t turn = sim.requests() - counted;
        counted = sim.requests();
        return static_cast<double>(turn);
    };
    taken();
    kivo::bench::runPairPer(
        state, [&] { for (int i = 0; i < kOperationsPerTurn; ++i) operation(); }, taken,
        [] {
            for (int i = 0; i < kAccessesPerTurn; ++i)
                benchmark::DoNotOptimize(IoReadByte(kivo::bench::kSlotBase + 2));
        },
        taken, static_cast<int>(kivo::bench::sized(100, 2)));
    state.counters["requests"] = static_cast<double>(requestsPerOperation);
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

BENCHMARK(opCounterRead)->Iterations(1);
BENCHMARK(opEepromRead)->Iterations(1);
BENCHMARK(opMotionFrame)->Iterations(1);
BENCHMARK(opEncoderAccumulate)->Iterations(1);

}  // namespace
