// Memory of the simulator's trace over a long run: ten million port requests
// with the trace on, first as the ring of the default capacity, then as a short
// ring with a sink that sees every event. The peak resident size (VmHWM) is
// read after the first tenth of the run and at its end: a bounded trace stops
// growing once its ring is full. The program counts the heap itself too
// (operator new and delete): the trace's bytes per kept event once the run is
// over, and its allocations per event after the first tenth. The platform is
// the simulated controller as created (trace on, with its debug entry). One
// process per program, so the figures are this run's own.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bench_support.h"
#include "controller.h"
#include "kivo_board.h"

// Every allocation of the program, counted with its usable size.
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> liveBytes{0};

void *operator new(size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *block) noexcept {
    if (block == nullptr) return;
    liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}
void operator delete[](void *block) noexcept { operator delete(block); }
void operator delete(void *block, size_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t) noexcept { operator delete(block); }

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
        const int64_t bytesBefore = liveBytes.load();
        requests(total / 10);
        const double early = peakKib();
        const uint64_t allocationsEarly = allocations.load();
        const uint64_t eventsEarly = sim.trace().recorded();
        requests(total - total / 10);
        const double end = peakKib();
        // Read before the counters below allocate.
        const double bytesPerEvent =
            static_cast<double>(liveBytes.load() - bytesBefore) / static_cast<double>(sim.trace().size());
        const double allocationsPerEvent = static_cast<double>(allocations.load() - allocationsEarly) /
                                           static_cast<double>(sim.trace().recorded() - eventsEarly);
        state.counters["bytes_per_event"] = bytesPerEvent;
        state.counters["allocations_per_event"] = allocationsPerEvent;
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
