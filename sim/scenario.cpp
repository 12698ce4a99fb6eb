/*
 * Turns a TOML file into a Scenario and puts it into effect on a running simulator, as two
 * separate steps. readScenario parses the text and hands it to Reader, which throws a Refusal at
 * the first fault, so the caller's Scenario is replaced only when the whole file holds.
 * applyScenario then works under the controller's mutex: state file check, module, state file,
 * start values, and last a scheduled action for each change. Ramps, waves and conditions
 * reschedule themselves in virtual time through schedule, with shapeValue giving the value for the
 * time elapsed.
 */
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>

#include <toml++/toml.h>

#include "capi_internal.h"
#include "catalogue.h"
#include "controller.h"
#include "regular_file.h"
#include "state_file.h"

namespace kivo::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kLargestScenario = 16u << 20;  // far above any file written by hand

// The modules a scenario can put into the slot: the catalogue's, without the
// plain module (it needs an identification byte of its own).
const ModuleEntry *findModuleEntry(const std::string &name) {
    const ModuleEntry *entry = findEntry(name);
    // The plain module is told apart by address, not by name, so findEntry and plainEntry have to
    // give out the same object for it.
    return entry == nullptr || entry == &plainEntry() ? nullptr : entry;
}

// A refusal that names the place in the file.
struct Refusal {
    int line;
    std::string reason;
};

// Gives the line where the node begins, for the message of a Refusal.
int lineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// Takes an integer, a float or a bool as a double, so a bool signal can be written as true or as
// 1. Other kinds of node, such as a text, give nullopt, which anyNumber turns into a refusal.
std::optional<double> number(const toml::node &node) {
    if (auto v = node.as_integer()) return static_cast<double>(v->get());
    if (auto v = node.as_floating_point()) return v->get();
    if (auto v = node.as_boolean()) return v->get() ? 1.0 : 0.0;
    return std::nullopt;
}

// Checks a parsed file against the signals of one module and fills a Scenario from it. Each helper
// either returns a usable value or throws a Refusal with the line, so read needs no error paths of
// its own.
class Reader {
public:
    Reader(const std::string &slotModel) : model_(slotModel) {}

    // The module key has to come first: it sets model_, and signalNamed looks up the names under
    // start and change in that model's signals. The scenario may be half filled when a Refusal
    // leaves this method, so the caller has to drop it then.
    void read(const toml::table &root, Scenario &scenario) {
        knownKeysOnly(root, "");
        if (const toml::node *node = root.get("module")) {
            scenario.module = text(*node, "module");
            const ModuleEntry *entry = findModuleEntry(scenario.module);
            if (entry == nullptr)
                throw Refusal{lineOf(*node), "no module named '" + scenario.module + "' (known: " +
                                                 scenarioModuleNames() + ")"};
            // The entry's own name replaces the text of the file, because applyScenario hands this
            // string to kivosim_insert_module later.
            scenario.module = entry->name;
            model_ = entry->model;
        }
        if (const toml::node *node = root.get("state")) {
            scenario.stateFile = text(*node, "state");
            if (scenario.stateFile.empty()) throw Refusal{lineOf(*node), "state: an empty path"};
        }
        if (const toml::node *node = root.get("clock")) {
            scenario.clock = text(*node, "clock");
            if (scenario.clock != "virtual" && scenario.clock != "real")
                throw Refusal{lineOf(*node), "clock: '" + scenario.clock + "' is neither virtual nor real"};
        }
        if (const toml::node *node = root.get("speed")) {
            scenario.speed = positive(*node, "speed");
        }
        if (const toml::node *node = root.get("step_us")) {
            const double step = positive(*node, "step_us");
            // positive has already refused 0 and below, so a whole number here is at least 1: 0.5
            // fails because its floor is 0. A step of 0 must not get through, as schedule adds it
            // to the present time to find its next run.
            if (step != std::floor(step) || step > 1e9)
                throw Refusal{lineOf(*node), "step_us: " + formatSignalValue(step) +
                                                 " is not a whole number of microseconds from 1 to 1000000000"};
            scenario.stepUs = static_cast<uint64_t>(step);
        }
        if (const toml::node *node = root.get("start")) {
            const toml::table *table = node->as_table();
            if (table == nullptr) throw Refusal{lineOf(*node), "start: a table of signal = value"};
            // A toml::table iterates in the order of its sorted keys, not in that of the file, and
            // the start values are applied in this order. With both "ai.3" and "ai.3.ma" given,
            // the second is set last and decides the input. The keys must be in quotes: a bare
            // ai.3 is a nested table under the key ai, which names no signal.
            for (auto &&[key, value] : *table) {
                const Signal *signal = signalNamed(std::string(key.str()), lineOf(value));
                scenario.start.emplace_back(signal, checked(*signal, value, "value"));
            }
        }
        if (const toml::node *node = root.get("change")) {
            const toml::array *changes = node->as_array();
            // Once every element is known to be a table, as_table below cannot give a null
            // pointer.
            if (changes == nullptr || !changes->is_array_of_tables())
                throw Refusal{lineOf(*node), "change: write each change as [[change]]"};
            for (const toml::node &change : *changes) scenario.changes.push_back(readChange(*change.as_table()));
        }
    }

private:
    static std::string text(const toml::node &node, const char *what) {
        const auto *value = node.as_string();
        if (value == nullptr) throw Refusal{lineOf(node), std::string(what) + ": expected a text in quotes"};
        return value->get();
    }

