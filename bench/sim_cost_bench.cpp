// The simulated controller's cost per request against a platform that does
// nothing (FixedPorts: it decodes each record and answers reads from a table of
// fixed bytes), for three workloads an application's tests run: a counter scan,
// a circle and a block acquisition. Each turn runs the same workload on one of
// the two platforms, installed for that turn; its time is divided by the
// requests the platform took, so the library's own work per request is on both
// sides. The simulator is measured through the table its users get
// (kivosim_get_platform: Controller::platform), with its trace off
// (kivosim_trace_enable(0)) or on, its ring of the default capacity. Both
// tables have the same entries, so the library makes the same calls to both:
// it formats the same debug lines and makes the follow-up call after every
// request; the simulator records the lines in its trace when it is on, the
// platform that does nothing drops them. The trace is measured as a long run
// has it, its ring already full: filling it, once, takes its pages.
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

using kivo::bench::FixedPorts;
using kivo::sim::Controller;

enum Workload : int64_t { kCounterScan = 0, kCircle = 1, kBlockAcquisition = 2 };

constexpr int kScansPerTurn = 1000;
constexpr int kSamplesPerTurn = 4096;

// One platform of a pair: its table, and how many requests it has taken.
struct Side {
    KivoPlatform table{};
    uint64_t counted = 0;
    uint64_t (*requests)(void *) = nullptr;
    void *owner = nullptr;
    // Requests taken since the last call.
    double taken() {
        const uint64_t now = requests(owner);
        const uint64_t turn = now - counted;
        counted = now;
        return static_cast<double>(turn);
    }
};

// The workload's set-up on the platform installed now.
void setUp(int64_t workload) {
    switch (workload) {
    case kCounterScan:
        i6472_InitDriver(1);
        i6472_SetChannelMode(1, 0, 0x02);  // frequency, threshold pair 0
        break;
    case kCircle: i6546_REGISTRATION(0, 1); break;
    default: Init_6253A(1); break;
    }
}

// One turn of the workload, on the platform installed now.
void turn(int64_t workload, const KivoPlatform &table, std::vector<int32_t> &samples) {
    switch (workload) {
    case kCounterScan:
        // An application's scan loop: i6472_AutoScan, then 1 ms asleep.
        for (int ms = 0; ms < kScansPerTurn; ++ms) {
            i6472_AutoScan();
            table.sleep(table.context, 1);
        }
        break;
    case kCircle:
        i6546_INTP_CIRCLE02(0, 5000, 0, 1, 100, 0);
        while (i6546_INTP_STOP() != 0) {
        }
        i6546_WAIT_X(0);
        break;
    default:
        benchmark::DoNotOptimize(I6253A_AD_POLLING(1, 3, 0, kSamplesPerTurn, samples.data()));
        break;
    }
}

void simRequestCost(benchmark::State &state) {
    const int64_t workload = state.range(0);
    const bool trace = state.range(1) != 0;

    Controller sim;
    sim.trace().setEnabled(trace);
    switch (workload) {
    case kCounterScan: sim.insert<kivo::sim::Counter6472>().setFrequency(0, 10000.0); break;
    case kCircle: sim.insert<kivo::sim::MotionCard6546>(); break;
    default: sim.insert<kivo::sim::AnalogInput6253A>().setVolts(3, 2.5); break;
    }
    FixedPorts nothing;
    nothing.ports[0] = workload == kCounterScan ? 0x61 : workload == kCircle ? 14 : 0;
    nothing.ports[2] = 0x40;  // motion card: ready, not moving
    nothing.ports[6] = 0x80;  // analog input: conversion ready

    Side simulated{sim.platform()};
    simulated.owner = &sim;
    simulated.requests = [](void *c) { return static_cast<Controller *>(c)->requests(); };
    Side bare{nothing.platform(true)};
    bare.owner = &nothing;
    bare.requests = [](void *c) { return static_cast<FixedPorts *>(c)->requests; };

    std::vector<int32_t> samples(kSamplesPerTurn);
    for (Side *side : {&simulated, &bare}) {
        KivoSetPlatform(&side->table);
        setUp(workload);
        // The trace as a long run has it: its ring full, each event taking
        // the place of the oldest.
        while (side == &simulated && trace && sim.trace().size() < sim.trace().capacity())
            turn(workload, side->table, samples);
        side->taken();
    }
    auto run = [&](Side &side) {
        return [&] {
            KivoSetPlatform(&side.table);
            turn(workload, side.table, samples);
        };
    };
    kivo::bench::runPairPer(
        state, run(simulated), [&] { return simulated.taken(); }, run(bare),
        [&] { return bare.taken(); }, static_cast<int>(kivo::bench::sized(20, 2)));
    KivoSetPlatform(nullptr);
}

BENCHMARK(simRequestCost)
    ->ArgNames({"workload", "trace"})
    ->ArgsProduct({{kCounterScan, kCircle, kBlockAcquisition}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
