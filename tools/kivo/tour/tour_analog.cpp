// The tour's analog sections: volts set on the simulated 6253A's inputs come
// back through the library; volts and milliamperes asked of the 6361 appear on
// the simulated outputs.
#include <cmath>

#include "KivoSDK.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

// One measurement of the input test: the gain code given to the library, the full scale used to
// size the tolerance, and the channel and value to apply.
struct Range {
    int gain;
    double fullScale;
    const char *unit;
    int channel;
    double value;  // set on the input
};

// Each range has its own channel, from 1 to 5, and a value inside its full scale. Channel 0 stays
// free for the polling step.
constexpr Range kRanges[] = {
    {0, 10, "V", 1, 7.25}, {1, 5, "V", 2, -3.5}, {2, 2.5, "V", 3, 1.1},
    {3, 1.25, "V", 4, -0.6}, {4, 20, "mA", 5, 12.5},
};

// Calibration words the trace showed, in the order read.
std::vector<unsigned> calibrationAddresses(const std::vector<std::string> &lines) {
    std::vector<unsigned> addresses;
    // The prefix is 25 characters long, so substr(25) starts at the word number, and stoul stops
    // at the first character that is not a digit. Changing the prefix means changing the 25 with
    // it.
    for (const std::string &l : linesStarting(lines, "calibration memory: word "))
        addresses.push_back(static_cast<unsigned>(std::stoul(l.substr(25))));
    return addresses;
}

std::string addressList(const std::vector<unsigned> &a) {
    std::string text;
    for (unsigned v : a) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

}  // namespace

// Works through three stages on one inserted module: the calibration reads made by initialisation,
// a single conversion on each range, and a polled block on channel 0. Inputs are set through the
// simulator and read back through the library, so each comparison spans the whole path between
// them.
void tourAnalogInput(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "analog input module 6253A: eight inputs, five ranges", "6253a")) return;
    Init_6253A(1);
    const std::vector<unsigned> order = calibrationAddresses(hardwareLines(s));
    // Five pairs, n followed by n + 5. Comparing vectors checks the order as well as the set of
    // words, so reading 0 to 9 in sequence would fail.
    const std::vector<unsigned> expected{0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
    report.step(order == expected, "Init_6253A(1)", "calibration read",
                "calibration memory words read: " + addressList(order));

    for (const Range &r : kRanges) {
        // Gain 4 is the current range: it needs the milliampere setter here and Get_AD_IValue
        // below, while the other gains use volts and pass their gain to Get_AD_FValue.
        if (r.gain == 4)
            kivosim_6253a_set_milliamperes(s.sim(), r.channel, r.value);
        else
            kivosim_6253a_set_volts(s.sim(), r.channel, r.value);
        Set_6253A_Channel_Gain_Mode(1, r.channel, r.gain, 0);
        const float v = r.gain == 4 ? Get_AD_IValue() : Get_AD_FValue(r.gain);
        // The calibration drops the raw code's two low bits: one code is four 2^-15 steps.
        const double code = 4.0 * r.fullScale / 32768.0;
        // The result may be off by one code, and the factor 1.001 leaves a sliver of room beyond
        // that.
        report.step(std::fabs(v - r.value) <= code * 1.001,
                    format("Set_6253A_Channel_Gain_Mode(1, %d, %d, 0), %s", r.channel, r.gain,
                           r.gain == 4 ? "Get_AD_IValue()" : format("Get_AD_FValue(%d)", r.gain).c_str()),
                    format("%.6f %s", static_cast<double>(v), r.unit),
                    format("input %d at %.6f %s, range +-%g %s (one code %.6f)", r.channel, r.value, r.unit,
                           r.fullScale, r.unit, code));
    }
    hardwareLines(s);

    kivosim_6253a_set_volts(s.sim(), 0, -4.75);
    int32_t raw[8] = {};
    float volts[8] = {};
    const int32_t polled = I6253A_AD_POLLING(1, 0, 0, 8, raw);
    ARRAY_HEX_TO_FLOAT_ALL(raw, volts, 1, 0, 8);
    // Adding 4.75 gives the distance from the applied -4.75 V: a reading of -4.749 V counts as an
    // error of 0.001 V. An element left at zero would show an error of 4.75 V and fail the step,
    // so all eight must be filled.
    double worst = 0;
    for (float v : volts) worst = std::max(worst, std::fabs(v + 4.75));
    report.step(polled == 0 && worst <= 4.0 * 10.0 / 32768 * 1.001,
                "I6253A_AD_POLLING(1, 0, 0, 8, raw), ARRAY_HEX_TO_FLOAT_ALL(raw, volts, 1, 0, 8)",
                format("returned %d; raw %d ... %d; volts %.5f ... %.5f", polled, raw[0], raw[7],
                       static_cast<double>(volts[0]), static_cast<double>(volts[7])),
                format("input 0 at -4.75 V; 9 conversions (the first dropped), largest error %.6f V", worst));

    Set_6253A_LED(1, 0xA5C3);
    uint16_t leds = 0;
    kivosim_6253a_get_panel(s.sim(), &leds, nullptr);
    report.step(leds == 0xA5C3, "Set_6253A_LED(1, 0xa5c3)", "", "LED pattern shown: " + hex16(leds));
}

