// Memory of the simulator's trace over a long run: ten million port requests
// with the trace on, first as the ring of the default capacity, then as a short
// ring with a sink that sees every event. The peak resident size (VmHWM) is
// read after the first tenth of the run and at its end: a bounded trace stops
// growing once its ring is full. One process per program, so the figures are
// this run's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "controller.h"
#include "kivo_board.h"

namespace {

// Peak resident set size of this process, in KiB.
double peakKib() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtod(line + 6, nullptr);
    }
    std::fclose(status);
    return kib;
}

// Reads and writes of the slot, as a long test would make them; each read
// also carries its debug line, so the trace records five events per pair.
void requests(uint64_t count) {
    for (uint64_t i = 0; i < count; i += 2) {
        IoWriteByte(kivo::bench::kSlotBase + 2, static_cast<int>(i));
        benchmark::DoNotOptimize(IoReadByte(kivo::bench::kSlotBase + 4));
    }
}

void traceMemory(benchmark::State &state, bool withSink) {
    const uint64_t total = kivo::bench::sized(10000000, 200000);
    for (auto _ : state) {
        kivo::sim::Controller sim;
        uint64_t streamed = 0;
        if (withSink) {
            sim.trace().setCapacity(1024);
            sim.trace().setSink([&streamed](const kivo::sim::Event &) { ++streamed; });
        }
        const KivoPlatform table = sim.platform();
        KivoSetPlatform(&table);
        const double before = peakKib();
        requests(total / 10);
        const double early = peakKib();
        requests(total - total / 10);
        const double end = peakKib();
        state.counters["requests"] = static_cast<double>(total);
        state.counters["events"] = static_cast<double>(sim.trace().recorded());
        state.counters["streamed"] = static_cast<double>(streamed);
        state.counters["peak_kib"] = end - before;
        state.counters["growth_kib"] = end - early;  // after the first tenth
        KivoSetPlatform(nullptr);
    }
}

// The sink first: the ring's peak would hide it.
BENCHMARK_CAPTURE(traceMemory, sink, true)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(traceMemory, ring, false)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
