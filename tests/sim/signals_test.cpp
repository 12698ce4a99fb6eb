// The signal table: what a user sets on the simulated hardware reaches the
// library, what the hardware drives reads back, and refusals name the signal.
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "capi_fixture.h"
#include "signals.h"

namespace {

using kivo::test::CApiSimTest;

using SignalsTest = CApiSimTest;

// The voltage is set before the library initialises the module, so the test also shows that
// initialising leaves the applied input alone.
TEST_F(SignalsTest, a_voltage_set_on_an_analog_input_is_what_the_library_converts) {
    ASSERT_EQ(kivosim_insert_6253a(sim), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "ai.3", 4.2), 1) << kivosim_last_error(sim);
    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 3, 0, 0);
    // Within the calibrated accuracy of the 10 V range (a code is 10 V / 32768).
    EXPECT_NEAR(Get_AD_FValue(0), 4.2, 4 * 10.0 / 32768.0);
}

TEST_F(SignalsTest, digital_inputs_set_by_name_read_as_active_and_outputs_read_back) {
    ASSERT_EQ(kivosim_insert_digital(sim), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "di.5", 1), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "di.31", 1), 1);
    // Input n is bit n of the word. The constants are unsigned because bit 31 does not fit a
    // signed int.
    EXPECT_EQ(DI_32(1), (1u << 5) | (1u << 31));
    DO_32(1, 1u << 7);
    // Starts at a value no digital signal can have, so a read that stores nothing is not taken for
    // a 0 or a 1.
    double value = -1;
    ASSERT_EQ(kivosim_signal_get(sim, "do.7", &value), 1);
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(kivosim_signal_get(sim, "do.6", &value), 1);
    EXPECT_EQ(value, 0.0);
}

// No module is inserted: the EEPROM belongs to the board and is there with an empty slot. The byte
// is checked in both directions, set by name and read by the library, then written by the library
// and read by name.
TEST_F(SignalsTest, a_board_eeprom_byte_set_by_name_is_what_the_library_reads) {
    ASSERT_EQ(kivosim_signal_set(sim, "board.eeprom.3.200", 0x5A), 1);
    EXPECT_EQ(ReadEEP(3, 200), 0x5A);
    WriteEEP(7, 255, 0x11);
    double value = 0;
    ASSERT_EQ(kivosim_signal_get(sim, "board.eeprom.7.255", &value), 1);
    EXPECT_EQ(value, 0x11);
}

TEST_F(SignalsTest, the_list_holds_the_board_and_only_the_module_in_the_slot) {
    // Builds the list anew on each call, because inserting a module changes it. The space after
    // each name ends it, so a search for "ai.0 " does not match a longer name such as "ai.0.code".
    const auto names = [this] {
        std::string all;
        KivoSimSignal s;
        for (size_t i = 0; kivosim_signal_at(sim, i, &s); ++i) all += std::string(s.name) + " ";
        return all;
    };
    EXPECT_NE(names().find("clock.us "), std::string::npos);
    EXPECT_NE(names().find("board.eeprom.0.0 "), std::string::npos);
    EXPECT_EQ(names().find("ai.0 "), std::string::npos);
    ASSERT_EQ(kivosim_insert_6253a(sim), 1);
    EXPECT_NE(names().find("ai.7 "), std::string::npos);
    EXPECT_EQ(names().find("ai.8 "), std::string::npos);
    EXPECT_EQ(names().find("di.0 "), std::string::npos);
    // Inserting the encoder replaces the analog module, so the ai signals must disappear from the
    // list.
    ASSERT_EQ(kivosim_insert_encoder(sim), 1);
    EXPECT_EQ(names().find("ai.0 "), std::string::npos);
    EXPECT_NE(names().find("enc.1.position "), std::string::npos);
    EXPECT_EQ(names().find("enc.0.position "), std::string::npos);  // axes count from 1

    KivoSimSignal s;
    // The search ends at the wanted name or, when kivosim_signal_at returns 0, at the end of the
    // list.
    size_t index = 0;
    while (kivosim_signal_at(sim, index, &s) && std::string(s.name) != "enc.2.speed") ++index;
    // Guards the checks below: had the name not been found, index would equal the count and s
    // would not describe enc.2.speed.
    ASSERT_LT(index, kivosim_signal_count(sim));
    EXPECT_STREQ(s.type, "int");
    EXPECT_STREQ(s.unit, "counts/s");
    EXPECT_EQ(s.read_only, 0);
    EXPECT_NE(std::string(s.description).find("axis 2"), std::string::npos);
    // Valid indexes end at count - 1, so the count itself is the first one refused.
    EXPECT_EQ(kivosim_signal_at(sim, kivosim_signal_count(sim), &s), 0);
}

