// The signals of the simulated world: everything a user can set or watch on the
// simulated hardware, by one name each. The tool (set, get, watch, info),
// scenario files, the server, the panel and the bindings all read this table;
// docs/signals.md is generated from it.
//
// Names are dotted and lower case, channels counted as the library counts
// them, a unit in the name only where a quantity has two ("ao.2.volts",
// "ao.2.ma"). A family of signals is one entry with its channel numbers in
// braces ("ai.{n}"). Only the board's signals and those of the module in the
// slot exist at any time.
#pragma once

#include <string>
#include <vector>

namespace kivo::sim {

class Controller;

enum class SignalType { Bool, Int, Float };
const char *signalTypeName(SignalType type);  // "bool", "int", "float"

// One family of signals. A pattern has up to two numbers in braces; each takes
// the values first[i]..last[i], in order, and the description names them alike.
struct SignalFamily {
    const char *pattern;      // "ai.{n}", "board.eeprom.{block}.{address}", "clock.us"
    SignalType type;
    const char *unit;         // "V", "mA", "Hz", "counts", ""
    double minimum, maximum;  // the values a signal can take
    int first[2], last[2];
    const char *description;
    double (*get)(Controller &controller, const int *index);
    // nullptr: read only. Called with a value already checked against the range.
    void (*set)(Controller &controller, const int *index, double value);
};

// The families of one owner: "clock" and "board" (the controller), or the
// name of a module model ("6253A", "digital", ...).
struct SignalGroup {
    const char *owner;
    const char *title;
    std::vector<SignalFamily> families;
};
const std::vector<SignalGroup> &signalGroups();
// The group of a module model by its name, or nullptr when it has no signals.
const SignalGroup *moduleSignalGroup(const std::string &moduleName);

// One signal with its channel numbers filled in.
struct Signal {
    std::string name;
    std::string description;
    const SignalFamily *family;
    int index[2];
    bool readOnly() const { return family->set == nullptr; }
};

// The signals of the controller now: the clock's, the board's and those of the
// module in the slot. The list stays valid for the life of the program.
const std::vector<Signal> &signalsOf(const Controller &controller);
// nullptr when the controller has no signal of that name.
const Signal *findSignal(const Controller &controller, const std::string &name);
// A signal of that name on any module, for its type and unit; nullptr when no
// module has it.
const Signal *findSignalOfAnyModule(const std::string &name);
// The same for a controller with the board services and the model of this
// name in the slot ("" for an empty slot), without making one.
const Signal *findSignalFor(const std::string &moduleModel, const std::string &name);

// Get and set by name, with the controller's lock held inside. false: refused,
// and `error` says why ("no signal named ...", "do.7 is read only",
// "ai.3: 12.5 is outside -10..10 V"); a set of what the state file keeps (a
// board EEPROM byte) that the file could not take is refused too, the value
// put back ("board.eeprom.0.6 not set: state file ...").
bool getSignal(Controller &controller, const std::string &name, double &value, std::string &error);
bool setSignal(Controller &controller, const std::string &name, double value, std::string &error);
// What setSignal would answer, without setting.
bool checkSignal(Controller &controller, const std::string &name, double value, std::string &error);
// The checks of setSignal without setting (read only, type, range).
bool checkSignalValue(const Signal &signal, double value, std::string &error);
// Sets a signal already checked; the controller's lock must be held.
void applySignal(Controller &controller, const Signal &signal, double value);

// A value as the messages and the tool print it: whole numbers without a
// fraction, others with up to 15 significant digits.
std::string formatSignalValue(double value);
// "-10..10 V"
std::string signalRange(const SignalFamily &family);

// The page docs/signals.md, made from the table.
std::string signalsMarkdown();

}  // namespace kivo::sim
