// The analog output module 6361 against a scripted module: calibration reads,
// the single-precision code conversions, the output bytes and the shadows.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "analog/analog_state.h"
#include "calibration_frames.h"
#include "kivo_analog.h"
#include "sim_fixture.h"

namespace {

using namespace kivo::test;
using kivo::analog::analogState;
using kivo::analog::CurrentToCode;
using kivo::analog::VoltageToCode;

// Each test starts from zeroed analog state and a scripted module that the tests address as slot
// 1. Calibration pairs get there in two ways: I6361_Initial reads them from queued answers, or
// spans() plants them directly, so conversion tests need no bus traffic. The unit outputs turn
// volts or milliamps into a code through those pairs, the hex outputs take a raw code, and both
// leave a shadow for the read-back calls. Results are judged from the port trace and from that
// state.
class Output6361 : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The state is global and outlives a test; without this reset, pairs and shadows left by
        // an earlier test would break the checks that expect zeros.
        analogState = {};
        module = &script(26);
    }
    // The low ends belong to -10 V and 0 mA, the high ends to +10 V and 20 mA.
    void spans(int channel, int32_t vLow, int32_t vHigh, int32_t cLow, int32_t cHigh) {
        analogState.output.voltagePair[1][channel] = {vLow, vHigh};
        analogState.output.currentPair[1][channel] = {cLow, cHigh};
    }
    kivo::sim::ScriptedModule *module = nullptr;
};

// Memory addresses in the order initialisation reads them.
std::vector<uint32_t> initialisationOrder() {
    // Six words per channel, then one single word: 4 * 6 + 1 = 25. Channel 1, for example, reads
    // 57, 61, 53, 49, 45, 41.
    std::vector<uint32_t> order;
    for (uint32_t ch = 0; ch < 4; ++ch)
        for (uint32_t base : {56u, 60u, 52u, 48u, 44u, 40u}) order.push_back(base + ch);
    order.push_back(39);
    return order;
}

TEST_F(Output6361, initial_resets_the_control_port_and_reads_25_words_in_order) {
    const std::vector<uint32_t> order = initialisationOrder();
    std::vector<uint16_t> words;
    // Address times 100 gives every address its own word, so a value stored in the wrong place
    // shows. The largest, 63 * 100 = 6300, fits 16 bits.
    for (uint32_t address : order) words.push_back(static_cast<uint16_t>(address * 100));
    // The answers must be queued before the call, because initialisation consumes them while it
    // runs.
    module->queue(2, calibrationAnswer(words));
    I6361_Initial(1);
    Steps expected = {W(0, 0x00), W(0, 0xFF)};
    for (uint32_t address : order) expected = expected + calibrationFrame(address, 2);
    EXPECT_EQ(portTrace(sim), expected);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(analogState.output.voltagePair[1][ch].low, (56 + ch) * 100) << ch;
        EXPECT_EQ(analogState.output.voltagePair[1][ch].high, (60 + ch) * 100) << ch;
        // The current pair arrives high end first (52 before 48), the voltage pair low end first
        // (56 before 60); swapping either would turn the scale round.
        EXPECT_EQ(analogState.output.currentPair[1][ch].low, (48 + ch) * 100) << ch;
        EXPECT_EQ(analogState.output.currentPair[1][ch].high, (52 + ch) * 100) << ch;
    }
}

TEST_F(Output6361, initial_on_a_slot_without_hardware_or_outside_1_to_7_touches_no_port) {
    // A marker in the entry of slot 0, which a missing range check would overwrite.
    analogState.output.voltagePair[0][0] = {5, 6};
    // 2 and 7 are valid slots with no module in them; 0, 8 and -1 are outside the range.
    for (int slot : {0, 2, 7, 8, -1}) I6361_Initial(slot);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(analogState.output.voltagePair[0][0].high, 6);
}

TEST_F(Output6361, codes_of_the_calibration_examples) {
    // The code is span * t * 0.05 + low + 0.5, cut to an integer, where t is volts + 10 or the
    // milliamps. For 5 V: 14000 * 15 * 0.05 + 1000 = 11500; for 4 mA: 15800 * 4 * 0.05 + 200 =
    // 3360.
    spans(0, 1000, 15000, 200, 16000);
    const std::map<float, int32_t> volts = {{-10.0f, 1000}, {0.0f, 8000}, {5.0f, 11500}, {10.0f, 15000}};
    for (const auto &[v, code] : volts) EXPECT_EQ(VoltageToCode(1, 0, v), code) << v << " V";
    const std::map<float, int32_t> milliamps = {{0.0f, 200}, {4.0f, 3360}, {12.0f, 9680}, {20.0f, 16000}};
    for (const auto &[ma, code] : milliamps) EXPECT_EQ(CurrentToCode(1, 0, ma), code) << ma << " mA";
    spans(1, 0, 16000, 0, 0);
    // The cut goes toward zero: 16000 * -0.5 * 0.05 + 0.5 = -399.5 becomes -399, not -400. The
    // conversion itself does not clamp.
    EXPECT_EQ(VoltageToCode(1, 1, -10.5f), -399);
}

