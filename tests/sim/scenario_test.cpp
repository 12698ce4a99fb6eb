// Scenario files: a world described in TOML reaches the library as the file
// says, in virtual time; a faulty file is refused whole with its line.
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "capi_fixture.h"
#include "temp_folder.h"

namespace {

using kivo::test::TempFolder;

// Each test writes TOML text through load, moves virtual time with advanceMs and reads signals
// back by name with get. All of them work on the member sim, so a test that replaces the simulator
// must assign the new one to that member. Loading again in one test reuses the same simulator,
// whose clock keeps its time.
class ScenarioTest : public kivo::test::CApiSimTest {
protected:
    // Writes the scenario text into the scratch folder and loads it.
    int load(const std::string &text, const std::string &name = "world.toml") {
        // Kept in a member because the refusal test compares the start of each error with this
        // exact path.
        path = folder.path() + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(path) << text;
        return kivosim_load_scenario(sim, path.c_str());
    }
    double get(const char *name) {
        // NAN equals nothing, so if the read fails and leaves the value alone, the caller's
        // comparison fails as well.
        double value = NAN;
        EXPECT_EQ(kivosim_signal_get(sim, name, &value), 1) << name << ": " << kivosim_last_error(sim);
        return value;
    }
    // The cast drops fractions of a microsecond, and ms must not be negative, since a negative
    // double has no defined conversion to uint64_t.
    void advanceMs(double ms) { kivosim_advance_us(sim, static_cast<uint64_t>(ms * 1000)); }

