// The analog operations against the simulated 6253A and 6361, through the
// simulator's C API: what a user sets on an input reads back in volts, what a
// user asks of an output is what the module drives.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_analog.h"
#include "kivo_platform.h"
#include "capi_fixture.h"
#include "kivosim.h"

namespace {

using AnalogModel = kivo::test::CApiSimTest;

// Runs the library's analog calls against the module models inside the simulator and compares both
// ends of the signal path. Each fixture inserts its module first and then runs the library's
// initialisation, which loads the calibration words that later calls depend on. Input tests set
// volts or milliamperes on the model, select a channel and range, then convert; output tests ask
// for a value and read what the model drives. The table below is indexed by gain code: four
// voltage ranges, then the 20 mA range.
constexpr float kFullScale[5] = {10.0f, 5.0f, 2.5f, 1.25f, 20.0f};

// The calibrated code drops the raw code's two low bits: one code of a range
// is four 2^-15 steps of its full scale.
double inputCode(int gain) { return 4.0 * kFullScale[gain] / 32768.0; }

class InputModel : public AnalogModel {
protected:
    void SetUp() override {
        AnalogModel::SetUp();
        // The module must be in the slot before initialisation, which reads the calibration words
        // out of it.
        ASSERT_EQ(kivosim_insert_6253a(sim), 1);
        Init_6253A(1);
    }
    // Sets channel 0 to `value` in the unit of the gain code and converts once.
    float measure(int gain, double value, int channel = 0) {
        // Gain code 4 is the current range, so its input is set in milliamperes.
        if (gain == 4) kivosim_6253a_set_milliamperes(sim, channel, value);
        else kivosim_6253a_set_volts(sim, channel, value);
        // The selection fixes the channel and calibration words; the gain passed to Get_AD_FValue
        // only picks the scale, so both must agree.
        Set_6253A_Channel_Gain_Mode(1, channel, gain, 0);
        return Get_AD_FValue(gain);
    }
};

// Each voltage range gets 200 points from -0.9963 to 0.9937 of full scale. The 0.0037 shift keeps
// them off round hundredths and inside both ends.
TEST_F(InputModel, every_range_reads_the_value_set_to_within_one_code) {
    for (int gain = 0; gain < 5; ++gain) {
        double worst = 0;
        for (int i = -100; i <= 99; ++i) {
            const double value = kFullScale[gain] * (i / 100.0 + 0.0037);
            if (gain == 4 && value < 0) continue;  // the current range reads 0 to 20 mA
            worst = std::fmax(worst, std::fabs(measure(gain, value) - value));
        }
        // The bound is 4 * 10 / 32768, about 1.22 mV, on the 10 V range. Keeping only the worst
        // error gives one report a range.
        EXPECT_LE(worst, inputCode(gain)) << "gain code " << gain;
    }
}

TEST_F(InputModel, without_its_calibration_words_the_module_reads_off_by_several_codes) {
    for (int gain = 0; gain < 5; ++gain) {
        // Gain words sit at addresses 0 to 4 and offsets at 5 to 9. 32768 is unity because (raw >>
        // 2) * 32768 >> 13 gives back four times the shifted code.
        ASSERT_EQ(kivosim_analog_set_calibration(sim, gain, 32768), 1);  // unity gain
        ASSERT_EQ(kivosim_analog_set_calibration(sim, 5 + gain, 0), 1);  // no offset
    }
    // The library works from its loaded tables, so the new words count only after another
    // initialisation.
    Init_6253A(1);
    for (int gain = 0; gain < 5; ++gain) {
        const double value = 0.9 * kFullScale[gain];
        EXPECT_GT(std::fabs(measure(gain, value) - value), 10 * inputCode(gain)) << gain;
    }
}

// All eight inputs, -3.5 V to 3.5 V in 1 V steps, are set before the first conversion, so reading
// a wrong channel misses by at least 1 V.
TEST_F(InputModel, each_channel_is_converted_on_its_own) {
    for (int ch = 0; ch < 8; ++ch) kivosim_6253a_set_volts(sim, ch, ch - 3.5);
    for (int ch = 0; ch < 8; ++ch) {
        Set_6253A_Channel_Gain_Mode(1, ch, 0, 0);
        EXPECT_NEAR(Get_AD_FValue(0), ch - 3.5, inputCode(0)) << ch;
    }
}

TEST_F(InputModel, single_conversions_agree_in_codes_volts_and_milliamperes) {
    kivosim_6253a_set_milliamperes(sim, 2, 12.5);
    Set_6253A_Channel_Gain_Mode(1, 2, 4, 0);
    const int16_t code = Get_AD_HValue();
    // The factor is 2^-15. Exact equality holds across separate conversions because the input
    // stays constant; 12.5 mA lies near code 20480.
    EXPECT_EQ(Get_AD_IValue(), static_cast<float>(code) * 3.0517578125e-05f * 20.0f);
    EXPECT_EQ(Get_AD_FValue(4), Get_AD_IValue());
    EXPECT_NEAR(Get_AD_IValue(), 12.5, inputCode(4));
}

TEST_F(InputModel, values_beyond_a_range_stop_at_its_ends) {
    for (int gain = 0; gain < 4; ++gain) {
        const double fs = kFullScale[gain];
        // Codes end at 32767 above and -32768 below, so the 10 V range tops out near 9.9997 V but
        // reaches exactly -10 V.
        EXPECT_EQ(measure(gain, 1.2 * fs), 32767.0f * 3.0517578125e-05f * kFullScale[gain]) << gain;
        EXPECT_EQ(measure(gain, -1.2 * fs), -kFullScale[gain]) << gain;
    }
    EXPECT_EQ(measure(4, 25.0), 32767.0f * 3.0517578125e-05f * 20.0f);
}

TEST_F(InputModel, a_block_converts_to_the_same_values_as_single_conversions) {
    for (int gain = 0; gain < 5; ++gain) {
        // The input is positive on every range, so the -1 prefilled below cannot pass for a
        // converted value.
        const double value = kFullScale[gain] * 0.4321;
        const float single = measure(gain, value, 5);
        std::vector<int32_t> codes(64, 0);
        ASSERT_EQ(I6253A_AD_POLLING(1, 5, gain, 64, codes.data()), 0) << gain;
        std::vector<float> values(64, -1.0f);
        ARRAY_HEX_TO_FLOAT_ALL(codes.data(), values.data(), 1, gain, 64);
        for (float v : values) ASSERT_EQ(v, single) << gain;
    }
}

TEST_F(InputModel, a_conversion_that_never_becomes_ready_reads_the_offset_alone) {
    kivosim_6253a_set_volts(sim, 0, 7.0);
    ASSERT_EQ(kivosim_6253a_set_never_ready(sim, 1), 1);
    uint16_t offsetWord = 0;
    // Word 5 is the offset of gain code 0. A timed-out conversion counts as raw code 0, so the
    // gain term vanishes and only this word remains.
    ASSERT_EQ(kivosim_analog_get_calibration(sim, 5, &offsetWord), 1);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    EXPECT_EQ(Get_AD_HValue(), static_cast<int16_t>(offsetWord));
    int32_t codes[4] = {9, 9, 9, 9};
    // The result counts missing samples, and a missing sample leaves the buffer as it was.
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 4, codes), 4);
    EXPECT_EQ(codes[0], 9);

    ASSERT_EQ(kivosim_6253a_set_never_ready(sim, 0), 1);
    // Ten status reads of 10 us each do not wait for a 500 us conversion.
    ASSERT_EQ(kivosim_6253a_set_conversion_us(sim, 500), 1);
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 4, codes), 4);
    // 60 us fits within the ten status reads, so no sample is lost.
    ASSERT_EQ(kivosim_6253a_set_conversion_us(sim, 60), 1);
    EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 4, codes), 0);
    EXPECT_NEAR(HEX_TO_FLOAT(codes[3], 1, 0), 7.0, inputCode(0));
}

