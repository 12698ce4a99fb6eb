// kivo set, kivo get and kivo watch: the signals of the simulated hardware by
// name. They work on a served controller (--connect, the socket KIVO_SIM names,
// or the default socket of kivo serve); set and get also on a simulator of
// their own when --module, --state or --scenario set one up (useful with
// --state: a board EEPROM byte set by name stays in the file).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include <nlohmann/json.hpp>

#include "client.h"
#include "path_writers.h"
#include "commands.h"
#include "session.h"
#include "signals.h"
#include "socket_server.h"
#include "watch_svg.h"

namespace kivo::tool {
namespace {

// Where the signals live: a served controller, or a session of the command's own.
struct SignalTarget {
    // After open() succeeds, one of the two pointers is set and the other is null. get() and set()
    // test `client` first and otherwise use `session` without a check, so neither may be called on
    // a target that open() has not filled.
    std::unique_ptr<serve::Client> client;
    std::unique_ptr<Session> session;

    // The simulator call answers with a truth value and keeps its reason apart, so the reason is
    // fetched from the same simulator straight after the failure. `error` is left as it was on
    // success.
    bool get(const std::string &name, double &value, std::string &error) {
        if (client) return client->getSignal(name, value, error);
        if (kivosim_signal_get(session->sim(), name.c_str(), &value)) return true;
        error = kivosim_last_error(session->sim());
        return false;
    }
    bool set(const std::string &name, double value, std::string &error) {
        if (client) return client->setSignal(name, value, error);
        if (kivosim_signal_set(session->sim(), name.c_str(), value)) return true;
        error = kivosim_last_error(session->sim());
        return false;
    }
};

// Any one of the three options is enough. runSet and runGet let this choose a simulator of their
// own, while runWatch uses the same test to refuse the options.
bool ownSimulator(const SignalOptions &o) {
    return !o.slot.module.empty() || !o.world.stateFile.empty() || !o.world.scenario.empty();
}

// The first source that is given wins: --connect, then KIVO_SIM, then the default path. A KIVO_SIM
// that is set but empty counts as not set. `error` can be filled by the last source alone, whose
// empty result tells open() that there is no path.
std::string servedSocket(const SignalOptions &o, std::string &error) {
    if (!o.world.connect.empty()) return o.world.connect;
    if (const char *named = std::getenv("KIVO_SIM"); named != nullptr && named[0] != 0) return named;
    return serve::defaultSocketPath(error);
}

// Opens the target; false with the message written.
bool open(const char *command, const SignalOptions &o, bool mayOwn, SignalTarget &target, std::ostream &err) {
    // The options that set up a simulator outrank KIVO_SIM: with --state given, a served
    // controller named in the environment is not contacted. An explicit --connect beside them is a
    // contradiction and is refused.
    if (mayOwn && ownSimulator(o)) {
        if (!o.world.connect.empty()) {
            err << "kivo " << command << ": --connect uses the served controller's module, state and scenario\n";
            return false;
        }
        target.session = std::make_unique<Session>();
        SlotChoice choice;
        // `choice.module` is dereferenced below, so the slot has to be resolved first. The chain
        // after it stops at its first failure, which means the world is prepared only on a working
        // session that already has its module inserted.
        if (!resolveSlot(o.slot, kDefaultModule, kDefaultPlainId, choice, err)) return false;
        if (!target.session->ok() || !target.session->insert(*choice.module, choice.plainId) ||
            !target.session->prepareWorld(o.world, err))
            return false;
        return true;
    }
    std::string error;
    const std::string socket = servedSocket(o, error);
    if (socket.empty()) {
        err << "kivo " << command << ": " << error << "\n";
        return false;
    }
    target.client = serve::Client::connect(socket, error);
    if (!target.client) {
        err << "kivo " << command << ": " << error << "\n";
        return false;
    }
    return true;
}

// A value as typed: a number (decimal, 0x hex), true/false, on/off.
bool parseValue(const std::string &text, double &value) {
    // The words are matched exactly and in lower case; "True" falls through to the number parser
    // and is refused there.
    if (text == "true" || text == "on") {
        value = 1;
        return true;
    }
    if (text == "false" || text == "off") {
        value = 0;
        return true;
    }
    if (text.empty()) return false;
    char *end = nullptr;
    // The prefix needs at least one character after it. "0x1F" is read from "1F" in base 16 and
    // gives 31, while a bare "0x" goes to strtod, which reads the 0, stops at the x and so fails
    // the test at the end.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = static_cast<double>(std::strtoull(text.c_str() + 2, &end, 16));
    } else {
        value = std::strtod(text.c_str(), &end);
    }
    // The whole text has to be used up: "12ms" stops at the m and is refused, and so is a lone
    // space, where nothing is converted. strtod also accepts "inf" and "nan" and turns "1e999"
    // into infinity; isfinite keeps these from reaching a signal.
    return end != nullptr && *end == 0 && std::isfinite(value);
}

// The unit is looked up by name among the signals of all modules, not asked of the target, so this
// works the same for a served controller. A name that is not found, or a signal with an empty
// unit, gives the bare number.
std::string withUnit(const std::string &name, double value) {
    std::string text = sim::formatSignalValue(value);
    if (const sim::Signal *s = sim::findSignalOfAnyModule(name); s != nullptr && s->family->unit[0] != 0)
        text += std::string(" ") + s->family->unit;
    return text;
}

// A session of the command's own gets the last word on the exit status, so runSet and runGet leave
// through here once open() has succeeded, after a failed signal too. A served controller needs no
// closing step and the status passes unchanged.
int finish(const char *command, SignalTarget &target, int status, std::ostream &err) {
    if (target.session) return target.session->finish(status, err);
    (void)command;
    return status;
}

}  // namespace

