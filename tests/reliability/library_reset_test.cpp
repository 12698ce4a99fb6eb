// The reset of the library's tables that every test program runs before each
// test: calls made after it see the library as just loaded, whatever earlier
// calls left in its tables.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "analog_input_6253a.h"
#include "controller.h"
#include "counter_6472.h"
#include "encoder_6535.h"
#include "kivo_analog.h"
#include "kivo_counter.h"
#include "kivo_encoder.h"
#include "kivo_motion.h"
#include "library_reset.h"
#include "motion_card_6546.h"
#include "port_trace.h"

namespace kivo::test {
namespace {

// What a run of calls showed: its port trace and the values it returned.
struct Seen {
    Steps ports;
    std::vector<int64_t> results;
};

struct ResetCase {
    const char *table;
    std::function<void(kivo::sim::Controller &)> insert;
    // Calls that depend on what the table holds, then fill it.
    std::function<void(std::vector<int64_t> &)> calls;
};

Seen runOnFreshController(const ResetCase &c) {
    kivo::sim::Controller sim;
    c.insert(sim);
    const KivoPlatform table = sim.platform();
    KivoSetPlatform(&table);
    Seen seen;
    c.calls(seen.results);
    KivoSetPlatform(nullptr);
    seen.ports = portTrace(sim);
    return seen;
}

class LibraryReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(LibraryReset, calls_after_the_reset_behave_as_on_a_fresh_start) {
    const Seen first = runOnFreshController(GetParam());
    const Seen again = runOnFreshController(GetParam());
    // The run left its mark in the table: without the reset it differs.
    EXPECT_TRUE(again.ports != first.ports || again.results != first.results);
    kivo::resetLibraryState();
    const Seen afterReset = runOnFreshController(GetParam());
    EXPECT_EQ(afterReset.ports, first.ports);
    EXPECT_EQ(afterReset.results, first.results);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LibraryReset,
    ::testing::Values(
        // The stop frame carries the next sequence number.
        ResetCase{"frame_sequence",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::MotionCard6546>(); },
                  [](std::vector<int64_t> &results) {
                      results.push_back(i6546_REGISTRATION(0, 1));
                      i6546_STOP_ALL(0);
                  }},
        // An unregistered card is refused without a port access.
        ResetCase{"motion_cards",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::MotionCard6546>(); },
                  [](std::vector<int64_t> &results) {
                      i6546_STOP_ALL(3);
                      results.push_back(i6546_REGISTRATION(3, 1));
                  }},
        ResetCase{"encoder_cards",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::Encoder6535>(); },
                  [](std::vector<int64_t> &results) {
                      results.push_back(i6535_GET_ENCODER32(0, 1));
                      results.push_back(i6535_REGISTRATION(0, 1));
                  }},
        // A conversion without a selection makes no port access.
        ResetCase{"analog_selection",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::AnalogInput6253A>(); },
                  [](std::vector<int64_t> &results) {
                      results.push_back(Get_AD_HValue());
                      Init_6253A(1);
                      Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
                  }},
        // The calibration words read at set-up scale the codes.
        ResetCase{"calibration_words",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::AnalogInput6253A>(); },
                  [](std::vector<int64_t> &results) {
                      results.push_back(static_cast<int64_t>(HEX_TO_FLOAT(1000, 1, 0) * 1e6f));
                      Init_6253A(1);
                  }},
        // The write-only XOR register is read back from the library's copy.
        ResetCase{"counter_registers",
                  [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::Counter6472>(); },
                  [](std::vector<int64_t> &results) {
                      uint16_t value = 0;
                      results.push_back(i6472_ReadXorRegister(1, &value));
                      results.push_back(value);
                      results.push_back(i6472_Set6472XorRegister(1, 0x5A));
                  }}),
    [](const ::testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.table); });

}  // namespace
}  // namespace kivo::test