    static double anyNumber(const toml::node &node, const char *what) {
        const std::optional<double> value = number(node);
        // TOML allows inf and nan as floats; they are refused here, so the range checks and casts
        // that follow work on finite numbers.
        if (!value || !std::isfinite(*value)) throw Refusal{lineOf(node), std::string(what) + ": expected a number"};
        return *value;
    }

    static double positive(const toml::node &node, const char *what) {
        const double value = anyNumber(node, what);
        if (!(value > 0)) throw Refusal{lineOf(node), std::string(what) + ": must be above 0"};
        return value;
    }

    // Converts to whole microseconds, rounded to the nearest: 0.5 ms becomes 500 and 0.0001 ms
    // becomes 0. The upper limit gives 1e15 us, which fits the integer and is still exact as a
    // double.
    static uint64_t milliseconds(const toml::node &node, const char *what) {
        const double ms = anyNumber(node, what);
        if (ms < 0 || ms > 1e12)
            throw Refusal{lineOf(node),
                          std::string(what) + ": " + formatSignalValue(ms) + " is outside 0..1000000000000 ms"};
        return static_cast<uint64_t>(std::llround(ms * 1000.0));
    }

    // The signal returned belongs to a list that signals.cpp keeps for the life of the program, so
    // a Scenario can store the pointer.
    const Signal *signalNamed(const std::string &name, int line) const {
        const Signal *signal = findSignalFor(model_, name);
        if (signal == nullptr)
            throw Refusal{line, "no signal named '" + name + "' (slot: " + (model_.empty() ? "empty" : model_) + ")"};
        return signal;
    }

    // A value the signal takes; the message names the signal and its range.
    static double checkedValue(const Signal &signal, double value, int line) {
        std::string error;
        // checkSignalValue also refuses read-only signals, which is how an output named under
        // start is turned away.
        if (!checkSignalValue(signal, value, error)) throw Refusal{line, error};
        return value;
    }

    static double checked(const Signal &signal, const toml::node &node, const char *what) {
        return checkedValue(signal, anyNumber(node, what), lineOf(node));
    }

    // The reference points into the parsed table and is good only while that table lives. The line
    // passed in is that of the enclosing table, since a missing key has none.
    static const toml::node &required(const toml::table &table, const char *key, int line, const char *in) {
        const toml::node *node = table.get(key);
        if (node == nullptr) throw Refusal{line, std::string(in) + ": '" + key + "' is missing"};
        return *node;
    }