// One refused write: the module to insert first, the signal and value to try, and the complete
// message expected, compared as a whole and not as a prefix.
struct Refusal {
    int (*insert)(KivoSim *);
    const char *name;
    double value;
    const char *message;
};

// These wrappers give every module the same one-argument form, so that the tables below can hold
// them as plain function pointers.
int insertAnalogInput(KivoSim *sim) { return kivosim_insert_6253a(sim); }
int insertDigital(KivoSim *sim) { return kivosim_insert_digital(sim); }
int insertEncoder(KivoSim *sim) { return kivosim_insert_encoder(sim); }
int insertCounter(KivoSim *sim) { return kivosim_insert_counter(sim); }

TEST_F(SignalsTest, refusals_name_the_signal_and_its_range_and_change_nothing) {
    // The cases cover values outside the range, values of the wrong kind, names absent from the
    // slot and read-only signals. Setting a read-only signal is refused even when the value would
    // be in range, as with 0 for board.watchdog.os.armed.
    const Refusal cases[] = {
        {insertAnalogInput, "ai.3", 12.5, "ai.3: 12.5 is outside -10..10 V"},
        {insertAnalogInput, "ai.3", -10.001, "ai.3: -10.001 is outside -10..10 V"},
        {insertAnalogInput, "ai.3", NAN, "ai.3: not a number"},
        {insertAnalogInput, "ai.8", 1, "no signal named 'ai.8' (slot: 6253A)"},
        {insertAnalogInput, "di.0", 1, "no signal named 'di.0' (slot: 6253A)"},
        {insertDigital, "do.7", 1, "do.7 is read only"},
        {insertDigital, "di.5", 0.5, "di.5: 0.5 is not 0 or 1"},
        {insertEncoder, "enc.1.position", 1.5, "enc.1.position: 1.5 is not a whole number"},
        {insertEncoder, "enc.1.speed", 3e9, "enc.1.speed: 3000000000 is outside -2147483648..2147483647 counts/s"},
        {insertCounter, "cnt.2.hz", -1, "cnt.2.hz: -1 is outside 0..1000000 Hz"},
        {insertCounter, "board.eeprom.8.0", 1, "no signal named 'board.eeprom.8.0' (slot: 6472)"},
        {insertCounter, "board.eeprom.0.0", 256, "board.eeprom.0.0: 256 is outside 0..255"},
        {insertCounter, "clock.us", 0, "clock.us is read only"},
        {insertCounter, "cnt.xor", 1, "cnt.xor is read only"},
        {insertAnalogInput, "ai.4.code", 1, "ai.4.code is read only"},
        {insertDigital, "board.watchdog.board.armed", 1, "board.watchdog.board.armed is read only"},
        {insertDigital, "board.watchdog.os.armed", 0, "board.watchdog.os.armed is read only"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.insert(sim), 1);
        // The two start out different, so a read that stores nothing cannot pass as an unchanged
        // value.
        double before = 0, after = 1;
        // Names that are not in the slot cannot be read either, and for them there is no value to
        // compare.
        const bool exists = kivosim_signal_get(sim, c.name, &before) == 1;
        EXPECT_EQ(kivosim_signal_set(sim, c.name, c.value), 0);
        EXPECT_STREQ(kivosim_last_error(sim), c.message);
        // clock.us is left out because virtual time may move on between the two reads.
        if (exists && std::string(c.name) != "clock.us") {
            ASSERT_EQ(kivosim_signal_get(sim, c.name, &after), 1);
            EXPECT_EQ(after, before);
        }
    }
    // Null arguments give a plain failure result, and a null simulator counts as having no
    // signals.
    EXPECT_EQ(kivosim_signal_set(sim, nullptr, 1), 0);
    EXPECT_EQ(kivosim_signal_get(sim, "ai.0", nullptr), 0);
    EXPECT_EQ(kivosim_signal_count(nullptr), 0u);
}

