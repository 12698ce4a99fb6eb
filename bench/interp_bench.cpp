// Interpolation cost per tick: a whole move of the line, circle and arc cores
// against a floor of the same arithmetic in a bare loop plus, per tick, the
// port requests of one 28-byte frame (two status reads and a write per byte)
// sent to the same platform object inline, as the library's handshake sends
// its requests (direct_requests.h: the record, a zeroed reply, the follow-up
// call when the table has one). Two platforms (argument platform): 0, the
// simulated controller without debug output, its trace on (a short ring), with
// a card that takes every byte at once; 1, a platform that does nothing
// (FixedPorts: fixed bytes, the card always ready). On either, each call of
// i6546_INTP_STOP runs the whole move.
//
// What the floor leaves out, so that it is in the ratio: the speed profile's
// few integer operations per tick, and per byte the library's port guard (one
// atomic exchange and a store around each write, so that a stop from another
// thread waits for at most one byte write), its checks for a stop and for the
// move's end, and its test for a debug entry at each status read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench_support.h"
#include "direct_requests.h"
#include "kivo_motion.h"

namespace {

using kivo::bench::FixedModule;
using kivo::bench::FixedPorts;
using kivo::bench::Simulated;

constexpr uint32_t kStatus = kivo::bench::kSlotBase + 2;  // ready bit 6
constexpr uint32_t kData = kivo::bench::kSlotBase + 2;
constexpr int kFrameBytes = 28;
constexpr int kRequestsPerTick = 3 * kFrameBytes;
constexpr uint32_t kSpeed = 100;  // constant speed, pulses per tick

enum Core : int64_t { kLine = 0, kCircle = 1, kArc = 2 };

void startMove(int64_t core) {
    switch (core) {
    case kLine: i6546_INTP_LINE02(0, 100000, 37000, kSpeed, 1); break;
    case kCircle: i6546_INTP_CIRCLE02(0, 20000, 0, 1, kSpeed, 1); break;
    default: i6546_INTP_ARC02(0, 20000, 0, 15000, 0, kSpeed, 1); break;
    }
}

void runMove(int64_t core) {
    startMove(core);
    while (i6546_INTP_STOP() != 0) {
    }
}

// One frame's requests, built by hand: its bytes carry the burst.
void sendFrame(const KivoPlatform &platform, int32_t x, int32_t y) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x),
                              static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y)};
    for (int i = 0; i < kFrameBytes; ++i) {
        benchmark::DoNotOptimize(kivo::bench::readDirect(platform, kStatus));
        benchmark::DoNotOptimize(kivo::bench::readDirect(platform, kStatus));
        kivo::bench::writeDirect(platform, kData, bytes[i & 3]);
    }
}

// The floor of `ticks` ticks: each tick's arithmetic, as the cores do it, and a frame.
void floorMove(int64_t core, const KivoPlatform *platform, uint32_t ticks) {
    if (core == kLine) {
        // The minor axis of a line tick: one multiply, one division.
        const uint32_t major = 100000;
        const uint32_t minor = 37000;
        uint32_t remainder = 0;
        for (uint32_t t = 0; t < ticks; ++t) {
            benchmark::DoNotOptimize(platform);
            const uint64_t product = uint64_t{kSpeed} * minor + remainder;
            const auto pulses = static_cast<int32_t>(product / major);
            remainder = static_cast<uint32_t>(product % major);
            sendFrame(*platform, static_cast<int32_t>(kSpeed), pulses);
        }
        return;
    }
    // A circle or arc tick: one division, one cosine, one sine.
    double radius = core == kCircle ? 20000.0 : 15000.0;
    benchmark::DoNotOptimize(radius);
    const double centreX = 20000.0;
    double angle = 3.141592653589793;
    double sentX = 0;
    double sentY = 0;
    for (uint32_t t = 0; t < ticks; ++t) {
        benchmark::DoNotOptimize(platform);
        angle += kSpeed / radius;
        const auto x = static_cast<int32_t>(radius * std::cos(angle) + centreX - sentX);
        const auto y = static_cast<int32_t>(radius * std::sin(angle) - sentY);
        sentX += x;
        sentY += y;
        sendFrame(*platform, x, y);
    }
}

enum Platform : int64_t { kSimulator = 0, kNothing = 1 };

void intpTick(benchmark::State &state) {
    const int64_t core = state.range(0);
    Simulated simulated;
    FixedPorts nothing;
    const KivoPlatform *platform = nullptr;
    uint64_t requests = 0;
    if (state.range(1) == kSimulator) {
        auto &card = simulated.sim.insert<FixedModule>(14);
        card.ports[2] = 0x40;  // ready, not busy
        simulated.install();
        platform = &simulated.table;
    } else {
        nothing.ports[0] = 14;
        nothing.ports[2] = 0x40;
        nothing.install();
        platform = &nothing.table();
    }
    i6546_REGISTRATION(0, 1);
    // The ticks of one move, counted in frames.
    const uint64_t before = simulated.sim.requests() + nothing.requests;
    runMove(core);
    requests = simulated.sim.requests() + nothing.requests - before;
    const auto ticks = static_cast<uint32_t>(requests / kRequestsPerTick);
    kivo::bench::runPair(
        state, [core] { runMove(core); }, [core, platform, ticks] { floorMove(core, platform, ticks); },
        static_cast<int>(kivo::bench::sized(30, 2)));
    state.counters["ticks"] = ticks;
}

BENCHMARK(intpTick)
    ->ArgNames({"core", "platform"})
    ->ArgsProduct({{kLine, kCircle, kArc}, {kSimulator, kNothing}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