    // Refuses the first key of `table` that the key table does not give it.
    static void knownKeysOnly(const toml::table &table, std::string_view name) {
        // The name selects the rows of kScenarioKeys, with "" for the top level. A key added to
        // the reader has to be added to that table too, or it is refused here before it is ever
        // looked at.
        for (auto &&[key, value] : table) {
            const std::string_view given = key.str();  // a structured binding is not for a lambda to capture
            const bool known = std::any_of(std::begin(kScenarioKeys), std::end(kScenarioKeys),
                                           [&](const ScenarioKey &k) { return k.table == name && k.name == given; });
            if (!known)
                throw Refusal{lineOf(value), (name.empty() ? std::string() : std::string(name) + ": ") +
                                                 "unknown key '" + std::string(key.str()) +
                                                 "' (known: " + scenarioKeyNames(name) + ")"};
        }
    }

    // The word in `what` serves twice, as the start of the message and as the table name for
    // knownKeysOnly, so it must be spelled as in kScenarioKeys.
    static const toml::table &inlineTable(const toml::node &node, const char *what) {
        const toml::table *table = node.as_table();
        if (table == nullptr) throw Refusal{lineOf(node), std::string(what) + ": expected a table { ... }"};
        knownKeysOnly(*table, what);
        return *table;
    }