TEST_F(InputModel, leds_and_mode_flag_reach_the_module) {
    // Start values that the module cannot be expected to report show that the call fills both.
    uint16_t leds = 1;
    int mode = -1;
    ASSERT_EQ(kivosim_6253a_get_panel(sim, &leds, &mode), 1);
    EXPECT_EQ(leds, 0);  // initialisation switched them off
    Set_6253A_LED(1, 0xA55A);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 1);
    kivosim_6253a_get_panel(sim, &leds, &mode);
    EXPECT_EQ(leds, 0xA55A);
    EXPECT_EQ(mode, 1);
    // The mode flag shares the control port with the start bit, so it has to be selected again
    // after a conversion.
    Get_AD_HValue();  // the start pulse rewrites the control port
    kivosim_6253a_get_panel(sim, nullptr, &mode);
    EXPECT_EQ(mode, 0);
}

class OutputModel : public AnalogModel {
protected:
    void SetUp() override {
        AnalogModel::SetUp();
        ASSERT_EQ(kivosim_insert_6361(sim), 1);
        // Loads the calibration words that turn volts and milliamperes into codes.
        I6361_Initial(1);
    }
    struct Drive { double volts, milliamperes; uint16_t code; };
    Drive drive(int channel) {
        Drive d{};
        // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a result; the
        // zeroed struct covers a failed call.
        EXPECT_EQ(kivosim_6361_get_output(sim, channel, &d.volts, &d.milliamperes, &d.code), 1);
        return d;
    }
    // Volts or milliamperes of one code on the channel's span.
    double codeStep(int channel, uint32_t lowWord, double span) {
        // The code for the low end of the span is at lowWord + channel, the one for the high end
        // four words on: 56 to 59 and 60 to 63 for volts, 48 to 51 and 52 to 55 for current.
        uint16_t low = 0, high = 0;
        kivosim_analog_get_calibration(sim, lowWord + channel, &low);
        kivosim_analog_get_calibration(sim, lowWord + 4 + channel, &high);
        // With end codes 1000 and 15000, a 20 V span gives 20 / 14000, about 1.43 mV a code.
        return span / (high - low);
    }
};

