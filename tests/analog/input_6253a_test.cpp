// The analog input module 6253A against a scripted module: calibration
// memory reads, selection, the conversion's ready poll, block acquisition and
// the calibration formula with its scaling.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analog/analog_state.h"
#include "calibration_frames.h"
#include "kivo_analog.h"
#include "sim_fixture.h"

namespace {

using namespace kivo::test;
using kivo::analog::analogState;
using kivo::analog::calibrate;

// Pins the port traffic and arithmetic of the 6253A calls with a scripted module that answers from
// queues. Initialisation fills the gain and offset tables in the global analogState, a selection
// copies one pair of words from there, and single conversions use that copy. Block acquisition
// stores raw codes instead, and the code conversion functions calibrate them later from the
// tables. Most tests write the tables directly, which has to happen before the selection that is
// to use them. The constant below is the ready bit, bit 7 of port 6.
constexpr uint8_t kReady = 0x80;

class Input6253A : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The state is global and would otherwise carry tables and a selection from one test into
        // the next.
        analogState = {};
        module = &script(25);
    }
    // Calibration words of slot 1, gain code `gain`, without a memory read.
    void calibrateSlot1(int gain, int32_t gainWord, int16_t offsetWord) {
        // Changes the tables only; a selection already made keeps its copied words.
        analogState.input.gainTable[1][gain] = gainWord;
        analogState.input.offsetTable[1][gain] = offsetWord;
    }
    // The next conversion becomes ready at once with this raw code.
    void nextRaw(int16_t raw) {
        // The unsigned form gives clean bytes for negative codes: -2 becomes 0xFFFE, low byte 0xFE
        // and high byte 0xFF.
        const uint16_t r = static_cast<uint16_t>(raw);
        module->queue(6, {kReady});
        module->queue(2, {static_cast<uint8_t>(r & 0xFF)});
        module->queue(4, {static_cast<uint8_t>(r >> 8)});
    }
    // Must be set again whenever a test calls script() for the slot, because that replaces the
    // module.
    kivo::sim::ScriptedModule *module = nullptr;
};

// Bit 7 of the control port goes high and then low to start a conversion.
const Steps kStart = {W(0, 0x80), W(0, 0x00)};

TEST_F(Input6253A, init_reads_gain_and_offset_words_in_turn_and_switches_the_leds_off) {
    // Gain and offset alternate. Offsets are signed, so 0xFFF0 loads as -16, while gains stay
    // unsigned: 33000 does not turn negative.
    const std::vector<uint16_t> words = {32800, 0xFFF0, 32700, 12, 33000, 0x8000, 32000, 7, 31000, 0x7FFF};
    module->queue(6, calibrationAnswer(words));
    Init_6253A(1);
    Steps expected;
    // Gain words are at addresses 0 to 4 and offsets at 5 to 9, read as pairs.
    for (uint32_t address : {0, 5, 1, 6, 2, 7, 3, 8, 4, 9}) expected = expected + calibrationFrame(address, 6);
    expected = expected + Steps{W(4, 0x00), W(6, 0x00)};
    EXPECT_EQ(portTrace(sim), expected);
    const auto &in = analogState.input;
    EXPECT_EQ(std::vector<int32_t>(in.gainTable[1], in.gainTable[1] + 5),
              (std::vector<int32_t>{32800, 32700, 33000, 32000, 31000}));
    EXPECT_EQ(std::vector<int16_t>(in.offsetTable[1], in.offsetTable[1] + 5),
              (std::vector<int16_t>{-16, 12, -32768, 7, 32767}));
}

TEST_F(Input6253A, init_on_a_slot_without_hardware_touches_no_port) {
    // A leftover gain word shows that initialising an empty slot clears its table entries.
    analogState.input.gainTable[2][0] = 123;
    Init_6253A(2);
    Init_6253A(8);
    Init_6253A(-1);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(analogState.input.gainTable[2][0], 0);  // nothing to calibrate with
}