    // Builds one change in a fixed order: the signal, the times, exactly one of value, ramp, sine
    // and square, and then an optional condition. The signal comes first because its type decides
    // which shapes are allowed and its range limits their values.
    ScenarioChange readChange(const toml::table &table) {
        const int line = lineOf(table);
        knownKeysOnly(table, "change");
        ScenarioChange change;
        change.line = line;
        const toml::node &name = required(table, "signal", line, "change");
        change.signal = signalNamed(text(name, "signal"), lineOf(name));
        // Tested before the shapes so that the refusal points at the line of the signal's name.
        if (change.signal->readOnly()) throw Refusal{lineOf(name), change.signal->name + " is read only"};
        if (const toml::node *at = table.get("at_ms")) change.atUs = milliseconds(*at, "at_ms");
        if (const toml::node *d = table.get("duration_ms")) change.durationUs = milliseconds(*d, "duration_ms");

        int shapes = 0;
        // Each comparison adds 0 or 1, so the sum is the number of shapes given. The tests below
        // let through one shape without a value, or a value without a shape.
        for (const char *shape : {"ramp", "sine", "square"}) shapes += table.get(shape) != nullptr;
        const toml::node *value = table.get("value");
        if (shapes > 1 || (shapes == 1 && value != nullptr))
            throw Refusal{line, "change: give one of value, ramp, sine and square"};
        if (shapes == 0 && value == nullptr) throw Refusal{line, "change: give one of value, ramp, sine and square"};
        const Signal &signal = *change.signal;
        const bool wave = table.get("sine") != nullptr || table.get("square") != nullptr;
        // shapeValue rounds ramps only, so a wave on an int signal would hand fractions to its
        // setter.
        if (wave && signal.family->type != SignalType::Float)
            throw Refusal{line, signal.name + ": a wave needs a signal of type float"};
        if (table.get("ramp") != nullptr && signal.family->type == SignalType::Bool)
            throw Refusal{line, signal.name + ": a ramp needs a number signal, not a bool"};

        if (value != nullptr) {
            change.kind = ScenarioChange::Kind::Set;
            change.value = checked(signal, *value, "value");
        } else if (const toml::node *node = table.get("ramp")) {
            const toml::table &ramp = inlineTable(*node, "ramp");
            change.kind = ScenarioChange::Kind::Ramp;
            change.from = checked(signal, required(ramp, "from", lineOf(*node), "ramp"), "from");
            change.to = checked(signal, required(ramp, "to", lineOf(*node), "ramp"), "to");
            // shapeValue divides by the duration. A time so short that it rounds to 0 us is
            // refused here as well.
            if (change.durationUs == 0) throw Refusal{lineOf(*node), "ramp: duration_ms is missing or 0"};
        } else if (const toml::node *node = table.get("sine")) {
            const toml::table &sine = inlineTable(*node, "sine");
            change.kind = ScenarioChange::Kind::Sine;
            change.amplitude = std::fabs(anyNumber(required(sine, "amplitude", lineOf(*node), "sine"), "amplitude"));
            if (const toml::node *o = sine.get("offset")) change.offset = anyNumber(*o, "offset");
            change.frequencyHz = positive(required(sine, "frequency_hz", lineOf(*node), "sine"), "frequency_hz");
            if (const toml::node *p = sine.get("phase_deg")) change.phaseDeg = anyNumber(*p, "phase_deg");
            // The two extremes of the sine must both be in range. On ai.0 (-10..10 V), offset 9
            // with amplitude 2 passes at 7 and is refused at 11.
            checkedValue(signal, change.offset - change.amplitude, lineOf(*node));
            checkedValue(signal, change.offset + change.amplitude, lineOf(*node));
        } else if (const toml::node *node = table.get("square")) {
            const toml::table &square = inlineTable(*node, "square");
            change.kind = ScenarioChange::Kind::Square;
            change.low = checked(signal, required(square, "low", lineOf(*node), "square"), "low");
            change.high = checked(signal, required(square, "high", lineOf(*node), "square"), "high");
            change.frequencyHz = positive(required(square, "frequency_hz", lineOf(*node), "square"), "frequency_hz");
            if (const toml::node *d = square.get("duty")) {
                change.duty = anyNumber(*d, "duty");
                if (change.duty < 0 || change.duty > 1)
                    throw Refusal{lineOf(*d), "duty: " + formatSignalValue(change.duty) + " is outside 0..1"};
            }
            if (const toml::node *p = square.get("phase_deg")) change.phaseDeg = anyNumber(*p, "phase_deg");
        }
        if (const toml::node *node = table.get("when")) {
            // A condition starts out as a plain value: the branch above has stored and checked it
            // as Set, and only the kind changes to When below.
            if (change.kind != ScenarioChange::Kind::Set)
                throw Refusal{lineOf(*node), "when: goes with a value, not with a ramp or a wave"};
            const toml::table &when = inlineTable(*node, "when");
            const toml::node &watched = required(when, "signal", lineOf(*node), "when");
            change.kind = ScenarioChange::Kind::When;
            change.watch = signalNamed(text(watched, "signal"), lineOf(watched));
            const toml::node *above = when.get("above");
            const toml::node *below = when.get("below");
            // Equal results mean that both keys are there or neither is.
            if ((above == nullptr) == (below == nullptr))
                throw Refusal{lineOf(*node), "when: give one of above and below"};
            change.above = above != nullptr;
            // The level need only be a finite number; it is not held against the watched signal's
            // range. That signal may be read only, since it is never set.
            change.level = anyNumber(above != nullptr ? *above : *below, change.above ? "above" : "below");
        }
        return change;
    }

    // The model whose signals the file may name: the one in the slot until a module key replaces
    // it, "" for an empty slot.
    std::string model_;
};