    TempFolder folder{"scenario"};
    std::string path;
};

TEST_F(ScenarioTest, a_ramp_on_an_analog_input_is_what_the_library_converts_along_the_way) {
    ASSERT_EQ(load(R"(
module = "6253a"
[[change]]
signal = "ai.2"
ramp = { from = -5.0, to = 5.0 }
at_ms = 100
duration_ms = 1000
)"), 1) << kivosim_last_error(sim);
    // Scenario times count from the load, so the moment of loading is subtracted from the clock
    // below.
    const double loadedMs = kivosim_now_us(sim) / 1000.0;
    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 2, 0, 0);
    // The ramp's value at the time of a conversion (it changes 10 mV a millisecond).
    const auto ramp = [&] {
        // The 100 is the scenario's at_ms. The clock is read anew on each call, so time spent
        // inside library calls is counted too.
        const double ms = kivosim_now_us(sim) / 1000.0 - loadedMs - 100;
        return ms < 0 ? 0.0 : ms > 1000 ? 5.0 : -5.0 + 10.0 * ms / 1000.0;
    };
    // Four converter codes of 10 V / 32768 make about 0.0012 V. The added 0.01 V is one
    // millisecond of ramp, for time that passes between the conversion and the reading of the
    // clock.
    const double tolerance = 4 * 10.0 / 32768.0 + 0.01;
    EXPECT_NEAR(Get_AD_FValue(0), ramp(), tolerance);  // before the ramp: the input as it was
    advanceMs(100);
    EXPECT_NEAR(Get_AD_FValue(0), ramp(), tolerance);
    // About 500 ms into the ramp the input is near -5 + 10 * 0.5 = 0 V.
    advanceMs(500);
    EXPECT_NEAR(Get_AD_FValue(0), ramp(), tolerance);
    advanceMs(1000);                                   // past the end: held at the end value
    EXPECT_NEAR(Get_AD_FValue(0), 5.0, tolerance);
    advanceMs(10000);
    // This reads the signal itself and not a conversion of it, so the end value must match
    // exactly.
    EXPECT_EQ(get("ai.2"), 5.0);
}

TEST_F(ScenarioTest, start_values_timed_steps_and_waves_follow_virtual_time) {
    ASSERT_EQ(load(R"(
module = "6253A"
step_us = 50
[start]
"ai.0" = 1.5
"ai.7.ma" = 10
[[change]]
signal = "ai.0"
at_ms = 20
value = -2.25
[[change]]
signal = "ai.1"
sine = { amplitude = 2.0, offset = 1.0, frequency_hz = 10 }
[[change]]
signal = "ai.3"
square = { low = 0.0, high = 5.0, frequency_hz = 100, duty = 0.25 }
duration_ms = 100
)"), 1) << kivosim_last_error(sim);
    // No time has been advanced since the load: the start values and the waves' first values are
    // already in place, while the step of ai.0 waits for 20 ms.
    EXPECT_EQ(get("ai.0"), 1.5);
    EXPECT_NEAR(get("ai.7.ma"), 10.0, 1e-9);
    EXPECT_NEAR(get("ai.1"), 1.0, 1e-9);
    EXPECT_EQ(get("ai.3"), 5.0);  // the high quarter of the period first
    advanceMs(25);                // quarter period of the sine; 2.5 periods of the square
    EXPECT_EQ(get("ai.0"), -2.25);
    // The sine has a period of 100 ms, so at 25 ms it is at its peak, 1 + 2 = 3.
    EXPECT_NEAR(get("ai.1"), 3.0, 1e-6);
    EXPECT_EQ(get("ai.3"), 0.0);
    advanceMs(51);                // 76 ms: the sine at 3/4 period; the square high again
    // The trough is at 75 ms. At 76 ms the sine gives about -0.996, hence the wider tolerance.
    EXPECT_NEAR(get("ai.1"), -1.0, 0.01);
    // 76 ms is 6 ms into the square's 10 ms period, past the 2.5 ms high part.
    EXPECT_EQ(get("ai.3"), 0.0);
    // In doubles the sum is just under 4.1, so advanceMs truncates it to 4099 us. The clock then
    // stands just past 80 ms, well inside the high part that lasts until 82.5 ms.
    advanceMs(-76 + 80.1);        // 80.1 ms: in the high part of the ninth period
    EXPECT_EQ(get("ai.3"), 5.0);
}

TEST_F(ScenarioTest, a_frequency_step_and_a_level_reached_by_another_signal) {
    ASSERT_EQ(load(R"(
module = "6472"
[[change]]
signal = "cnt.2.hz"
at_ms = 100
value = 1000
)"), 1) << kivosim_last_error(sim);
    advanceMs(99);
    EXPECT_EQ(get("cnt.2.hz"), 0.0);
    advanceMs(2);
    EXPECT_EQ(get("cnt.2.hz"), 1000.0);

    // The second scenario puts another module into the same simulator.
    ASSERT_EQ(load(R"(
module = "6535"
[start]
"enc.1.speed" = 1000
[[change]]
signal = "enc.1.index"
value = 1
when = { signal = "enc.1.position", above = 500 }
)"), 1) << kivosim_last_error(sim);
    // At 1000 counts a second the position gains one count a millisecond: about 499 here, not yet
    // above 500, and about 501 after the next advance.
    advanceMs(499);
    EXPECT_EQ(get("enc.1.index"), 0.0);
    advanceMs(2);
    EXPECT_EQ(get("enc.1.index"), 1.0);
}

TEST_F(ScenarioTest, a_limit_switch_closes_when_the_axis_reaches_its_position) {
    ASSERT_EQ(load(R"(
module = "6546"
[[change]]
signal = "motion.x.limit_plus"
value = true
when = { signal = "motion.x.position", above = 300 }
)"), 1) << kivosim_last_error(sim);
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    i6546_CSP_MOVE(0, 0, 1, 10);  // X in the plus direction, 10 pulses a tick, for ever
    advanceMs(100);
    // The TOML value true reads back as 1.0.
    EXPECT_EQ(get("motion.x.limit_plus"), 1.0);
    const double stopped = get("motion.x.position");
    EXPECT_GE(stopped, 300);
    // 30 pulses past the threshold are three ticks of 10 pulses.
    EXPECT_LE(stopped, 330);  // the limit stopped the move within a few ticks
    advanceMs(100);
    EXPECT_EQ(get("motion.x.position"), stopped);
}

TEST_F(ScenarioTest, the_state_file_named_by_a_scenario_keeps_the_eeprom_across_runs) {
    const std::string text = "state = \"board.state\"\n";
    ASSERT_EQ(load(text), 1) << kivosim_last_error(sim);
    ASSERT_EQ(WriteEEP(2, 9, 0x77), 1);
    // The library is detached first, so that it cannot call into a simulator that is already
    // destroyed.
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);

    sim = kivosim_create();
    KivoPlatform table;
    kivosim_get_platform(sim, &table);
    KivoSetPlatform(&table);
    // The EEPROM byte can only come from the state file now, since this simulator is new.
    ASSERT_EQ(load(text), 1) << kivosim_last_error(sim);
    EXPECT_EQ(ReadEEP(2, 9), 0x77);
}

// The error is compared as a prefix, so a case may give only the beginning of the message, as the
// one with the parser's own reason does.
struct BadFile {
    const char *text;
    const char *error;  // after "FILE:"
};

TEST_F(ScenarioTest, a_faulty_file_is_refused_whole_with_its_line_and_nothing_changes) {
    const BadFile cases[] = {
        {"module = \"6253a\"\n[start]\n\"ai.3\" = 12.5\n", "3: ai.3: 12.5 is outside -10..10 V"},
        {"module = \"6253a\"\n[start]\n\"ai.9\" = 1\n", "3: no signal named 'ai.9' (slot: 6253A)"},
        {"module = \"9999\"\n", "1: no module named '9999' (known: empty, digital, 6253a, 6361, 6472, 6535, 6546)"},
        {"module = \"6253a\"\n\n[[change]]\nsignal = \"ai.0\"\nvalue = 1\nramp = { from = 0, to = 1 }\n",
         "3: change: give one of value, ramp, sine and square"},
        {"module = \"6253a\"\n[[change]]\nsignal = \"ai.0\"\nramp = { from = 0, to = 1 }\n",
         "4: ramp: duration_ms is missing or 0"},
        {"module = \"6253a\"\n[[change]]\nsignal = \"ai.0\"\nsine = { amplitude = 8, offset = 4, frequency_hz = 1 }\n",
         "4: ai.0: 12 is outside -10..10 V"},
        {"module = \"digital\"\n[[change]]\nsignal = \"do.1\"\nvalue = 1\n", "3: do.1 is read only"},
        {"module = \"digital\"\n[[change]]\nsignal = \"di.1\"\nsquare = { low = 0, high = 1, frequency_hz = 1 }\n",
         "2: di.1: a wave needs a signal of type float"},
        {"clock = \"fast\"\n", "1: clock: 'fast' is neither virtual nor real"},
        {"modul = \"6253a\"\n", "1: unknown key 'modul' (known: module, state, clock, speed, step_us, start, change)"},
        {"[start]\n\"ai.0\" = \n", "2: "},  // not TOML: the parser's reason
        {"module = \"6535\"\n[[change]]\nsignal = \"enc.1.index\"\nvalue = 1\nwhen = { signal = \"enc.1.position\" }\n",
         "5: when: give one of above and below"},
        {"module = \"6253a\"\n[[change]]\nsignal = \"ai.0\"\nvalue = 1\nat_ms = -5\n",
         "5: at_ms: -5 is outside 0..1000000000000 ms"},
        {"module = \"6535\"\n[[change]]\nsignal = \"enc.1.index\"\nvalue = 1\n"
         "when = { signal = \"enc.1.position\", abov = 10 }\n",
         "5: when: unknown key 'abov' (known: signal, above, below)"},
        {"module = \"6253a\"\n[[change]]\nsignal = \"ai.0\"\nsquare = { low = 0, high = 1, frequency_hz = 1, "
         "duty = 1.5 }\n",
         "4: duty: 1.5 is outside 0..1"},
    };
    ASSERT_EQ(kivosim_insert_digital(sim), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "di.4", 1), 1);
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(c.text), 0);
        const std::string error = kivosim_last_error(sim);
        EXPECT_EQ(error.rfind(path + ":" + c.error, 0), 0u) << error;
        EXPECT_STREQ(kivosim_module_name(sim), "digital");
        EXPECT_EQ(get("di.4"), 1.0);
    }
    EXPECT_EQ(kivosim_load_scenario(sim, (folder.path() + "/missing.toml").c_str()), 0);
    EXPECT_NE(std::string(kivosim_last_error(sim)).find("missing.toml"), std::string::npos);
}

TEST_F(ScenarioTest, a_damaged_state_file_refuses_the_scenario_before_the_slot_changes) {
    // Four bytes are too few for a state file. It lies in the scratch folder while the scenario
    // gives a bare name, so the name is looked up beside the scenario file.
    kivo::test::writeBytes(folder.path() + "/board.state", {'K', 'I', 'V', 'O'});
    ASSERT_EQ(kivosim_insert_digital(sim), 1);
    EXPECT_EQ(load("module = \"6253a\"\nstate = \"board.state\"\n[start]\n\"ai.0\" = 1\n"), 0);
    EXPECT_NE(std::string(kivosim_last_error(sim)).find("board.state"), std::string::npos);
    // The scenario asks for 6253a, so a slot still holding digital shows that the state file was
    // checked before the module was changed.
    EXPECT_STREQ(kivosim_module_name(sim), "digital");
}

// A state file that cannot be taken (its folder is not there) refuses the
// scenario after its module went in: the module that was there comes back,
// as it was.
TEST_F(ScenarioTest, a_state_file_that_cannot_be_taken_leaves_the_module_that_was_there) {
    ASSERT_EQ(kivosim_insert_module(sim, "6253a", 0), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "ai.3", 4.2), 1);
    EXPECT_EQ(load("module = \"6546\"\nstate = \"/nonexistent/x.state\"\n"), 0);
    EXPECT_NE(std::string(kivosim_last_error(sim)).find("/nonexistent/x.state"), std::string::npos)
        << kivosim_last_error(sim);
    EXPECT_STREQ(kivosim_module_name(sim), "6253A");
    EXPECT_EQ(get("ai.3"), 4.2);  // the same module, not a fresh one
}

// What is not a regular file is refused before any read, as a state file is:
// a named pipe would wait for a writer for ever, a folder or a device reads as
// an empty scenario. (POSIX named pipes and devices: not on Windows.)
#ifndef _WIN32
TEST_F(ScenarioTest, a_pipe_a_folder_or_a_device_is_refused_as_no_regular_file) {
    const std::string pipe = folder.path() + "/pipe.toml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string kind;
    };
    const Case cases[] = {{pipe, "a named pipe"}, {folder.path(), "a folder"}, {"/dev/zero", "a device"}};
    ASSERT_EQ(kivosim_insert_digital(sim), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto loading = std::async(std::launch::async, [&] { return kivosim_load_scenario(sim, c.path.c_str()); });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits on the file";
            // A writer that comes and goes lets a waiting reader go on.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(loading.get(), 0);
        EXPECT_EQ(std::string(kivosim_last_error(sim)), c.path + ": not a regular file: " + c.kind);
        EXPECT_STREQ(kivosim_module_name(sim), "digital");
    }
}
#endif

}  // namespace