// Bits 0 to 2 of the selection hold the channel and bits 3 and 4 the hardware gain. Gain codes 2
// and 4 both use hardware gain 2: channel 3 with code 4 gives 2 << 3 | 3 = 0x13. Any mode other
// than 0, even -5, sets bit 6 of the control port.
TEST_F(Input6253A, selection_byte_carries_channel_and_hardware_gain_then_the_mode_flag) {
    struct Case { int channel, gain, mode; uint8_t selection, control; };
    const Case cases[] = {{3, 4, 0, 0x13, 0x00}, {3, 3, 0, 0x1B, 0x00}, {0, 0, 1, 0x00, 0x40},
                          {7, 2, -5, 0x17, 0x40}, {5, 1, 0, 0x0D, 0x00}, {1, 4, 1, 0x11, 0x40}};
    for (const Case &c : cases) {
        clearTrace();
        Set_6253A_Channel_Gain_Mode(1, c.channel, c.gain, c.mode);
        EXPECT_EQ(portTrace(sim), (Steps{W(2, c.selection), W(0, c.control)}))
            << "channel " << c.channel << " gain " << c.gain;
    }
}

// Codes 2 and 4 share a hardware gain but not calibration words, so the tables must be indexed by
// gain code. Different words in the two entries expose a mix-up.
TEST_F(Input6253A, selection_takes_the_words_of_the_gain_code_itself) {
    calibrateSlot1(2, 8192, 100);
    calibrateSlot1(4, 16384, -3);
    Set_6253A_Channel_Gain_Mode(1, 0, 4, 0);
    EXPECT_EQ(analogState.input.selected.gain, 16384);
    EXPECT_EQ(analogState.input.selected.offset, -3);
    EXPECT_EQ(analogState.input.selected.base, kBase);
}

TEST_F(Input6253A, a_refused_selection_writes_nothing_and_keeps_the_previous_one) {
    calibrateSlot1(1, 8192, 9);
    Set_6253A_Channel_Gain_Mode(1, 2, 1, 0);
    clearTrace();
    // Each case has one argument just outside its range: channels are 0 to 7, gain codes 0 to 4
    // and slots 0 to 7.
    for (auto [slot, channel, gain] : {std::tuple{1, 8, 0}, {1, -1, 0}, {1, 0, 5}, {1, 0, -1},
                                       {8, 0, 0}, {-1, 0, 0}}) {
        Set_6253A_Channel_Gain_Mode(slot, channel, gain, 0);
    }
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(analogState.input.selected.gain, 8192);
    EXPECT_EQ(analogState.input.selected.offset, 9);
}

// The formula is ((raw >> 2) * gain >> 13) + offset, limited to the 16-bit signed range. For raw
// 1000, gain 32768 and offset -20 that is 250 * 32768 >> 13 = 1000, then 980.
TEST(CalibrationFormula, shifts_are_arithmetic_and_the_result_is_clamped) {
    struct Case { int32_t raw, gain, offset, calibrated; };
    // In the last row, 100000 >> 2 is 25000, gain 8192 leaves it unchanged and the offset brings
    // it to -5000. Clamping the raw code first would give a different result.
    const Case cases[] = {
        {-1, 32768, 0, -4},             // -1 >> 2 is -1, not 0
        {-3, 8192, 5, 4},               // (-1 * 8192) >> 13 = -1
        {-5, 8191, 0, -2},              // -2 * 8191 >> 13 rounds toward minus infinity
        {7, 8192, 0, 1},                // 7 >> 2 is 1
        {1000, 32768, -20, 980},
        {32767, 65535, 32767, 32767},   // 98294 before the clamp
        {-32768, 65535, -32768, -32768},// -98303 before the clamp
        {0, 65535, -123, -123},
        {1 << 30, 65535, 0, 32767},     // wide code: 64-bit product, then the clamp
        {INT32_MIN, 65535, 0, -32768},
        {1 << 30, 0, 5, 5},
        {100000, 8192, -30000, -5000},  // wide code whose calibrated value is in range
    };
    for (const Case &c : cases)
        EXPECT_EQ(calibrate(c.raw, c.gain, c.offset), c.calibrated)
            << c.raw << " * " << c.gain << " + " << c.offset;
}