// The value of a ramp or wave `elapsedUs` after its start.
double shapeValue(const ScenarioChange &c, uint64_t elapsedUs) {
    const double seconds = static_cast<double>(elapsedUs) / 1e6;
    switch (c.kind) {
    case ScenarioChange::Kind::Ramp: {
        // A ramp from 0 to 5 over 1000000 us is at part 0.25 after 250000 us, which gives 1.25.
        // The duration is never 0, because readChange refuses such a ramp.
        const double part = std::min(1.0, static_cast<double>(elapsedUs) / static_cast<double>(c.durationUs));
        double v = c.from + (c.to - c.from) * part;
        if (c.signal->family->type == SignalType::Int) v = std::round(v);
        return v;
    }
    case ScenarioChange::Kind::Sine:
        // With 50 Hz, amplitude 2, offset 0 and phase 0, 5000 us is a quarter of a cycle, so the
        // sine is 1 and the value 2.
        return c.offset + c.amplitude * std::sin(2 * kPi * c.frequencyHz * seconds + c.phaseDeg * kPi / 180.0);
    case ScenarioChange::Kind::Square: {
        // Only the fraction of the cycle count matters: at 10 Hz, 60000 us gives 0.6, which is
        // past a duty of 0.5, so the wave is low. Taking the floor works for negative phases too:
        // -90 degrees starts at 0.75 of a cycle. A duty of 0 stays low and a duty of 1 stays high.
        const double cycles = c.frequencyHz * seconds + c.phaseDeg / 360.0;
        return cycles - std::floor(cycles) < c.duty ? c.high : c.low;
    }
    default: return c.value;
    }
}

// Values outside the range (a sine's rounding at its peak) are held at its ends.
void applyClamped(Controller &controller, const Signal &signal, double value) {
    value = std::min(signal.family->maximum, std::max(signal.family->minimum, value));
    applySignal(controller, signal, value);
}

// One change in virtual time: runs at its start, then every step until it is done.
void schedule(Controller &controller, ScenarioChange change, uint64_t startUs, uint64_t stepUs) {
    // One constant copy serves all the runs, so the change outlives the caller's Scenario.
    auto shared = std::make_shared<const ScenarioChange>(std::move(change));
    // The function needs a way to schedule itself again, but holds only a weak reference to
    // itself: a strong one would be a cycle that is never freed.
    auto run = std::make_shared<std::function<void(Controller &)>>();
    *run = [shared, startUs, stepUs, weak = std::weak_ptr<std::function<void(Controller &)>>(run)](Controller &c) {
        const ScenarioChange &ch = *shared;
        const uint64_t now = c.nowUs();
        const uint64_t elapsed = now - startUs;
        bool again = false;
        switch (ch.kind) {
        case ScenarioChange::Kind::Set: applySignal(c, *ch.signal, ch.value); break;
        case ScenarioChange::Kind::When: {
            const double watched = ch.watch->family->get(c, ch.watch->index);
            // The level itself counts as reached, for above as well as below. The signal is looked
            // at once a step, so a level passed and left again between two looks goes unnoticed.
            const bool reached = ch.above ? watched >= ch.level : watched <= ch.level;
            if (reached) {
                applySignal(c, *ch.signal, ch.value);
            } else {
                again = true;
            }
            break;
        }
        default: {
            // A wave without a duration is never over. When the end is reached, the value is
            // computed for exactly the duration, so a ramp finishes on its `to` even if this run
            // comes late.
            const bool over = ch.durationUs != 0 && elapsed >= ch.durationUs;
            applyClamped(c, *ch.signal, shapeValue(ch, over ? ch.durationUs : elapsed));
            again = !over;
            break;
        }
        }
        if (!again) return;
        // The action now running still owns the function, so the lock succeeds here. Capturing it
        // in the next action hands that ownership on; without a next action the function is freed.
        auto self = weak.lock();
        if (!self) return;
        uint64_t next = now + stepUs;
        // With a duration of 250 us and a step of 100 us the runs fall at 0, 100, 200 and 250 us
        // after the start. A condition ignores the duration and keeps to the step until it is met.
        if (ch.durationUs != 0 && ch.kind != ScenarioChange::Kind::When)
            next = std::min(next, startUs + ch.durationUs);  // the last value lands on the end
        c.at(next, [self](Controller &cc) { (*self)(cc); });
    };
    // The pending action holds the only strong reference to the function.
    controller.at(startUs, [run](Controller &c) { (*run)(c); });
}

}  // namespace

std::string scenarioKeyNames(std::string_view table) {
    std::string names;
    for (const ScenarioKey &key : kScenarioKeys)
        if (key.table == table) names += std::string(names.empty() ? "" : ", ") + std::string(key.name);
    return names;
}

