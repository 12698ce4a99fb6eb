// Port access through the library against the same request built by hand and
// sent straight to the same platform. The platform is the simulated controller
// as created (trace on, an empty slot) with its debug entry removed, so the
// library formats no line; the reports attach a debug sink, and measure against
// a platform that does nothing at all (there the call itself is most of it).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "controller.h"
#include "kivo_board.h"

namespace {

using kivo::bench::FixedPorts;
using kivo::bench::PlatformScope;

constexpr uint32_t kPort = kivo::bench::kSlotBase + 6;

enum Platform : int64_t { kSimulator = 0, kSimulatorWithDebugSink = 1, kNothing = 2 };

// The platform of each case; the simulator's trace is kept short so that it
// stays in the cache as it would in a test (its recording cost stays in).
struct Subject {
    explicit Subject(int64_t which) {
        sim.trace().setCapacity(1024);
        table = which == kNothing ? nothing.platform() : sim.platform();
        if (which == kSimulator) table.debugPrint = nullptr;
    }
    kivo::sim::Controller sim;
    FixedPorts nothing;
    KivoPlatform table{};
};

void portReadLibrary(benchmark::State &state) {
    Subject subject(state.range(0));
    PlatformScope scope;
    KivoSetPlatform(&subject.table);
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
    PlatformScope scope;
    KivoSetPlatform(&subject.table);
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