TEST_F(Input6253A, a_conversion_pulses_start_polls_until_ready_reads_low_then_high_and_idles) {
    calibrateSlot1(0, 32768, 0);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    clearTrace();
    // 0x7F has every bit but the ready bit set, so polling must go on. 0x1234 has its two low bits
    // clear and therefore passes unity gain unchanged.
    module->queue(6, {0x00, 0x7F, kReady}).queue(2, {0x34}).queue(4, {0x12});
    EXPECT_EQ(Get_AD_HValue(), 0x1234);
    EXPECT_EQ(portTrace(sim), (kStart + Steps{R(6), R(6), R(6), R(2), R(4), W(0, 0x00)}));
}

TEST_F(Input6253A, the_ready_bit_is_polled_at_most_ten_times) {
    calibrateSlot1(0, 32768, 7);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    // Being ready at read 10 still counts; at read 11 it comes too late.
    for (int readyAt = 1; readyAt <= 11; ++readyAt) {
        clearTrace();
        std::vector<uint8_t> status(static_cast<size_t>(readyAt - 1), 0x00);
        status.push_back(kReady);
        module->queue(6, status).set(6, 0x00).queue(2, {0x00}).queue(4, {0x10});
        const int16_t value = Get_AD_HValue();
        Steps expected = kStart + repeat(std::min(readyAt, 10), {R(6)});
        if (readyAt <= 10) {
            expected = expected + Steps{R(2), R(4)};
            // 0x1000 at unity gain stays 4096, and the offset makes it 4103.
            EXPECT_EQ(value, 7 + 0x1000) << readyAt;
        } else {
            EXPECT_EQ(value, 7) << "a conversion never ready converts raw code 0";
            module = &script(25);  // drop the unread queue entries
        }
        // The trace is taken from the simulator, so it still holds the accesses of a module
        // replaced above.
        EXPECT_EQ(portTrace(sim), expected + Steps{W(0, 0x00)}) << "ready at read " << readyAt;
    }
}

TEST_F(Input6253A, values_scale_by_the_full_scale_of_the_gain_code_asked_for) {
    calibrateSlot1(0, 32768, 0);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    struct Case { int gain; float value; };
    // 16384 is half of full scale, giving 5 of 10 V or 10 of 20 mA. Gain codes outside 0 to 4
    // scale by 1, hence 0.5. The calibration stays that of the selected code 0 throughout.
    for (const Case c : {Case{0, 5.0f}, {1, 2.5f}, {2, 1.25f}, {3, 0.625f}, {4, 10.0f}, {9, 0.5f},
                         {-1, 0.5f}}) {
        nextRaw(16384);
        EXPECT_EQ(Get_AD_FValue(c.gain), c.value) << c.gain;
    }
    nextRaw(16384);
    EXPECT_EQ(Get_AD_IValue(), 10.0f);
    nextRaw(16384);
    EXPECT_EQ(Get_AD_HValue(), 16384);
    // The most negative code reaches full scale exactly: -32768 * 2^-15 * 10 is -10.
    nextRaw(-32768);
    EXPECT_EQ(Get_AD_FValue(0), -10.0f);
}

