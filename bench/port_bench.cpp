// Port access through the library against the same request built by hand
// and sent to the same platform, in alternating turns. The hand-built request
// is a function of a shared library of the benchmark's own (direct_floor.h),
// so both sides are reached alike: one call through the program's global
// offset table into a shared library, each function beginning on a 64-byte
// line; both send the record through the table's entry and make the
// follow-up call when the table has one. The floor leaves out the library's
// test for a debug entry (a compare and a branch per access), which is thus in
// the ratio. (Where a side's code lands moves its cost: a floor inlined into
// the loop, or a function 32 bytes off a line, moved the ratio by up to a
// tenth from one build to the next.) The platform is the simulated controller
// without its debug entry, so the library formats no line. Reported beside:
// reads with a debug sink that drops each line (the cost of formatting it)
// and with the simulator's own debug entry (which also records the line in its
// trace), and both accesses against a platform that does nothing at all
// (there the call itself is most of the cost).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "direct_floor.h"
#include "kivo_board.h"

namespace {

using kivo::bench::FixedPorts;
using kivo::bench::Simulated;

constexpr uint32_t kPort = kivo::bench::kSlotBase + 6;
constexpr int kAccessesPerTurn = 1000;

enum Platform : int64_t {
    kSimulator = 0,
    kSimulatorWithItsDebugEntry = 1,
    kNothing = 2,
    kSimulatorWithDroppingSink = 3,
};

// The platform of each case, installed for the library; the floor uses its table.
struct Subject {
    explicit Subject(int64_t which)
        : simulated(kivo::bench::SimulatedAs{which == kSimulatorWithItsDebugEntry}) {
        if (which == kSimulatorWithDroppingSink) {
            simulated.table.debugPrint = [](void *, const char16_t *line) {
                benchmark::DoNotOptimize(line[0]);
            };
        }
        if (which == kNothing) {
            nothing.install();
            table = nothing.platform();
        } else {
            simulated.install();
            table = simulated.table;
        }
    }
    Simulated simulated;
    FixedPorts nothing;
    KivoPlatform table{};
};

int rounds() { return static_cast<int>(kivo::bench::sized(200, 4)); }

void portRead(benchmark::State &state) {
    Subject subject(state.range(0));
    const KivoPlatform *platform = &subject.table;
    kivo::bench::runPair(
        state,
        [] {
            for (int i = 0; i < kAccessesPerTurn; ++i) benchmark::DoNotOptimize(IoReadByte(kPort));
        },
        [platform] {
            for (int i = 0; i < kAccessesPerTurn; ++i) {
                const KivoPlatform *table = platform;
                benchmark::DoNotOptimize(table);  // its entries stay unknown to the compiler
                benchmark::DoNotOptimize(kivo_bench_direct_read(table, kPort));
            }
        },
        rounds());
}

void portWrite(benchmark::State &state) {
    Subject subject(state.range(0));
    const KivoPlatform *platform = &subject.table;
    kivo::bench::runPair(
        state,
        [] {
            for (int i = 0; i < kAccessesPerTurn; ++i) IoWriteByte(kPort, i);
        },
        [platform] {
            for (int i = 0; i < kAccessesPerTurn; ++i) {
                const KivoPlatform *table = platform;
                benchmark::DoNotOptimize(table);
                kivo_bench_direct_write(table, kPort, static_cast<uint8_t>(i));
            }
        },
        rounds());
}

BENCHMARK(portRead)
    ->ArgName("platform")
    ->Arg(kSimulator)
    ->Arg(kSimulatorWithDroppingSink)
    ->Arg(kSimulatorWithItsDebugEntry)
    ->Arg(kNothing)
    ->Iterations(1);
BENCHMARK(portWrite)->ArgName("platform")->Arg(kSimulator)->Arg(kNothing)->Iterations(1);

}  // namespace