// Works in two passes: parse every item, then open the target and set the values in the order
// given. A typing mistake in the last item therefore changes nothing, whereas a signal that is
// refused during the second pass stops the loop after the earlier ones have been set.
int runSet(const SignalOptions &options, std::ostream &out, std::ostream &err) {
    if (options.items.empty()) {
        err << "kivo set: give SIGNAL=VALUE (kivo info lists the signals)\n";
        return kExitUsage;
    }
    // Every item is read before anything is set.
    std::vector<std::pair<std::string, double>> items;
    for (const std::string &item : options.items) {
        // The split is at the first equals sign, so "a=b=c" is the signal "a" with the value
        // "b=c", which then fails as a number. An equals sign in front leaves no name and is
        // refused here.
        const size_t equals = item.find('=');
        double value = 0;
        if (equals == std::string::npos || equals == 0) {
            err << "kivo set: '" << item << "' is not SIGNAL=VALUE\n";
            return kExitUsage;
        }
        if (!parseValue(item.substr(equals + 1), value)) {
            err << "kivo set: " << item.substr(0, equals) << ": '" << item.substr(equals + 1) << "' is not a number\n";
            return kExitUsage;
        }
        items.emplace_back(item.substr(0, equals), value);
    }
    SignalTarget target;
    if (!open("set", options, true, target, err)) return kExitUsage;
    nlohmann::json report = nlohmann::json::object();
    for (const auto &[name, value] : items) {
        std::string error;
        if (!target.set(name, value, error)) {
            err << "kivo set: " << error << "\n";
            return finish("set", target, kExitUsage, err);
        }
        // The report is keyed by name: a signal given twice is set twice and printed twice as
        // text, but appears once in the JSON with its last value.
        report[name] = value;
        if (!options.json) out << name << " = " << withUnit(name, value) << "\n";
    }
    if (options.json) out << report.dump() << "\n";
    return finish("set", target, kExitOk, err);
}

// Text lines appear as each signal is read, so those before a failing name are already out. The
// JSON object is printed only after the loop, so a failure leaves no partial object on the output.
int runGet(const SignalOptions &options, std::ostream &out, std::ostream &err) {
    if (options.items.empty()) {
        err << "kivo get: name a signal (kivo info lists the signals)\n";
        return kExitUsage;
    }
    SignalTarget target;
    if (!open("get", options, true, target, err)) return kExitUsage;
    nlohmann::json report = nlohmann::json::object();
    for (const std::string &name : options.items) {
        double value = 0;
        std::string error;
        if (!target.get(name, value, error)) {
            err << "kivo get: " << error << "\n";
            return finish("get", target, kExitUsage, err);
        }
        report[name] = value;
        if (!options.json) out << name << " = " << withUnit(name, value) << "\n";
    }
    if (options.json) out << report.dump() << "\n";
    return finish("get", target, kExitOk, err);
}