TEST_F(Input6253A, without_a_selection_a_conversion_touches_no_port_and_gives_0) {
    // A module that is ready with non-zero data would show up in the result if it were converted.
    module->set(6, kReady).set(2, 0x55).set(4, 0x55);
    EXPECT_EQ(Get_AD_HValue(), 0);
    EXPECT_EQ(Get_AD_FValue(0), 0.0f);
    Set_6253A_Channel_Gain_Mode(2, 0, 0, 0);  // slot without hardware
    EXPECT_EQ(Get_AD_IValue(), 0.0f);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Input6253A, init_keeps_the_words_of_an_earlier_selection) {
    calibrateSlot1(0, 32768, 0);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    // Only the first pair matters here: gain 16384 and offset 500 for gain code 0.
    module->queue(6, calibrationAnswer({16384, 500, 0, 0, 0, 0, 0, 0, 0, 0}));
    Init_6253A(1);
    nextRaw(400);
    // The selection still holds the old unity gain and zero offset, although the tables have
    // changed.
    EXPECT_EQ(Get_AD_HValue(), 400);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    nextRaw(400);
    // After a new selection, (400 >> 2) * 16384 >> 13 is 200, plus the offset 500.
    EXPECT_EQ(Get_AD_HValue(), 500 + 200);
}

TEST_F(Input6253A, leds_take_bits_0_to_7_then_8_to_15) {
    Set_6253A_LED(1, 0x1234);
    // Bits above 15 are dropped: 0xEF and 0xCD are written and 0xAB is not.
    Set_6253A_LED(1, 0xABCDEF);
    Set_6253A_LED(2, 0xFFFF);  // no hardware
    EXPECT_EQ(portTrace(sim), (Steps{W(4, 0x34), W(6, 0x12), W(4, 0xEF), W(6, 0xCD)}));
}

class BlockAcquisition : public Input6253A {};

// Two samples take three conversions, the first being thrown away after the selection. Unlike a
// single conversion, none ends with an idle write to the control port.
TEST_F(BlockAcquisition, selects_discards_one_conversion_and_stores_raw_codes_without_idling) {
    calibrateSlot1(4, 65535, 100);  // the raw codes are stored uncalibrated
    nextRaw(1234);                  // discarded
    nextRaw(-2);
    // The code must be sign-extended into the 32-bit buffer.
    nextRaw(-32768);
    int32_t buffer[3] = {11, 11, 11};
    EXPECT_EQ(I6253A_AD_POLLING(1, 6, 4, 2, buffer), 0);
    EXPECT_EQ(buffer[0], -2);
    EXPECT_EQ(buffer[1], -32768);
    EXPECT_EQ(buffer[2], 11);
    const Steps conversion = kStart + Steps{R(6), R(2), R(4)};
    EXPECT_EQ(portTrace(sim), (Steps{W(2, 0x16), W(0, 0x00)} + repeat(3, conversion)));
}

// Samples are packed without gaps, so after a miss an index no longer tells when the sample was
// taken: 303, from the third conversion kept, lands in buffer[1].
TEST_F(BlockAcquisition, a_conversion_never_ready_stores_nothing_and_is_counted) {
    nextRaw(0);     // discarded
    nextRaw(101);
    // Ten reads without the ready bit use up the polling limit of one conversion.
    module->queue(6, std::vector<uint8_t>(10, 0x00));  // never ready
    nextRaw(303);
    int32_t buffer[3] = {-9, -9, -9};
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 3, buffer), 1);
    EXPECT_EQ(buffer[0], 101);
    EXPECT_EQ(buffer[1], 303);
    EXPECT_EQ(buffer[2], -9);
}

TEST_F(BlockAcquisition, counts_stop_at_32766_samples_and_below_at_none) {
    module->set(6, kReady);
    std::vector<int32_t> buffer(32768, -1);
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 40000, buffer.data()), 0);
    const std::vector<uint8_t> control = module->writesTo(0);
    // 32766 stored samples and the discarded one make 32767 start pulses.
    EXPECT_EQ(std::count(control.begin(), control.end(), 0x80), 32767);
    EXPECT_EQ(buffer[32765], 0);
    EXPECT_EQ(buffer[32766], -1);

    // Even with nothing to store, the selection and the discarded conversion still take place.
    for (int count : {0, -5}) {
        module = &script(25);
        module->set(6, kReady);
        clearTrace();
        int32_t untouched = 77;
        EXPECT_EQ(I6253A_AD_POLLING(1, 1, 1, count, &untouched), 0) << count;
        EXPECT_EQ(untouched, 77);
        EXPECT_EQ(portTrace(sim), (Steps{W(2, 0x09), W(0, 0x00)} + kStart + Steps{R(6), R(2), R(4)}))
            << count;
    }
}

