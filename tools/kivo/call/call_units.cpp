/*
 * Turns a returned JSON value into the text a person reads, in two stages. presentationOf() picks
 * a unit, a resolution or a status flag from the function's name, the value's name and, for analog
 * inputs, the gain among the arguments. present() applies that choice to a single number or to the
 * elements of an array, while typedHex() tells from the arguments whether integers were typed in
 * hex. Nothing is kept between calls.
 */
#include "call_units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "trace_decode.h"

namespace kivo::tool {

namespace {

// Full-scale values of the analog input's gain codes 0 to 4; a code converts
// to full scale times a fraction in steps of 2^-15.
constexpr double kFullScale[] = {10, 5, 2.5, 1.25, 20};
constexpr double kCodeStep = 1.0 / 32768;
// The analog output's 14-bit code over its 20 V and 20 mA spans.
constexpr double kOutputStep = 20.0 / 16384;
// Frequencies come from counts over whole milliseconds; three decimals of a hertz show what the module measured.
constexpr double kHertzStep = 0.001;

// gainAt is the position of the gain code among the arguments. A missing argument gives a plain
// presentation; a code outside 0 to 4 has no full scale in the table, so the value is labelled as
// a fraction of it.
Presentation analogInput(const std::vector<std::string> &arguments, size_t gainAt) {
    if (gainAt >= arguments.size()) return {};
    char *end = nullptr;
    const long gain = std::strtol(arguments[gainAt].c_str(), &end, 0);
    if (gain < 0 || gain > 4) return {"of full scale", kCodeStep, false};
    // Gain 0 gives a step of 10 / 32768, about 0.000305 V, which number() shows with four
    // decimals. Gain 4 is the one range in mA.
    return {gain == 4 ? "mA" : "V", kFullScale[gain] * kCodeStep, false};
}

struct Entry {
    const char *function;
    const char *value;
    Presentation how;
};

// Values whose header gives them a unit.
const Entry kEntries[] = {
    {"Get_AD_IValue", "result", {"mA", 20 * kCodeStep}},
    {"I6361_VoltageOutReadBack", "result", {"V", kOutputStep}},
    {"I6361_CurrentOutReadBack", "result", {"mA", kOutputStep}},
    {"i6472_ReadFreq", "frequency", {"Hz", kHertzStep}},
    {"i6472_ReadLowPassUs", "microseconds", {"us"}},
    {"i6472_ReadCntAndT", "secondStamp", {"ms"}},
    {"i6472_ReadCntAndT", "firstStamp", {"ms"}},
    {"i6472_ReadFreqConfiguration", "time0", {"ms"}},
    {"i6472_ReadFreqConfiguration", "time1", {"ms"}},
    {"i6472_ReadFreqConfiguration", "time2", {"ms"}},
    {"i6472_ReadFreqConfiguration", "count0", {"counts"}},
    {"i6472_ReadFreqConfiguration", "count1", {"counts"}},
    {"i6472_ReadFreqConfiguration", "count2", {"counts"}},
    {"i6535_GET_ENCODER", "result", {"counts"}},
    {"i6535_GET_ENCODER32", "result", {"counts"}},
    {"GetTimeTicks", "result", {"ms"}},
};

std::string number(const nlohmann::json &v, const Presentation &how, bool hex) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (how.step <= 0) return v.dump();
        // The step sets the decimals: 20 / 16384 is about 0.00122, its -log10 about 2.91, so three
        // are shown. Taking off 1e-9 keeps a step of 0.001 at three even if the logarithm lands a
        // hair above 3.
        const int decimals = how.step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(how.step) - 1e-9));
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, d);
        return text;
    }
    // Digits 0 to 9 read the same in both bases and stay plain.
    if (hex && v.is_number_unsigned() && v.get<unsigned long long>() > 9) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", v.get<unsigned long long>());
        return text;
    }
    // Negative integers fail this test and stay decimal instead of turning into a 64-bit pattern.
    if (hex && v.is_number_integer() && v.get<long long>() > 9) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", v.get<long long>());
        return text;
    }
    // Values past a byte are addresses, words or bit patterns more often than counts.
    if (how.unit.empty() && !how.status && v.is_number_integer()) {
        // An unsigned value beyond the signed range turns negative here, fails n > 255 and is
        // shown in decimal alone.
        const long long n = v.is_number_unsigned() ? static_cast<long long>(v.get<unsigned long long>())
                                                   : v.get<long long>();
        if (n > 255 && n <= 0xFFFFFFFFLL) return v.dump() + " (" + hex32(static_cast<uint32_t>(n)) + ")";
    }
    return v.dump();
}

}  // namespace

Presentation presentationOf(const std::string &function, const std::string &value,
                            const std::vector<std::string> &arguments) {
    if (function == "Get_AD_FValue" && value == "result") return analogInput(arguments, 0);
    if (function == "HEX_TO_FLOAT" && value == "result") return analogInput(arguments, 2);
    if (function == "ARRAY_HEX_TO_FLOAT_ALL" && value == "destination") return analogInput(arguments, 2);
    // The table comes before the i6472_ rule below, so an entry for the result of such a function
    // would win over the status reading.
    for (const Entry &e : kEntries)
        if (function == e.function && value == e.value) return e.how;
    // Every counter operation that returns an int returns a status code.
    if (value == "result" && function.rfind("i6472_", 0) == 0 && function != "i6472_AutoScan")
        return {"", 0, true};
    return {};
}

std::string counterStatusName(long long code) {
    switch (code) {
    case 0: return "done";
    case 1: return "bad slot";
    case 2: return "bad channel";
    case 3: return "bad mode";
    case 4: return "no counter module";
    case 5: return "bad EEPROM address";
    case 6: return "bad filter time";
    case -5: return "EEPROM write timeout";
    default: return "";
    }
}

std::string present(const nlohmann::json &value, const Presentation &how, bool hex) {
    if (value.is_array()) {
        // The unit follows the closing bracket once, as in "[0.5000, 1.2500] V" at gain 0.
        std::string text = "[";
        for (size_t i = 0; i < value.size(); ++i) text += (i ? ", " : "") + number(value[i], how, hex);
        return text + "]" + (how.unit.empty() ? "" : " " + how.unit);
    }
    if (!value.is_number()) return value.dump();
    // Status codes are handled before hex is looked at, so they stay decimal: -5 reads "-5 (EEPROM
    // write timeout)", and a code without a name is just the number.
    if (how.status && value.is_number_integer()) {
        const std::string name = counterStatusName(value.get<long long>());
        return value.dump() + (name.empty() ? "" : " (" + name + ")");
    }
    return number(value, how, hex) + (how.unit.empty() ? "" : " " + how.unit);
}

bool typedHex(const std::vector<std::string> &arguments) {
    for (const std::string &a : arguments) {
        const size_t digits = !a.empty() && a[0] == '-' ? 1 : 0;
        // Something must follow the prefix, so a bare "0x" does not count, while "-0x1" does.
        if (a.size() > digits + 2 && a[digits] == '0' && (a[digits + 1] == 'x' || a[digits + 1] == 'X')) return true;
    }
    return false;
}

}  // namespace kivo::tool
