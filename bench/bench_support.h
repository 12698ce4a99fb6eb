// Platforms, floors and workload sizes shared by the benchmark programs.
//
// Every goal is a ratio of two workloads measured side by side: runPair times
// them in alternating turns within one benchmark, so that a machine that slows
// down or speeds up meanwhile slows both alike, and reports the median of the
// turns' ratios; bench/run repeats that and takes the median again.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "controller.h"
#include "kivo_platform.h"
#include "kivo_protocol.h"
#include "module.h"

namespace kivo::bench {

inline constexpr uint32_t kSlotBase = 0xBCA00000u;
inline constexpr uint32_t kSlotWindow = 64;

// A short run (KIVO_BENCH_SHORT set, as bench/run --short does): the same code
// on smaller workloads, so CI keeps every benchmark building and running.
bool shortRun();
inline uint64_t sized(uint64_t full, uint64_t brief) { return shortRun() ? brief : full; }

inline double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    return values[middle];
}

// Runs `first` and `second` in turns, `rounds` times per benchmark iteration,
// the order swapped every round, each turn timed on the steady clock. Counters:
// "ratio", the median of first / second over the rounds, and the medians of
// the turns ("first_ns", "second_ns"). A turn should last well above a
// microsecond, so that reading the clock is lost in it.
//
// runPairPer divides each turn's time by the units of work it did (requests,
// say), which `firstUnits` and `secondUnits` count right after their turn:
// the ratio is then one of costs per unit, and the "_ns" counters are per unit.
template <typename First, typename FirstUnits, typename Second, typename SecondUnits>
void runPairPer(benchmark::State &state, First first, FirstUnits firstUnits, Second second,
                SecondUnits secondUnits, int rounds) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    std::vector<double> firstNs;
    std::vector<double> secondNs;
    auto timed = [](auto &work, auto &units) {
        const auto start = Clock::now();
        work();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        return ns / units();
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double a = 0;
            double b = 0;
            if (round % 2 == 0) {
                a = timed(first, firstUnits);
                b = timed(second, secondUnits);
            } else {
                b = timed(second, secondUnits);
                a = timed(first, firstUnits);
            }
            firstNs.push_back(a);
            secondNs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    state.counters["ratio"] = medianOf(ratios);
    state.counters["first_ns"] = medianOf(firstNs);
    state.counters["second_ns"] = medianOf(secondNs);
}

// runPair: each turn is one unit.
template <typename First, typename Second>
void runPair(benchmark::State &state, First first, Second second, int rounds) {
    auto one = [] { return 1.0; };
    runPairPer(state, first, one, second, one, rounds);
}

// The smallest platform layer that still does a platform layer's work: it checks
// and decodes the record, answers port reads of the slot window from a table
// of fixed bytes, and takes every write at once (writes do not change what
// reads give). Board records are accepted, cell-form requests refused. It
// sleeps by counting and its tick counter is that count: nothing waits.
class FixedPorts {
public:
    FixedPorts() = default;
    FixedPorts(const FixedPorts &) = delete;
    FixedPorts &operator=(const FixedPorts &) = delete;
    ~FixedPorts();

    // The table of this platform; with a debug sink, debug lines are taken and dropped.
    KivoPlatform platform(bool debugSink = false);
    // Makes that table the library's platform until the object goes.
    void install(bool debugSink = false);
    // The table installed last.
    const KivoPlatform &table() const { return table_; }

    uint8_t ports[kSlotWindow] = {};  // what a read of each offset of slot 1 gives
    uint64_t requests = 0;            // requests taken, of either form
    uint64_t debugLines = 0;
    uint32_t sleptMs = 0;

private:
    KivoPlatform table_{};
    bool installed_ = false;
};

// A module that answers every read of an offset with a fixed byte and takes
// every write without effect: a card that is always ready, whatever it is sent.
// Counts its port accesses.
class FixedModule : public sim::Module {
public:
    explicit FixedModule(uint8_t identification = 0) { ports[0] = identification; }

    uint8_t read(uint32_t offset) override {
        ++accesses;
        return offset < kSlotWindow ? ports[offset] : 0xFF;
    }
    void write(uint32_t, uint8_t) override { ++accesses; }
    const char *name() const override { return "fixed"; }

    uint8_t ports[kSlotWindow] = {};
    uint64_t accesses = 0;
};

// How a benchmark sets up the simulated controller as its platform.
struct SimulatedAs {
    bool debugOutput = false;     // keep the debug entry: the library formats its lines
    bool trace = true;
    size_t traceCapacity = 1024;  // short enough to stay in the cache, as in a test
};

// The simulated controller as a benchmark's platform: by default with the trace
// on and its ring kept short, and without the debug entry, so the library
// formats no line.
class Simulated {
public:
    explicit Simulated(SimulatedAs as = {});
    Simulated(const Simulated &) = delete;
    Simulated &operator=(const Simulated &) = delete;
    ~Simulated();

    // Makes this the library's platform until the object goes.
    void install();

    sim::Controller sim;
    KivoPlatform table{};

private:
    bool installed_ = false;
};

}  // namespace kivo::bench
