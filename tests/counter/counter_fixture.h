// Fixtures of the counter module tests: a scripted 6472 for exact port traces,
// and the module model for what a user sees.
#pragma once

#include <gtest/gtest.h>

#include "counter/counter_state.h"
#include "counter_6472.h"
#include "kivo_counter.h"
#include "sim_fixture.h"

namespace kivo::test {

// Data port, counter and latch command of each channel's counter, as the
// module is wired: 0, 1 on A; 2, 3 on B; 4, 5 on C; 6 on A 2, 7 on B 2.
struct ChannelWiring {
    uint32_t port;
    uint8_t readSelect;
    uint8_t latch;
};
inline constexpr ChannelWiring kWiring[8] = {
    {32, 0x1F, 0x00}, {32, 0x5F, 0x40}, {40, 0x1F, 0x00}, {40, 0x5F, 0x40},
    {48, 0x1F, 0x00}, {48, 0x5F, 0x40}, {32, 0x9F, 0x80}, {40, 0x9F, 0x80},
};

// The nine port accesses of one counter reading of a channel.
inline Steps counterRead(int channel) {
    const ChannelWiring &w = kWiring[channel];
    return {W(2, 0xEF), W(w.port, w.latch), W(2, 0xFF), W(2, w.readSelect), R(w.port),
            W(2, 0xFF), W(2, w.readSelect), R(w.port), W(2, 0xFF)};
}

// A scripted counter module in slot 1, initialised, with an empty trace.
class CounterUnit : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        module = &script(0x61);
        ASSERT_EQ(i6472_InitDriver(1), 0);
        clearTrace();
        module->clearAccesses();
    }
    // The next reading of a channel's counter gives value.
    void nextReading(int channel, uint16_t value) {
        module->queue(kWiring[channel].port,
                      {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
    }
    kivo::counter::CounterState &state() { return kivo::counter::counterState; }
    static int entry(int channel) { return kivo::counter::channelEntry(1, channel); }

    kivo::sim::ScriptedModule *module = nullptr;
};

// The module model in slot 1, initialised.
class CounterModel : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        model = &sim.insert<kivo::sim::Counter6472>();
        ASSERT_EQ(i6472_InitDriver(1), 0);
    }
    kivo::sim::Counter6472 *model = nullptr;
};

}  // namespace kivo::test
