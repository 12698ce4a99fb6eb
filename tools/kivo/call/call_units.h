// How `kivo call` shows what a function gave back: the unit its header gives
// the value, the step of the quantity's resolution (floats are rounded to it),
// the names of the counter module's status codes, and integers in the base
// the user typed.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::tool {

struct Presentation {
    std::string unit;    // "V", "mA", "Hz", "counts", "ms", "us"; empty: a plain number
    double step = 0;     // resolution of a float; 0: shown as it is
    bool status = false; // a status code of the counter module
};

// The presentation of `value` ("result" or an output's name) of `function`,
// called with these command-line values.
Presentation presentationOf(const std::string &function, const std::string &value,
                            const std::vector<std::string> &arguments);

// "done", "bad slot", ... or empty for a code the module does not give.
std::string counterStatusName(long long code);

// The value as a person reads it: rounded, with its unit or status name, in
// hex when hex is set (integers only).
std::string present(const nlohmann::json &value, const Presentation &how, bool hex);

// Whether the user typed any integer in 0x hex.
bool typedHex(const std::vector<std::string> &arguments);

}  // namespace kivo::tool
