// Scenario files: a simulated world described in TOML, loaded whole or not at
// all. A file gives the module in the slot, the state file, the clock, start
// values of signals and changes in virtual time:
//
//   module = "6253a"            # empty, digital, 6253a, 6361, 6472, 6535, 6546
//   state = "board.state"       # relative to the scenario's folder
//   clock = "virtual"           # or "real" (kivo serve; in-process always virtual)
//   speed = 1.0                 # real clock: virtual seconds per wall second
//   step_us = 100               # how often ramps, waves and conditions are updated
//
//   [start]
//   "ai.3" = 4.2
//
//   [[change]]                  # a value at a time
//   signal = "cnt.2.hz"
//   at_ms = 100
//   value = 1000
//
//   [[change]]                  # a ramp from `from` to `to` over duration_ms
//   signal = "ai.0"
//   ramp = { from = 0.0, to = 5.0 }
//   at_ms = 0
//   duration_ms = 1000
//
//   [[change]]                  # a sine: offset + amplitude * sin(2 pi f t + phase)
//   signal = "ai.1"
//   sine = { amplitude = 2.0, offset = 0.0, frequency_hz = 50, phase_deg = 0 }
//
//   [[change]]                  # a square wave between low and high
//   signal = "ai.2"
//   square = { low = 0.0, high = 5.0, frequency_hz = 10, duty = 0.5 }
//
//   [[change]]                  # a value once another signal passes a level
//   signal = "motion.x.limit_plus"
//   value = 1
//   when = { signal = "motion.x.position", above = 5000 }   # or below = ...
//
// Times count from the moment the scenario is loaded. Waves run for
// duration_ms when it is given, for ever otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signals.h"

struct KivoSim;

namespace kivo::sim {

struct ScenarioChange {
    enum class Kind { Set, Ramp, Sine, Square, When };
    Kind kind = Kind::Set;
    const Signal *signal = nullptr;
    int line = 0;
    uint64_t atUs = 0;
    uint64_t durationUs = 0;  // 0: a wave runs for ever
    double value = 0;         // Set, When
    double from = 0, to = 0;  // Ramp
    double amplitude = 0, offset = 0, frequencyHz = 0, phaseDeg = 0;  // Sine
    double low = 0, high = 0, duty = 0.5;                             // Square (frequencyHz, phaseDeg too)
    const Signal *watch = nullptr;  // When
    double level = 0;
    bool above = true;
};

struct Scenario {
    std::string path;
    std::string module;     // command-line name, "" when the file names none
    std::string stateFile;  // "" when the file names none
    std::string clock = "virtual";
    double speed = 1.0;
    uint64_t stepUs = 100;
    std::vector<std::pair<const Signal *, double>> start;
    std::vector<ScenarioChange> changes;
};

// The keys a scenario file may hold, table by table: the reader accepts these
// and no others, and docs/scenarios.md describes each one. The keys of
// [start] are signal names, so it has none of its own here.
struct ScenarioKey {
    std::string_view table;  // "" (the file's top level), "change", "ramp", "sine", "square", "when"
    std::string_view name;
};
inline constexpr ScenarioKey kScenarioKeys[] = {
    {"", "module"},          {"", "state"},           {"", "clock"},
    {"", "speed"},           {"", "step_us"},         {"", "start"},
    {"", "change"},          {"change", "signal"},    {"change", "at_ms"},
    {"change", "duration_ms"}, {"change", "value"},   {"change", "ramp"},
    {"change", "sine"},      {"change", "square"},    {"change", "when"},
    {"ramp", "from"},        {"ramp", "to"},          {"sine", "amplitude"},
    {"sine", "offset"},      {"sine", "frequency_hz"}, {"sine", "phase_deg"},
    {"square", "low"},       {"square", "high"},      {"square", "frequency_hz"},
    {"square", "duty"},      {"square", "phase_deg"}, {"when", "signal"},
    {"when", "above"},       {"when", "below"},
};
// "signal, at_ms, ...": the keys of one table, in the order above.
std::string scenarioKeyNames(std::string_view table);

// The model name of a module's command-line name ("6253a" -> "6253A", "empty"
// -> ""); false when the name is unknown.
bool scenarioModuleModel(const std::string &name, std::string &model);
// "empty, digital, 6253a, ..."
std::string scenarioModuleNames();

// Reads and checks a file against the signals of the module it names, or of
// `slotModel` (the model in the slot now) when it names none. false: refused,
// `error` is "FILE:LINE: reason".
bool readScenario(const std::string &path, const std::string &slotModel, Scenario &scenario,
                  std::string &error);

// Puts a checked scenario into effect: the state file, the module, the start
// values, then the changes from now on. false (with the reason) only when the
// state file is refused, and then nothing has changed.
bool applyScenario(KivoSim &sim, const Scenario &scenario, std::string &error);

}  // namespace kivo::sim
