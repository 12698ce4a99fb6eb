// Speed of the simulated controller: virtual time simulated per time run (bench/run
// divides by the CPU time, which on a shared machine leaves out the others'
// load), for workloads an application's tests run, with the debug lines the
// library sends. The goals are for long runs, which switch the trace off
// (argument trace:0); the trace on at its default capacity, as the simulator
// is created, is reported beside them (trace:1).
#include <benchmark/benchmark.h>

#include <vector>

#include "analog_input_6253a.h"
#include "bench_support.h"
#include "controller.h"
#include "counter_6472.h"
#include "kivo_analog.h"
#include "kivo_board.h"
#include "kivo_counter.h"
#include "kivo_motion.h"
#include "motion_card_6546.h"

namespace {

// The simulator as created, its trace on or off, installed as the library's platform.
struct SimPlatform : kivo::bench::Simulated {
    explicit SimPlatform(bool trace)
        : Simulated({true, trace, kivo::sim::Trace::kDefaultCapacity}) {
        install();
    }
};

// Virtual time per iteration, in ns like the times bench/run divides it by.
void reportVirtual(benchmark::State &state, uint64_t virtualUs) {
    state.counters["virtual_ns"] =
        benchmark::Counter(static_cast<double>(virtualUs) * 1000.0, benchmark::Counter::kAvgIterations);
}

// I6253A_AD_POLLING of 32766 samples of a 2.5 V input on the +-10 V range.
void simBlockAcquisition(benchmark::State &state) {
    SimPlatform platform(state.range(0) != 0);
    auto &input = platform.sim.insert<kivo::sim::AnalogInput6253A>();
    input.setVolts(3, 2.5);
    Init_6253A(1);
    std::vector<int32_t> buffer(32766);
    const uint64_t start = platform.sim.nowUs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(I6253A_AD_POLLING(1, 3, 0, 32766, buffer.data()));
    }
    reportVirtual(state, platform.sim.nowUs() - start);
}

// One virtual second of an application's scan loop: i6472_AutoScan, then a
// sleep of 1 ms, with channel 0 measuring a pulse source of `hz`.
struct CounterScan {
    CounterScan(bool trace, double hz) : platform(trace) {
        auto &counter = platform.sim.insert<kivo::sim::Counter6472>();
        counter.setFrequency(0, hz);
        i6472_InitDriver(1);
        i6472_SetChannelMode(1, 0, 0x02);  // frequency, threshold pair 0
    }
    void runOneSecond() {
        for (int ms = 0; ms < 1000; ++ms) {
            i6472_AutoScan();
            platform.sim.sleep(1);
        }
    }
    SimPlatform platform;
};

void simCounterScan(benchmark::State &state) {
    CounterScan scan(state.range(0) != 0, 10000.0);
    const uint64_t start = scan.platform.sim.nowUs();
    for (auto _ : state) scan.runOneSecond();
    reportVirtual(state, scan.platform.sim.nowUs() - start);
    float hz = 0;
    i6472_ReadFreq(1, 0, &hz);
    state.counters["measured_hz"] = hz;  // the workload measures what the source makes
}

// The same scan loop with a slow and a fast source on channel 0, in turns of
// one virtual second each: the same requests, and a model that advances by
// arithmetic, so the cost must not grow with the frequency.
void simPulseSource(benchmark::State &state) {
    CounterScan scan(false, 1.0);
    auto &counter = *dynamic_cast<kivo::sim::Counter6472 *>(scan.platform.sim.module());
    kivo::bench::runPair(
        state,
        [&] {
            counter.setFrequency(0, 1000000.0);
            scan.runOneSecond();
        },
        [&] {
            counter.setFrequency(0, 1.0);
            scan.runOneSecond();
        },
        static_cast<int>(kivo::bench::sized(100, 4)));
}

// A full circle of radius 20000 pulses at the card's speeds (trapezoid up to
// 100 pulses a tick), driven as an application drives it: i6546_INTP_STOP
// again and again until the move is out; the card takes one burst per
// millisecond and the handshake sleeps while its queue is full.
void simCircle(benchmark::State &state) {
    SimPlatform platform(state.range(0) != 0);
    auto &card = platform.sim.insert<kivo::sim::MotionCard6546>();
    i6546_REGISTRATION(0, 1);
    const uint64_t start = platform.sim.nowUs();
    for (auto _ : state) {
        i6546_INTP_CIRCLE02(0, 20000, 0, 1, 100, 0);
        while (i6546_INTP_STOP() != 0) {
        }
        i6546_WAIT_X(0);  // until the card has run the last burst
    }
    reportVirtual(state, platform.sim.nowUs() - start);
    benchmark::DoNotOptimize(card);
}

BENCHMARK(simCircle)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(simCounterScan)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(simPulseSource)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(simBlockAcquisition)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