// Checks the options, the chart file and the edge filter before it connects, then reads the
// starting levels, and then stays in the client's watch call until the callback ends it or it
// fails. The chart is drawn last, from what the callback gathered.
int runWatch(const SignalOptions &options, std::ostream &out, std::ostream &err) {
    if (options.items.empty()) {
        err << "kivo watch: name a signal (kivo info lists the signals)\n";
        return kExitUsage;
    }
    // The upper limit is one day in milliseconds, 24 * 3600 * 1000. It also makes the later cast
    // of the interval to 32 bits lossless.
    if (options.count < 0 || options.intervalMs < 0 || options.intervalMs > 86400000) {
        err << "kivo watch: --count and --interval take numbers from 0 (--interval at most 86400000 ms)\n";
        return kExitUsage;
    }
    if (ownSimulator(options)) {
        err << "kivo watch: watches a served controller; --module, --state and --scenario belong to kivo serve\n";
        return kExitUsage;
    }
    // The chart is written after the watch, so an endless one (--count 0) would never reach it.
    // The file is tried now because a path that cannot be written would otherwise show only after
    // the whole watch had been waited for.
    if (!options.svg.empty()) {
        std::string error;
        if (options.count == 0) {
            err << "kivo watch: --svg draws a watch that ends: give --count\n";
            return kExitUsage;
        }
        if (!canWriteFile(options.svg, error)) {
            err << "kivo watch: " << error << "\n";
            return kExitUsage;
        }
    }
    // One entry a signal, in the order they were named: its kind for the
    // edge filter, its values for the chart.
    std::vector<WatchedSignal> watched;
    for (const std::string &name : options.items) {
        // An unknown name is no error here: it counts as not digital and without a unit, and the
        // served controller gets to refuse it when its starting value is read below.
        const sim::Signal *s = sim::findSignalOfAnyModule(name);
        WatchedSignal w;
        w.name = name;
        w.digital = s != nullptr && s->family->type == sim::SignalType::Bool;
        w.unit = s != nullptr ? s->family->unit : "";
        watched.push_back(std::move(w));
    }
    const bool filtered = options.rising != options.falling;  // both: every change
    if ((options.rising || options.falling) &&
        std::none_of(watched.begin(), watched.end(), [](const WatchedSignal &w) { return w.digital; })) {
        err << "kivo watch: --rising and --falling filter digital signals, and none is watched\n";
        return kExitUsage;
    }
    SignalTarget target;
    // With `mayOwn` false, success means that `target.client` is set, which is why the code below
    // uses it directly instead of going through get().
    if (!open("watch", options, false, target, err)) return kExitUsage;
    long lines = 0;
    std::string error;
    // Where each signal starts: the level before its first change.
    double startUs = 0;
    // The simulated clock is read before the levels, and its time becomes the left edge of the
    // chart.
    if (!target.client->getSignal("clock.us", startUs, error)) {
        err << "kivo watch: " << error << "\n";
        return kExitUsage;
    }
    for (WatchedSignal &w : watched)
        if (!target.client->getSignal(w.name, w.startValue, error)) {
            err << "kivo watch: " << error << "\n";
            return kExitUsage;
        }
    std::vector<double> level;
    for (const WatchedSignal &w : watched) level.push_back(w.startValue);
    // Starts at the start time, so a watch without a later report still gives the chart an end
    // that is not before its beginning.
    double endSeconds = startUs / 1e6;
    const bool ok = target.client->watch(
        options.items, static_cast<uint32_t>(options.intervalMs),
        [&](uint64_t timeUs, const std::string &name, double value) {
            const double seconds = static_cast<double>(timeUs) / 1e6;
            endSeconds = std::max(endSeconds, seconds);
            bool shown = true;
            // The loop goes on after a match: a name given twice has two entries, and each has to
            // follow the level.
            for (size_t i = 0; i < watched.size(); ++i) {
                if (watched[i].name != name) continue;
                watched[i].changes.push_back({seconds, value});
                // An edge is a change of level in the filter's direction; a
                // report of the level it already had is none.
                if (watched[i].digital && filtered && (value == level[i] || (value > level[i]) != options.rising))
                    shown = false;
                // The level follows hidden reports too. With --rising and a level of 0, a report
                // of 1 is shown and the 0 after it is hidden; only because that 0 is stored here
                // does the next 1 count as an edge again.
                level[i] = value;
            }
            if (!shown) return true;
            if (options.json) {
                out << nlohmann::json{{"time_us", timeUs}, {"signal", name}, {"value", value}}.dump() << "\n";
            } else {
                char time[32];
                std::snprintf(time, sizeof time, "%.6f", static_cast<double>(timeUs) / 1e6);
                out << time << " s  " << name << " = " << withUnit(name, value) << "\n";
            }
            // Without this, a program reading through a pipe would see the lines only when the
            // buffer fills.
            out.flush();
            // Returning false ends the watch. Hidden reports have returned earlier and do not
            // count: with --count 2 the first shown line gives 1 < 2 and goes on, the second gives
            // 2 < 2 and stops. A count of 0 goes on without counting.
            return options.count == 0 || ++lines < options.count;
        },
        error);
    if (!ok) {
        err << "kivo watch: " << error << "\n";
        return kExitUsage;
    }
    // The chart holds the hidden changes as well, since they are stored before the filter decides;
    // the title names the filter that applied to the printed lines.
    if (!options.svg.empty()) {
        std::string title = "kivo watch";
        for (const std::string &name : options.items) title += " " + name;
        if (options.rising != options.falling) title += options.rising ? " (rising edges)" : " (falling edges)";
        if (!writeFile(options.svg, watchSvg(title, startUs / 1e6, endSeconds, watched), error)) {
            err << "kivo watch: " << error << "\n";
            return kExitFailed;
        }
    }
    return kExitOk;
}

}  // namespace kivo::tool