// `model` is written only when the name is known.
bool scenarioModuleModel(const std::string &name, std::string &model) {
    const ModuleEntry *entry = findModuleEntry(name);
    if (entry == nullptr) return false;
    model = entry->model;
    return true;
}

std::string scenarioModuleNames() {
    std::string names;
    for (const ModuleEntry *m : catalogue())
        if (m != &plainEntry()) names += std::string(names.empty() ? "" : ", ") + m->name;
    return names;
}

// `scenario` is left as it was on any refusal, because the work is done on a local copy that is
// moved out at the end.
bool readScenario(const std::string &path, const std::string &slotModel, Scenario &scenario, std::string &error) {
    Scenario result;
    result.path = path;
    try {
        std::string text, reason;
        if (!readRegularFile(path, kLargestScenario, text, reason)) {
            error = path + ": " + reason;
            return false;
        }
        const toml::table root = toml::parse(text, path);
        Reader(slotModel).read(root, result);
    } catch (const toml::parse_error &e) {
        // A parse error carries its own position; the number is left out when the parser has none.
        // This handler must stand before the one for std::exception, from which toml++ derives its
        // parse error.
        const int line = static_cast<int>(e.source().begin.line);
        error = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + std::string(e.description());
        return false;
    } catch (const Refusal &r) {
        error = path + ":" + std::to_string(r.line) + ": " + r.reason;
        return false;
    } catch (const std::exception &e) {
        error = path + ": " + e.what();
        return false;
    }
    // A relative state path is taken from the scenario's folder: "demo/a.toml" with "board.state"
    // gives "demo/board.state". A scenario path without a slash leaves the name as it is.
    if (!result.stateFile.empty() && result.stateFile[0] != '/') {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) result.stateFile = path.substr(0, slash + 1) + result.stateFile;
    }
    scenario = std::move(result);
    return true;
}

// Expects a Scenario from readScenario, checked against the module that will be in the slot: its
// names and values are not checked again. When the file names no module, the slot must still hold
// the model that was given to readScenario.
bool applyScenario(KivoSim &sim, const Scenario &scenario, std::string &error) {
    Controller &controller = sim.controller;
    std::lock_guard<SimMutex> lock(controller.mutex());
    if (!scenario.stateFile.empty()) {
        // Checked before anything changes: a damaged file refuses the scenario.
        NonVolatile blocks;
        bool missing = false;
        const StateResult check = readStateFile(scenario.stateFile, blocks, &missing);
        // A state file that does not exist yet is no reason to refuse.
        if (!check.ok && !missing) {
            error = scenario.path + ": " + check.error;
            return false;
        }
    }
    // The state file is taken with the scenario's module in the slot (its
    // memories are checked against the file); when the file is refused, the
    // module that was there goes back, as it was.
    std::unique_ptr<Module> previous;
    if (!scenario.module.empty()) {
        // Taking the old module out first keeps it whole in `previous`, with its state, until the
        // state file is accepted.
        previous = controller.exchangeModule(nullptr);
        kivosim_insert_module(&sim, scenario.module.c_str(), 0);
    }
    if (!scenario.stateFile.empty()) {
        const StateResult result = controller.setStateFile(scenario.stateFile);
        if (!result.ok) {
            if (!scenario.module.empty()) controller.exchangeModule(std::move(previous));
            error = scenario.path + ": " + result.error;
            return false;
        }
    }
    // Start values come after the state file and the module, so they act on the new module and
    // have the last word over what was loaded.
    for (const auto &[signal, value] : scenario.start) applySignal(controller, *signal, value);
    // The time is read once, so the changes all count from the same instant.
    const uint64_t now = controller.nowUs();
    for (const ScenarioChange &change : scenario.changes) schedule(controller, change, now + change.atUs, scenario.stepUs);
    // Start values can alter what the state file keeps, such as a board EEPROM byte, so the file
    // is brought up to date before returning.
    controller.syncStateFile();
    return true;
}

}  // namespace kivo::sim
