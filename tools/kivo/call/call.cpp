// kivo call: exported functions called by name on a fresh simulated controller,
// one after another when separated by a lone ",", each with what it returned,
// what it wrote through its pointers and, with --trace, what the hardware saw.
#include <algorithm>
#include <cctype>
#include <ostream>

#include <nlohmann/json.hpp>

#include "call_table.h"
#include "call_units.h"
#include "commands.h"
#include "modules.h"
#include "path_writers.h"
#include "session.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

struct Planned {
    const Descriptor *function;
    std::vector<std::string> values;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

const Descriptor &lookUp(const std::string &name) {
    if (const Descriptor *d = findFunction(name)) return *d;
    std::string message = "no function named '" + name + "'";
    for (const Descriptor &d : callTable())
        if (lower(d.name) == lower(name)) message += " (did you mean " + d.name + "?)";
    throw CallError(message + "; kivo call --list shows them all");
}

std::vector<Planned> plan(const std::vector<std::string> &words) {
    std::vector<Planned> calls;
    if (words.empty()) throw CallError("name a function to call; kivo call --list shows them all");
    Planned current{nullptr, {}};
    for (const std::string &word : words) {
        if (word == ",") {
            if (current.function == nullptr) throw CallError("a ',' must follow a function and its arguments");
            calls.push_back(current);
            current = Planned{nullptr, {}};
        } else if (current.function == nullptr) {
            current.function = &lookUp(word);
        } else {
            current.values.push_back(word);
        }
    }
    if (current.function == nullptr) throw CallError("a ',' must be followed by a function");
    calls.push_back(current);
    // Argument counts are checked before anything runs.
    for (const Planned &p : calls) {
        if (p.values.size() != p.function->values)
            throw CallError(p.function->name + " takes " + std::to_string(p.function->values) + " argument" +
                            (p.function->values == 1 ? "" : "s") + ", " + std::to_string(p.values.size()) +
                            " given: " + p.function->signature);
        try {
            p.function->check(p.values);
        } catch (const CallError &e) {
            throw CallError(p.function->name + ": " + e.what() + "; " + p.function->signature);
        }
    }
    return calls;
}

void listFunctions(std::ostream &out) {
    std::string family;
    for (const Descriptor &d : callTable()) {
        if (d.family != family) {
            family = d.family;
            out << family << " (default module: " << familyModule(family).module << ")\n";
        }
        out << "  " << d.signature << "\n";
    }
}

}  // namespace

int runCall(const CallOptions &options, std::ostream &out, std::ostream &err) {
    if (options.list) {
        if (!options.words.empty()) {
            err << "kivo call: --list takes no function ('" << options.words.front() << "' given)\n";
            return kExitUsage;
        }
        listFunctions(out);
        return kExitOk;
    }
    std::vector<Planned> calls;
    try {
        calls = plan(options.words);
    } catch (const CallError &e) {
        err << "kivo call: " << e.what() << "\n";
        return kExitUsage;
    }
    std::string fileError;
    if (!options.vcd.empty() && !canWriteFile(options.vcd, fileError)) {
        err << "kivo call: " << fileError << "\n";
        return kExitUsage;
    }
    const FamilyModule family = familyModule(calls.front().function->family);
    SlotChoice choice;
    if (!resolveSlot(options.slot, family.module, family.id, choice, err)) return kExitUsage;

    Session session;
    if (!session.ok() || !session.insert(*choice.module, choice.plainId)) {
        err << "kivo call: the simulator could not be set up\n";
        return kExitFailed;
    }
    if (!choice.standIn.empty() && !options.json) out << "(" << choice.standIn << ")\n";
    kivosim_trace_clear(session.sim());
    if (!options.vcd.empty()) kivosim_record_lines(session.sim(), 1);

    // Whoever typed hex gets integers back in hex.
    std::vector<std::string> typed;
    for (const Planned &p : calls) typed.insert(typed.end(), p.values.begin(), p.values.end());
    const bool hex = typedHex(typed);
    const auto shown = [&options, hex](const Planned &p, const std::string &name, const nlohmann::json &v) {
        if (options.raw) return v.dump();
        return present(v, presentationOf(p.function->name, name, p.values), hex);
    };

    nlohmann::json report = {{"module", choice.module->name}, {"calls", nlohmann::json::array()}};
    int status = kExitOk;
    for (const Planned &p : calls) {
        session.arm(p.function->name);
        CallOutcome outcome;
        std::string hung;
        try {
            outcome = p.function->invoke(p.values);
            session.check();
        } catch (const CallError &e) {
            err << "kivo call: " << e.what() << "\n";
            return session.finish(kExitUsage, err);
        } catch (const HardwareWait &e) {
            hung = e.what();
            status = kExitHung;
        }
        TraceDecoder decoder(choice.module->name);
        for (const KivoSimEvent &e : drainTrace(session.sim())) decoder.feed(e);
        decoder.finish();

        nlohmann::json entry = {{"function", p.function->name}};
        nlohmann::json args = nlohmann::json::object();
        for (const auto &[name, v] : outcome.arguments) args[name] = v;
        entry["arguments"] = args;
        entry["result"] = outcome.hasResult ? outcome.result : nlohmann::json(nullptr);
        nlohmann::json outputs = nlohmann::json::object();
        for (const auto &[name, v] : outcome.outputs) outputs[name] = v;
        entry["outputs"] = outputs;
        nlohmann::json units = nlohmann::json::object();
        const auto noteUnit = [&](const std::string &name) {
            const Presentation how = presentationOf(p.function->name, name, p.values);
            if (!how.unit.empty()) units[name] = how.unit;
            if (how.status && outcome.result.is_number_integer())
                entry["status"] = counterStatusName(outcome.result.get<long long>());
        };
        if (outcome.hasResult) noteUnit("result");
        for (const auto &[name, v] : outcome.outputs) noteUnit(name);
        if (!units.empty()) entry["units"] = units;
        entry["requests"] = decoder.requests();
        if (!hung.empty()) entry["error"] = hung;
        if (options.trace) {
            nlohmann::json lines = nlohmann::json::array();
            for (const DecodedLine &l : decoder.lines()) lines.push_back({{"time_us", l.timeUs}, {"text", l.text}});
            entry["trace"] = lines;
        }
        report["calls"].push_back(entry);

        if (!options.json) {
            out << p.function->name << "(";
            for (size_t i = 0; i < p.values.size(); ++i) out << (i ? ", " : "") << p.values[i];
            out << ")";
            if (!hung.empty()) {
                out << ": " << hung << "\n";
            } else {
                out << (outcome.hasResult ? " = " + shown(p, "result", outcome.result) : std::string(" done")) << "\n";
                for (const auto &[name, v] : outcome.outputs) out << "  " << name << " = " << shown(p, name, v) << "\n";
            }
            if (options.trace) {
                for (const DecodedLine &l : decoder.lines()) out << "    " << formatTime(l.timeUs) << "  " << l.text << "\n";
                out << "    (" << decoder.requests() << " platform request" << (decoder.requests() == 1 ? "" : "s")
                    << ")\n";
            }
        }
        if (!hung.empty()) break;
    }
    if (!options.vcd.empty() && !kivosim_write_vcd(session.sim(), options.vcd.c_str())) {
        err << "kivo call: the waveforms could not be written to " << options.vcd << "\n";
        if (status == kExitOk) status = kExitFailed;
    }
    if (options.json) out << report.dump(2) << "\n";
    if (status == kExitHung) err << "kivo call: " << report["calls"].back()["error"].get<std::string>() << "\n";
    return session.finish(status, err);
}

}  // namespace kivo::tool