// The result equals the count asked for, so a caller that checks for 0 notices a refusal as it
// would a timeout.
TEST_F(BlockAcquisition, refused_arguments_convert_nothing_and_count_every_sample_as_missing) {
    module->set(6, kReady);
    int32_t buffer[4] = {5, 5, 5, 5};
    EXPECT_EQ(I6253A_AD_POLLING(1, 8, 0, 4, buffer), 4);
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 5, 4, buffer), 4);
    EXPECT_EQ(I6253A_AD_POLLING(9, 0, 0, 4, buffer), 4);
    EXPECT_EQ(I6253A_AD_POLLING(2, 0, 0, 4, buffer), 4);  // no hardware
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 4, nullptr), 4);
    // With no buffer no conversion is polled; status reads are what this checks.
    EXPECT_EQ(module->readsOf(6), 0u);
    EXPECT_EQ(buffer[0], 5);
}

class CodeConversion : public Input6253A {};

TEST_F(CodeConversion, uses_the_slot_and_range_calibration_and_touches_no_port) {
    calibrateSlot1(0, 32768, 0);
    calibrateSlot1(3, 16384, -10);
    EXPECT_EQ(HEX_TO_FLOAT(16384, 1, 0), 5.0f);
    // (16384 >> 2) * 16384 >> 13 = 8192, - 10 = 8182 codes of 1.25 V.
    EXPECT_EQ(HEX_TO_FLOAT(16384, 1, 3), 8182.0f * 3.0517578125e-05f * 1.25f);
    // At unity gain 40000 stays 40000 and is then limited to 32767, just under 10 V.
    EXPECT_EQ(HEX_TO_FLOAT(40000, 1, 0), 32767.0f * 3.0517578125e-05f * 10.0f);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(CodeConversion, refused_slots_and_gain_codes_give_0_and_the_array_stays_untouched) {
    // The offset of 100 makes any real conversion differ from 0, so a 0 can only mean refusal.
    calibrateSlot1(0, 32768, 100);
    EXPECT_EQ(HEX_TO_FLOAT(1000, 1, 5), 0.0f);
    EXPECT_EQ(HEX_TO_FLOAT(1000, 1, -1), 0.0f);
    EXPECT_EQ(HEX_TO_FLOAT(1000, 8, 0), 0.0f);
    const int32_t source[2] = {1000, 2000};
    float destination[2] = {-1.0f, -1.0f};
    ARRAY_HEX_TO_FLOAT_ALL(source, destination, 1, 5, 2);
    ARRAY_HEX_TO_FLOAT_ALL(source, destination, 8, 0, 2);
    ARRAY_HEX_TO_FLOAT_ALL(source, destination, 1, 0, 0);
    ARRAY_HEX_TO_FLOAT_ALL(source, destination, 1, 0, -3);
    // A null source is refused like a count of 0 or below.
    ARRAY_HEX_TO_FLOAT_ALL(nullptr, destination, 1, 0, 2);
    EXPECT_EQ(destination[0], -1.0f);
    EXPECT_EQ(destination[1], -1.0f);
}

TEST_F(CodeConversion, the_array_variant_converts_every_element_like_the_single_one) {
    calibrateSlot1(2, 33000, -41);
    const int32_t source[4] = {-32768, -1, 12345, 32767};
    // The fifth element guards against writing past the count.
    float destination[5] = {0, 0, 0, 0, 9.0f};
    ARRAY_HEX_TO_FLOAT_ALL(source, destination, 1, 2, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(destination[i], HEX_TO_FLOAT(source[i], 1, 2)) << i;
    EXPECT_EQ(destination[4], 9.0f);
}

}  // namespace