// Each output is checked from two sides: what the simulated hardware drives, within one code, and
// what the library's read-back returns. The last loop reuses output 0, which was at -7.5 V, so
// reaching either end of the scale has to come from the new call.
void tourAnalogOutput(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "analog output module 6361: four outputs", "6361")) return;
    I6361_Initial(1);
    const std::vector<unsigned> words = calibrationAddresses(hardwareLines(s));
    report.step(words.size() == 25, "I6361_Initial(1)", "calibration read",
                format("%zu calibration memory words read (%s)", words.size(), addressList(words).c_str()));

    const double volts[4] = {-7.5, -2.25, 3.3, 9.9};
    for (int ch = 0; ch < 4; ++ch) {
        uint16_t low = 0, high = 0;
        // Calibration words 56 to 59 hold the low end for outputs 0 to 3, and words 60 to 63 the
        // high end.
        kivosim_analog_get_calibration(s.sim(), 56 + static_cast<uint32_t>(ch), &low);
        kivosim_analog_get_calibration(s.sim(), 60 + static_cast<uint32_t>(ch), &high);
        // The span between the two words covers 20 V, so a span of 16000 codes would make one code
        // 0.00125 V. If high is not above low, the divisor becomes 1, which avoids a division by
        // zero or a negative tolerance.
        const double code = 20.0 / (high > low ? high - low : 1);  // volts of one code
        I6361_VoltageOut(1, ch, static_cast<float>(volts[ch]));
        double driven = 0;
        kivosim_6361_get_output(s.sim(), ch, &driven, nullptr, nullptr);
        const float back = I6361_VoltageOutReadBack(1, ch);
        // The driven voltage is quantised and gets a tolerance, but the read-back must equal the
        // request exactly. The request is narrowed to float first, because 3.3 as a double differs
        // from 3.3 as a float.
        report.step(std::fabs(driven - volts[ch]) <= code * 1.001 && back == static_cast<float>(volts[ch]),
                    format("I6361_VoltageOut(1, %d, %.2f), I6361_VoltageOutReadBack(1, %d)", ch, volts[ch], ch),
                    format("read-back %.4f V", static_cast<double>(back)),
                    format("output %d drives %.5f V (one code %.5f V)", ch, driven, code));
    }
    {
        uint16_t low = 0, high = 0;
        // The current calibration has its own words, again indexed by output: 50 and 54 for output
        // 2, with a span of 20 mA.
        kivosim_analog_get_calibration(s.sim(), 48 + 2, &low);
        kivosim_analog_get_calibration(s.sim(), 52 + 2, &high);
        const double code = 20.0 / (high > low ? high - low : 1);
        I6361_CurrentOut(1, 2, 12.5f);
        double mA = 0;
        kivosim_6361_get_output(s.sim(), 2, nullptr, &mA, nullptr);
        report.step(std::fabs(mA - 12.5) <= code * 1.001, "I6361_CurrentOut(1, 2, 12.5)",
                    format("read-back %.4f mA", static_cast<double>(I6361_CurrentOutReadBack(1, 2))),
                    format("output 2 drives %.5f mA (one code %.5f mA)", mA, code));
    }
    // A raw code bypasses the conversion from volts, so it must arrive unchanged and is compared
    // without a tolerance.
    I6361_VoltageHexOut(1, 3, 0x1234);
    uint16_t code = 0;
    kivosim_6361_get_output(s.sim(), 3, nullptr, nullptr, &code);
    report.step(code == 0x1234 && I6361_VoltageHexOutReadBack(1, 3) == 0x1234, "I6361_VoltageHexOut(1, 3, 0x1234)",
                format("read-back 0x%04x", static_cast<unsigned>(I6361_VoltageHexOutReadBack(1, 3))),
                "output 3 code " + hex16(code));
    // Beyond the span the output stops at the end of the scale instead of wrapping round.
    for (const double v : {12.0, -10.5}) {
        I6361_VoltageOut(1, 0, static_cast<float>(v));
        double driven = 0;
        kivosim_6361_get_output(s.sim(), 0, &driven, nullptr, &code);
        // 12.0 V must give the top code 0x3FFF (16383) and -10.5 V must give 0.
        report.step(v > 0 ? code == 0x3FFF : code == 0, format("I6361_VoltageOut(1, 0, %.1f)", v), "",
                    format("output 0 at the end of the scale: code %u, %.4f V", static_cast<unsigned>(code), driven));
    }
    hardwareLines(s);
}

}  // namespace kivo::tool