// Values that sit on a half-code boundary: each single-precision step rounds,
// while a double-precision evaluation, or one that fuses a * 0.05 + low into a
// single rounding, lands on the neighbouring code.
TEST_F(Output6361, codes_follow_single_precision_rounding_step_by_step) {
    spans(0, 1000, 15000, 200, 16000);
    // inDouble and fused are what the two other evaluations give; checking them too proves that a
    // row really tells the methods apart.
    struct Case { bool voltage; float value; int32_t code, inDouble, fused; };
    const Case cases[] = {
        {true, -9.505f, 1347, 1346, 1346},
        {false, 10.1981f, 8257, 8256, 8256},
        {false, 0.35f, 477, 476, 477},
        // t = volts + 10 first: scaling the volts and adding half the span gives 1013.
        {true, -9.9821434f, 1012, 1012, 1012},
    };
    for (const Case &c : cases) {
        const int32_t code = c.voltage ? VoltageToCode(1, 0, c.value) : CurrentToCode(1, 0, c.value);
        EXPECT_EQ(code, c.code) << c.value;
        const float span = c.voltage ? 14000.0f : 15800.0f;
        const float low = c.voltage ? 1000.0f : 200.0f;
        // The sum volts + 10 stays in single precision for both comparisons, so they differ from
        // the real conversion only in the later steps.
        const float x = c.voltage ? c.value + 10.0f : c.value;
        const double inDouble = static_cast<double>(span) * x * 0.05 + low + 0.5;
        const float fused = std::fmaf(span * x, 0.05f, low) + 0.5f;
        EXPECT_EQ(static_cast<int32_t>(inDouble), c.inDouble) << c.value;
        EXPECT_EQ(static_cast<int32_t>(fused), c.fused) << c.value;
    }
}

TEST_F(Output6361, codes_that_do_not_fit_32_bits_saturate_and_nan_gives_0) {
    // Casting an out-of-range float or a NaN to an integer is undefined in C++, so these results
    // depend on a check before the cast. 1e30 V would need a code near 8e32.
    spans(0, 0, 16000, 0, 16000);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(VoltageToCode(1, 0, 1e30f), INT32_MAX);
    EXPECT_EQ(VoltageToCode(1, 0, -1e30f), INT32_MIN);
    EXPECT_EQ(CurrentToCode(1, 0, inf), INT32_MAX);
    EXPECT_EQ(CurrentToCode(1, 0, -inf), INT32_MIN);
    EXPECT_EQ(VoltageToCode(1, 0, std::nanf("")), 0);
    EXPECT_EQ(CurrentToCode(1, 0, std::nanf("")), 0);
}

TEST_F(Output6361, raw_codes_go_out_low_byte_first_with_the_channel_in_the_high_byte) {
    struct Case { int channel; int32_t code; uint8_t low, high; };
    // The high byte is the channel in bits 6 and 7 over code bits 8 to 13. For 0x12345678 on
    // channel 3: 0x56 & 0x3F = 0x16, with 0xC0 gives 0xD6; the upper code bits are dropped.
    const Case cases[] = {{2, 0x1234, 0x34, 0x92}, {0, 0x7FFF, 0xFF, 0x3F}, {1, -3, 0xFD, 0x7F},
                          {3, 0x0100, 0x00, 0xC1}, {3, 0x12345678, 0x78, 0xD6}};
    for (const Case &c : cases) {
        clearTrace();
        I6361_VoltageHexOut(1, c.channel, c.code);
        I6361_CurrentHexOut(1, c.channel, c.code);
        EXPECT_EQ(portTrace(sim), (Steps{W(2, c.low), W(4, c.high), W(2, c.low), W(4, c.high)}))
            << c.channel << " " << c.code;
        // The shadow holds the whole code as given, including bits that never reached the port.
        EXPECT_EQ(I6361_VoltageHexOutReadBack(1, c.channel), c.code);
        EXPECT_EQ(I6361_CurrentHexOutReadBack(1, c.channel), c.code);
    }
}