// Returns -1 when the driver does not start, otherwise the library's own result. Callers treat 0
// as success.
double setXorRegister(uint16_t value) {
    return i6472_InitDriver(1) == 0 ? i6472_Set6472XorRegister(1, value) : -1;
}

// What the hardware holds after the library drives it, read back by name: each
// case drives the hardware and gives the value the signal must then show.
struct HeldValue {
    int (*insert)(KivoSim *);
    const char *name;
    // Returns the value the signal must show, or -1 when a library call failed, which none of
    // these signals can hold, so the case then fails.
    double (*drive)(KivoSim *);
};

// Input 2 at -3 V and input 5 at 4.2 V converted in turn; the code the library
// read from the converter for input `Channel`.
template <int Channel>
double convertInputsTwoAndFive(KivoSim *sim) {
    // The channel is a template argument so that each instance fits the drive pointer, which takes
    // only the simulator. Only 2 and 5 are meaningful, since any other number would return the
    // code of input 5.
    Init_6253A(1);
    kivosim_signal_set(sim, "ai.2", -3.0);
    kivosim_signal_set(sim, "ai.5", 4.2);
    int32_t codes[2] = {};
    I6253A_AD_POLLING(1, 2, 0, 1, &codes[0]);
    // Both inputs are converted whichever one is asked for, so a signal that merely showed the
    // latest conversion would be wrong for input 2.
    I6253A_AD_POLLING(1, 5, 0, 1, &codes[1]);
    return codes[Channel == 2 ? 0 : 1];
}

TEST_F(SignalsTest, read_only_signals_show_what_the_library_left_in_the_hardware) {
    // The cases run in order on one simulator. The one expecting board.watchdog.os.armed at 0
    // after EnableWDT alone must stay ahead of those that call EnableOSWDT. Input 3 is never
    // converted, so the product with 0 states that its code stays 0 while its neighbours are read.
    const HeldValue cases[] = {
        {insertCounter, "cnt.xor", [](KivoSim *) { return setXorRegister(0x5A) == 0 ? 0x5A : -1.0; }},
        // The module holds the register's 8 bits of the written word.
        {insertCounter, "cnt.xor", [](KivoSim *) { return setXorRegister(0x1C3) == 0 ? 0xC3 : -1.0; }},
        {insertAnalogInput, "ai.2.code", convertInputsTwoAndFive<2>},
        {insertAnalogInput, "ai.5.code", convertInputsTwoAndFive<5>},
        {insertAnalogInput, "ai.3.code", [](KivoSim *sim) { return convertInputsTwoAndFive<5>(sim) * 0; }},
        {insertDigital, "board.watchdog.board.armed", [](KivoSim *) { return EnableWDT(60000) ? 1.0 : -1.0; }},
        {insertDigital, "board.watchdog.os.armed", [](KivoSim *) { return EnableWDT(60000) ? 0.0 : -1.0; }},
        {insertDigital, "board.watchdog.os.armed", [](KivoSim *) { return EnableOSWDT(60000) ? 1.0 : -1.0; }},
        {insertDigital, "board.watchdog.board.armed", [](KivoSim *) {
             return EnableWDT(60000) && EnableOSWDT(60000) && DisableWDT() ? 0.0 : -1.0;
         }},
        {insertDigital, "board.watchdog.os.armed", [](KivoSim *) { return DisableOSWDT() ? 0.0 : -1.0; }},
    };
    for (const HeldValue &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.insert(sim), 1);
        // The hardware must be driven before the signal is read, as the signal shows what the call
        // left behind.
        const double expected = c.drive(sim);
        // Differs from the -1 of a failed drive, so two failures cannot look like a match.
        double value = -2;
        ASSERT_EQ(kivosim_signal_get(sim, c.name, &value), 1) << kivosim_last_error(sim);
        EXPECT_EQ(value, expected);
    }
    // The converted codes are those of the volts applied, not left at 0.
    ASSERT_EQ(kivosim_insert_6253a(sim), 1);
    // 4.2 V is 0.42 of the 10 V range, about code 13763. The 200 codes allowed are some 0.06 V.
    // The loop above only compares the signal with the library's code, which would also agree if
    // both were 0.
    EXPECT_NEAR(convertInputsTwoAndFive<5>(sim), 4.2 / 10.0 * 32768, 200);
}

