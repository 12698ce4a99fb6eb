// Port access through the library against the same request built by hand and
// sent straight to the same platform. The platform is the simulated controller
// without its debug entry, so the library formats no line; the reports attach
// the simulator's debug entry as a sink, and measure against a platform that
// does nothing at all (there the call itself is most of the cost).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "kivo_board.h"

namespace {

using kivo::bench::FixedPorts;
using kivo::bench::Simulated;

constexpr uint32_t kPort = kivo::bench::kSlotBase + 6;

enum Platform : int64_t { kSimulator = 0, kSimulatorWithDebugSink = 1, kNothing = 2 };

// The platform of each case, installed or only held for the floor.
struct Subject {
    explicit Subject(int64_t which) : simulated(which == kSimulatorWithDebugSink) {
        table = which == kNothing ? nothing.platform() : simulated.table;
    }
    void install() {
        if (table.context == &nothing) {
            nothing.install();
        } else {
            simulated.install();
        }
    }
    Simulated simulated;
    FixedPorts nothing;
    KivoPlatform table{};
};

void portReadLibrary(benchmark::State &state) {
    Subject subject(state.range(0));
    subject.install();
    for (auto _ : state) benchmark::DoNotOptimize(IoReadByte(kPort));
}

void portReadFloor(benchmark::State &state) {
    Subject subject(state.range(0));
    const KivoPlatform *platform = &subject.table;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform);  // the entries stay unknown to the compiler
        benchmark::DoNotOptimize(kivo::bench::directRead(*platform, kPort));
    }
}

void portWriteLibrary(benchmark::State &state) {
    Subject subject(state.range(0));
    subject.install();
    int value = 0;
    for (auto _ : state) {
        IoWriteByte(kPort, value);
        value = (value + 1) & 0xFF;
    }
}

void portWriteFloor(benchmark::State &state) {
    Subject subject(state.range(0));
    const KivoPlatform *platform = &subject.table;
    uint8_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform);
        kivo::bench::directWrite(*platform, kPort, value++);
    }
}

BENCHMARK(portReadLibrary)->ArgName("platform")->Arg(kSimulator)->Arg(kSimulatorWithDebugSink)->Arg(kNothing);
BENCHMARK(portReadFloor)->ArgName("platform")->Arg(kSimulator)->Arg(kNothing);
BENCHMARK(portWriteLibrary)->ArgName("platform")->Arg(kSimulator)->Arg(kNothing);
BENCHMARK(portWriteFloor)->ArgName("platform")->Arg(kSimulator)->Arg(kNothing);

}  // namespace