TEST_F(Output6361, unit_outputs_stop_at_the_ends_of_the_14_bit_scale) {
    // Unit outputs limit the code to 0..16383 before sending, while raw codes are only masked. On
    // channel 1, 16400 becomes 0x3FFF and goes out as 0xFF, 0x7F.
    spans(1, 0, 16000, 200, 16000);
    struct Case { bool voltage; float value; uint8_t low, high; };
    const Case cases[] = {
        {true, -10.5f, 0x00, 0x40},   // code -399 would arrive as 0x3E71, almost +10 V
        {true, 10.5f, 0xFF, 0x7F},    // code 16400
        {true, 5.0f, 0xE0, 0x6E},     // 12000, inside the scale: unchanged
        {false, -1.0f, 0x00, 0x40},
        {false, 21.0f, 0xFF, 0x7F},   // code 16790
    };
    for (const Case &c : cases) {
        clearTrace();
        if (c.voltage) I6361_VoltageOut(1, 1, c.value);
        else I6361_CurrentOut(1, 1, c.value);
        EXPECT_EQ(portTrace(sim), (Steps{W(2, c.low), W(4, c.high)})) << c.value;
    }
}

TEST_F(Output6361, before_initial_the_unit_outputs_send_code_0) {
    // With both ends of the pair at 0 the span is 0, so each value gives 0 + 0.5, cut to 0. Only
    // the channel bits of channel 3, 0xC0, remain.
    I6361_VoltageOut(1, 3, 7.5f);
    I6361_CurrentOut(1, 3, 15.0f);
    EXPECT_EQ(portTrace(sim), (Steps{W(2, 0x00), W(4, 0xC0), W(2, 0x00), W(4, 0xC0)}));
}

TEST_F(Output6361, the_four_shadows_keep_the_value_given_and_are_independent) {
    spans(2, 1000, 15000, 200, 16000);
    I6361_VoltageHexOut(1, 2, 77);
    I6361_CurrentHexOut(1, 2, 88);
    // The unit outputs come after the raw ones, so a unit output that also stored its code in the
    // raw shadow would spoil the 77 or the 88.
    I6361_CurrentOut(1, 2, 4.2f);
    I6361_VoltageOut(1, 2, 3.3f);
    EXPECT_EQ(I6361_VoltageOutReadBack(1, 2), 3.3f);  // the value given, not the code's
    EXPECT_EQ(I6361_CurrentOutReadBack(1, 2), 4.2f);
    EXPECT_EQ(I6361_VoltageHexOutReadBack(1, 2), 77);
    EXPECT_EQ(I6361_CurrentHexOutReadBack(1, 2), 88);
    EXPECT_EQ(I6361_VoltageOutReadBack(1, 1), 0.0f);
    EXPECT_EQ(I6361_VoltageOutReadBack(3, 2), 0.0f);
    // Initialisation reads its calibration words through port 2, so the port needs an answer; the
    // words themselves do not matter here.
    module->set(2, 0x00);
    I6361_Initial(1);
    EXPECT_EQ(I6361_VoltageOutReadBack(1, 2), 3.3f);  // initialisation keeps them
    EXPECT_EQ(I6361_CurrentHexOutReadBack(1, 2), 88);
}

TEST_F(Output6361, slots_outside_1_to_7_and_channels_outside_0_to_3_are_refused) {
    // One index is wrong in each pair, so the slot check and the channel check are each tested
    // alone.
    for (auto [slot, channel] : {std::pair{0, 0}, {8, 0}, {-1, 0}, {1, 4}, {1, -1}}) {
        I6361_VoltageOut(slot, channel, 1.0f);
        I6361_CurrentOut(slot, channel, 1.0f);
        I6361_VoltageHexOut(slot, channel, 5);
        I6361_CurrentHexOut(slot, channel, 5);
        EXPECT_EQ(I6361_VoltageOutReadBack(slot, channel), 0.0f);
        EXPECT_EQ(I6361_CurrentOutReadBack(slot, channel), 0.0f);
        EXPECT_EQ(I6361_VoltageHexOutReadBack(slot, channel), 0);
        EXPECT_EQ(I6361_CurrentHexOutReadBack(slot, channel), 0);
    }
    // Slot 1 has a module, so for channels 4 and -1 the empty trace comes from the channel check,
    // not from a lack of hardware.
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Output6361, a_slot_without_hardware_gets_no_port_access_but_keeps_its_shadow) {
    // Slot 7 is in range but empty: the value is stored even though nothing can be sent.
    I6361_VoltageOut(7, 0, 2.5f);
    I6361_CurrentHexOut(7, 3, 1234);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(I6361_VoltageOutReadBack(7, 0), 2.5f);
    EXPECT_EQ(I6361_CurrentHexOutReadBack(7, 3), 1234);
}

}  // namespace