// Every settable signal of every module takes the ends of its range and reads
// them back; every signal can be read.
TEST_F(SignalsTest, every_settable_signal_takes_both_ends_of_its_range) {
    for (int (*insert)(KivoSim *) : {insertDigital, insertAnalogInput, insertCounter, insertEncoder}) {
        ASSERT_EQ(insert(sim), 1);
        KivoSimSignal s;
        for (size_t i = 0; kivosim_signal_at(sim, i, &s); ++i) {
            SCOPED_TRACE(s.name);
            double value = 0;
            ASSERT_EQ(kivosim_signal_get(sim, s.name, &value), 1);
            // For a read-only signal the successful read above is the whole check.
            if (s.read_only) continue;
            for (double end : {s.minimum, s.maximum}) {
                ASSERT_EQ(kivosim_signal_set(sim, s.name, end), 1) << kivosim_last_error(sim);
                ASSERT_EQ(kivosim_signal_get(sim, s.name, &value), 1);
                // The tolerance is relative to the value: an end of 10 allows 1e-11, and an end of
                // 0 must read back exactly.
                EXPECT_NEAR(value, end, std::fabs(end) * 1e-12);
            }
            ASSERT_EQ(kivosim_signal_set(sim, s.name, s.minimum), 1);  // leave a quiet world behind
        }
    }
    // The motion card's insert function takes a second argument, so the card does not fit the
    // loop's pointer type and is checked here by itself.
    ASSERT_EQ(kivosim_insert_motion_card(sim, 0), 1);
    ASSERT_EQ(kivosim_signal_set(sim, "motion.y.limit_minus", 1), 1);
    KivoSimMotionState state;
    ASSERT_EQ(kivosim_motion_state(sim, &state), 1);
    double value = 0;
    ASSERT_EQ(kivosim_signal_get(sim, "motion.y.limit_minus", &value), 1);
    EXPECT_EQ(value, 1.0);
    // The opposite switch must stay open, which shows that the two limits of an axis are separate
    // signals.
    ASSERT_EQ(kivosim_signal_get(sim, "motion.y.limit_plus", &value), 1);
    EXPECT_EQ(value, 0.0);
}

// Needs no simulator, so it is a plain TEST. The page is read from the source tree and compared as
// a whole, so a change to the table that alters the generated text fails here until the page is
// made again.
TEST(SignalsPage, docs_signals_md_is_the_page_made_from_the_table) {
    std::ifstream file(std::string(KIVO_SOURCE_DIR) + "/docs/signals.md");
    ASSERT_TRUE(file) << "docs/signals.md is missing";
    std::stringstream page;
    page << file.rdbuf();
    EXPECT_EQ(page.str(), kivo::sim::signalsMarkdown())
        << "docs/signals.md is out of date: regenerate it with kivo info --signals-markdown";
}

}  // namespace