TEST_F(OutputModel, every_channel_drives_the_volts_asked_to_within_one_code) {
    for (int ch = 0; ch < 4; ++ch) {
        const double step = codeStep(ch, 56, 20.0);
        for (float v = -10.0f; v <= 10.0f; v += 0.37f) {
            I6361_VoltageOut(1, ch, v);
            EXPECT_NEAR(drive(ch).volts, v, step) << "channel " << ch << " at " << v;
        }
    }
}

TEST_F(OutputModel, every_channel_drives_the_milliamperes_asked_to_within_one_code) {
    for (int ch = 0; ch < 4; ++ch) {
        const double step = codeStep(ch, 48, 20.0);
        for (float ma = 0.0f; ma <= 20.0f; ma += 0.29f) {
            I6361_CurrentOut(1, ch, ma);
            EXPECT_NEAR(drive(ch).milliamperes, ma, step) << "channel " << ch << " at " << ma;
        }
    }
}

// The calibrated ends lie inside the 14-bit scale 0 to 16383, so a clamped voltage still drives a
// little beyond -10 V or 10 V.
TEST_F(OutputModel, values_beyond_the_spans_stop_at_the_end_of_the_scale) {
    I6361_VoltageOut(1, 0, -10.5f);
    EXPECT_EQ(drive(0).code, 0);
    EXPECT_LT(drive(0).volts, -10.0);
    I6361_VoltageOut(1, 1, 12.0f);
    EXPECT_EQ(drive(1).code, 16383);
    EXPECT_GT(drive(1).volts, 10.0);
    I6361_CurrentOut(1, 2, -3.0f);
    EXPECT_EQ(drive(2).code, 0);
    EXPECT_EQ(drive(2).milliamperes, 0.0);
    I6361_CurrentOut(1, 3, 25.0f);
    EXPECT_EQ(drive(3).code, 16383);
    EXPECT_GT(drive(3).milliamperes, 20.0);
}

TEST_F(OutputModel, raw_codes_reach_only_their_own_channel) {
    for (int ch = 0; ch < 4; ++ch) I6361_VoltageHexOut(1, ch, 1000 * (ch + 1));
    // Channel 2 held 3000 from the loop; the current call replaces it, as both kinds of output
    // share the channel's one code.
    I6361_CurrentHexOut(1, 2, 0x7FFF);  // only bits 0 to 13 reach the module
    EXPECT_EQ(drive(0).code, 1000);
    EXPECT_EQ(drive(1).code, 2000);
    EXPECT_EQ(drive(2).code, 0x3FFF);
    EXPECT_EQ(drive(3).code, 4000);
}

TEST_F(OutputModel, a_reprogrammed_memory_takes_effect_at_the_next_initialisation) {
    // Words 57 and 61 are the -10 V and 10 V codes of channel 1, which puts 0 V at (1000 + 15000)
    // / 2 = 8000.
    ASSERT_EQ(kivosim_analog_set_calibration(sim, 57, 1000), 1);
    ASSERT_EQ(kivosim_analog_set_calibration(sim, 61, 15000), 1);
    I6361_VoltageOut(1, 1, 0.0f);
    // The library still computes with the words loaded in SetUp.
    EXPECT_NE(drive(1).code, 8000);
    I6361_Initial(1);
    I6361_VoltageOut(1, 1, 0.0f);
    EXPECT_EQ(drive(1).code, 8000);
    EXPECT_NEAR(drive(1).volts, 0.0, 1e-9);
}

// Calls return 0 when the module in the slot, the address or the channel does not fit. Valid
// addresses are 0 to 63, input channels 0 to 7 and output channels 0 to 3.
TEST_F(AnalogModel, the_calibration_api_refuses_other_modules_and_addresses) {
    uint16_t word = 0;
    EXPECT_EQ(kivosim_analog_set_calibration(sim, 0, 1), 0);  // empty slot
    kivosim_insert_plain(sim, 25);
    EXPECT_EQ(kivosim_analog_get_calibration(sim, 0, &word), 0);
    EXPECT_EQ(kivosim_6253a_set_volts(sim, 0, 1.0), 0);
    kivosim_insert_6361(sim);
    EXPECT_EQ(kivosim_analog_set_calibration(sim, 64, 1), 0);
    EXPECT_EQ(kivosim_6253a_set_volts(sim, 0, 1.0), 0);
    EXPECT_EQ(kivosim_6361_get_output(sim, 4, nullptr, nullptr, nullptr), 0);
    kivosim_insert_6253a(sim);
    EXPECT_EQ(kivosim_6253a_set_volts(sim, 8, 1.0), 0);
    EXPECT_EQ(kivosim_6361_get_output(sim, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(kivosim_analog_set_calibration(sim, 63, 0x1234), 1);
    EXPECT_EQ(kivosim_analog_get_calibration(sim, 63, &word), 1);
    EXPECT_EQ(word, 0x1234);
    // The factory contents replace the word written above; address 63 returns to 0xFFFF.
    EXPECT_EQ(kivosim_analog_factory_calibration(sim), 1);
    kivosim_analog_get_calibration(sim, 63, &word);
    EXPECT_EQ(word, 0xFFFF);
    EXPECT_STREQ(kivosim_module_name(sim), "6253A");
}

}  // namespace
