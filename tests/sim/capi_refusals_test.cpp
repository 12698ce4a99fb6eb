// Every call of the simulator's C API that refuses says why, through
// kivosim_last_error, and a success after it leaves no stale reason.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivosim.h"

namespace {

// One row of the table: a call that must return 0, the module it needs in the slot, and the text
// it must leave behind.
struct Refusal {
    const char *name;
    const char *module;  // put into the slot first (kivosim_insert_module), or nullptr
    std::function<int(KivoSim *)> call;
    // A null pointer means the text is not fixed in the table; the test then works out what to
    // compare with.
    const char *reason;
};

// GoogleTest prints a failing parameter through this operator. It has to stand in the namespace of
// Refusal to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const Refusal &r) { return out << r.name; }

// The name of a row becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. Each call runs on a fresh simulator, so the rows do not depend on their
// order.
const std::vector<Refusal> kRefusals = {
    {"unknown_module", nullptr, [](KivoSim *s) { return kivosim_insert_module(s, "nosuch", 0); },
     "no module named 'nosuch'; known: empty, plain, digital, 6253a, 6361, 6472, 6535, 6546"},
    {"input_channel_outside", "6253a", [](KivoSim *s) { return kivosim_6253a_set_volts(s, 9, 1.0); },
     "channel 9 is outside 0..7"},
    {"encoder_call_on_a_6253a", "6253a", [](KivoSim *s) { return kivosim_encoder_set_position(s, 1, 5); },
     "this call is for the 6535; the slot holds the 6253A"},
    {"digital_call_on_an_empty_slot", "empty", [](KivoSim *s) { return kivosim_set_digital_inputs(s, 1); },
     "this call is for the digital module; the slot is empty"},
    {"encoder_axis_outside", "6535", [](KivoSim *s) { return kivosim_encoder_set_speed(s, 4, 10); },
     "axis 4 is outside 1..3"},
    {"counter_eeprom_address_outside", "6472",
     [](KivoSim *s) { return kivosim_counter_eeprom_preset(s, 64, 1); }, "EEPROM address 64 is outside 0..63"},
    {"negative_frequency", "6472", [](KivoSim *s) { return kivosim_counter_set_frequency(s, 2, -1.0); },
     "a pulse source's frequency is 0 Hz or more (and finite)"},
    {"calibration_without_an_analog_module", "6546",
     [](KivoSim *s) { return kivosim_analog_set_calibration(s, 0, 1); },
     "this call is for an analog module (6253A or 6361), and the slot holds neither"},
    {"motion_axis_unknown", "6546", [](KivoSim *s) { return kivosim_motion_set_inputs(s, 7, 0); },
     "axis 7 is neither KIVOSIM_AXIS_X nor KIVOSIM_AXIS_Y"},
    {"board_eeprom_block_outside", nullptr,
     [](KivoSim *s) {
         uint8_t value;
         return kivosim_eeprom_byte(s, 99, 0, &value);
     },
     "EEPROM block 99 is outside 0..7"},
    {"trace_event_past_the_end", nullptr,
     [](KivoSim *s) {
         KivoSimEvent event;
         return kivosim_trace_event(s, 5, &event);
     },
     "event 5 is past the trace's 0 events"},
    {"waveform_never_recorded", nullptr, [](KivoSim *s) { return kivosim_write_vcd(s, "unused.vcd"); },
     "no lines recorded: kivosim_record_lines turns the recording on"},
    {"missing_state_file_name", nullptr, [](KivoSim *s) { return kivosim_set_state_file(s, ""); }, nullptr},
    {"signal_past_the_list", "6253a",
     [](KivoSim *s) {
         // The list counts from 0, so the count itself is the first index past the end. Asking for
         // it at run time keeps the row right when the module gains signals.
         double value;
         return kivosim_signal_get_at(s, kivosim_signal_count(s), &value);
     },
     nullptr},
};

// The simulator is created and destroyed around each row, so no reason left by one row can be
// taken for that of another.
class CApiRefusal : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override { sim = kivosim_create(); }
    void TearDown() override { kivosim_destroy(sim); }
    KivoSim *sim = nullptr;
};

TEST_P(CApiRefusal, gives_its_reason_and_a_later_success_clears_it) {
    const Refusal &r = GetParam();
    // Rows without a module run on the simulator as it was created. The insertion must succeed, or
    // the refusal below could have another cause than the one tested.
    if (r.module != nullptr) {
        ASSERT_EQ(kivosim_insert_module(sim, r.module, 0), 1) << kivosim_last_error(sim);
    }
    EXPECT_EQ(r.call(sim), 0);
    // This row is picked by its name, since its text holds a number known only at run time. With
    // 20 signals it would read "signal 20 is past the 20 signals". Renaming the row sends it to
    // the last branch.
    if (std::string(r.name) == "signal_past_the_list") {
        const std::string count = std::to_string(kivosim_signal_count(sim));
        EXPECT_EQ(std::string(kivosim_last_error(sim)), "signal " + count + " is past the " + count + " signals");
    } else if (r.reason != nullptr) {
        EXPECT_EQ(std::string(kivosim_last_error(sim)), r.reason);
    } else {
        // The state file's own reason, the same text as kivosim_state_error.
        EXPECT_NE(std::string(kivosim_last_error(sim)), "");
        // The rows left over have no fixed text, so two sources are compared instead. The check
        // for a non-empty text before it keeps two empty reasons from passing as equal.
        EXPECT_EQ(std::string(kivosim_last_error(sim)), kivosim_state_error(sim));
    }
    uint8_t value = 0;
    // Block 0, address 0 is within range, so this call succeeds on any row's simulator, whatever
    // the slot holds. That makes it fit to show that success empties the reason.
    ASSERT_EQ(kivosim_eeprom_byte(sim, 0, 0, &value), 1);
    EXPECT_STREQ(kivosim_last_error(sim), "");
}

// Gives each row a test of its own, named after the row, so that one failing refusal does not hide
// the others.
INSTANTIATE_TEST_SUITE_P(EveryKind, CApiRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// With no simulator there is nowhere to keep a reason, so the text is a fixed one.
TEST(CApiRefusal, a_null_handle_is_named) { EXPECT_STREQ(kivosim_last_error(nullptr), "no simulator"); }

// A signal read by its place in the list is the one read by its name.
TEST(SignalByPlace, reads_what_its_name_reads) {
    KivoSim *sim = kivosim_create();
    ASSERT_EQ(kivosim_insert_module(sim, "6253a", 0), 1);
    // A value other than zero in one signal, so that a mix-up of places can show in the
    // comparison.
    ASSERT_EQ(kivosim_signal_set(sim, "ai.3", 2.5), 1);
    for (size_t i = 0; i < kivosim_signal_count(sim); ++i) {
        KivoSimSignal signal;
        ASSERT_EQ(kivosim_signal_at(sim, i, &signal), 1);
        double byName = 0, byPlace = 0;
        const int named = kivosim_signal_get(sim, signal.name, &byName);
        // Some signals may refuse to be read. Both ways must then refuse alike, so the results of
        // the calls are compared before the values.
        ASSERT_EQ(kivosim_signal_get_at(sim, i, &byPlace), named) << signal.name;
        if (named) {
            EXPECT_EQ(byPlace, byName) << signal.name;
        }
    }
    kivosim_destroy(sim);
}

}  // namespace
