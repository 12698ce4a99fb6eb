// kivo call: exported functions called by name on a fresh simulated controller,
// one after another when separated by a lone ",", each with what it returned,
// what it wrote through its pointers and, with --trace, what the hardware saw.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "call_plan.h"
#include "call_table.h"
#include "call_units.h"
#include "commands.h"
#include "modules.h"
#include "serve/client.h"
#include "path_writers.h"
#include "session.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

// Prints the signatures under family headings. A heading appears whenever the family differs from
// that of the entry before, so the table has to keep each family's entries together; a family
// split in two would get its heading twice.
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

// Refuses bad options and bad chains before a session exists, then sets up one session that the
// whole chain shares, so what one call leaves in the controller is there for the next. Each
// function goes through runOne, which turns its outcome and the drained trace into a JSON entry
// and, unless quiet, into text. Steps run in order until one gives a status other than kExitOk or
// a served controller goes away.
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
        // Throws for a mistake in any step, so a bad last step keeps the first one from running
        // too.
        calls = plan(options.words);
    } catch (const CallError &e) {
        err << "kivo call: " << e.what() << "\n";
        return kExitUsage;
    }
    std::string fileError;
    // Tried before the run, because the waveforms are written only after the last step and a bad
    // path would otherwise cost the whole chain.
    if (!options.vcd.empty() && !canWriteFile(options.vcd, fileError)) {
        err << "kivo call: " << fileError << "\n";
        return kExitUsage;
    }
    // The first function in the chain picks the default module through its family. Advance and
    // repeat steps have a null function and are passed over; a chain of advance steps alone leaves
    // this null, and the family is then the empty string.
    const Planned *first = nullptr;
    for (const Planned &p : calls)
        if (first == nullptr && p.function != nullptr) first = &p;
    std::string connect = options.world.connect;
    // The option wins over the environment. An unset or empty KIVO_SIM leaves the string empty,
    // which from here on means a simulator of its own.
    if (connect.empty() && std::getenv("KIVO_SIM") != nullptr) connect = std::getenv("KIVO_SIM");
    if (!connect.empty() && !options.slot.module.empty()) {
        err << "kivo call: --module belongs to kivo serve; the served controller has its module in the slot\n";
        return kExitUsage;
    }
    if (!connect.empty() && options.trace) {
        err << "kivo call: --trace needs a simulator of its own (the served controller keeps its trace)\n";
        return kExitUsage;
    }
    const FamilyModule family = familyModule(first != nullptr ? first->function->family : "");
    SlotChoice choice;
    if (!resolveSlot(options.slot, family.module, family.id, choice, err)) return kExitUsage;

    std::unique_ptr<Session> owned = connect.empty() ? std::make_unique<Session>()
                                                     : std::make_unique<Session>(connect, err);
    Session &session = *owned;
    if (!connect.empty() && !session.ok()) return kExitUsage;
    if (!session.ok() || !session.insert(*choice.module, choice.plainId)) {
        err << "kivo call: the simulator could not be set up\n";
        return kExitFailed;
    }
    if (!session.prepareWorld(options.world, err)) return kExitUsage;
    // Left out with --json, where standard output must hold nothing but the report.
    if (!choice.standIn.empty() && !options.json && connect.empty()) out << "(" << choice.standIn << ")\n";
    // On standard error, so that piped results stay as they are.
    if (connect.empty() && options.slot.module.empty())
        err << "kivo call: its own simulator has " << displayName(*choice.module, choice.plainId)
            << " in slot 1 (--module chooses the module, --connect a served controller)\n";
    // Inserting the module and preparing the world come before this point; events left from them
    // would be counted among the first call's requests.
    kivosim_trace_clear(session.sim());
    if (!options.vcd.empty()) kivosim_record_lines(session.sim(), 1);

    // Whoever typed hex gets integers back in hex.
    std::vector<std::string> typed;
    for (const Planned &p : calls) typed.insert(typed.end(), p.values.begin(), p.values.end());
    // One decision for the whole chain, taken from the function arguments of all steps. The
    // numbers of advance and repeat are not in p.values and have no say.
    const bool hex = typedHex(typed);
    // Formats values for the text output only. The JSON report keeps the plain values and names
    // their units separately.
    const auto shown = [&options, hex](const Planned &p, const std::string &name, const nlohmann::json &v) {
        if (options.raw) return v.dump();
        return present(v, presentationOf(p.function->name, name, p.values), hex);
    };

    nlohmann::json report = {{"module", connect.empty() ? choice.module->name : "served"},
                             {"calls", nlohmann::json::array()}};
    int status = kExitOk;
    // Runs one function; false when it waited on the hardware for ever.
    const auto runOne = [&](const Planned &p, bool quiet, nlohmann::json &entry) -> int {
        // The lambda gives an exit status: kExitOk, kExitHung after a HardwareWait, or what finish
        // makes of kExitUsage after a CallError. In that last case entry is left as it was.
        session.arm(p.function->name);
        CallOutcome outcome;
        std::string hung;
        try {
            // If invoke throws, the assignment never takes place and outcome stays empty, so a
            // call that hangs in there is reported with no arguments or outputs and a null result.
            outcome = p.function->invoke(p.values);
            session.check();
        } catch (const CallError &e) {
            err << "kivo call: " << e.what() << "\n";
            return session.finish(kExitUsage, err);
        } catch (const HardwareWait &e) {
            hung = e.what();
        }
        TraceDecoder decoder(choice.module->name);
        // Drained after a hang as well, so the requests made before the wait are still reported.
        // Draining on each run also keeps one call's events out of the next call's entry.
        for (const KivoSimEvent &e : drainTrace(session.sim())) decoder.feed(e);
        decoder.finish();

        entry = {{"function", p.function->name}};
        nlohmann::json args = nlohmann::json::object();
        for (const auto &[name, v] : outcome.arguments) args[name] = v;
        entry["arguments"] = args;
        // A void function and a hung one both show null here; the "error" key tells them apart.
        entry["result"] = outcome.hasResult ? outcome.result : nlohmann::json(nullptr);
        nlohmann::json outputs = nlohmann::json::object();
        for (const auto &[name, v] : outcome.outputs) outputs[name] = v;
        entry["outputs"] = outputs;
        nlohmann::json units = nlohmann::json::object();
        // Runs for the result and for each output. The status name is taken from the function's
        // result even when it is an output that asks for it, and only if that result is an
        // integer.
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
        if (!options.json && !quiet) {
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
        return hung.empty() ? kExitOk : kExitHung;
    };
    const auto advance = [&](unsigned long ms) { session.advanceMs(static_cast<uint32_t>(ms)); };
    // A served controller that has gone ends the chain (finish says so).
    const auto served = [&] { return session.client() == nullptr || !session.client()->gone(); };
    for (size_t i = 0; i < calls.size() && status == kExitOk && served(); ++i) {
        const Planned &p = calls[i];
        if (p.kind == Planned::Kind::Advance) {
            advance(p.count);
            report["calls"].push_back({{"advance_ms", p.count}});
            if (!options.json) out << "advance " << p.count << " ms\n";
            continue;
        }
        if (p.kind == Planned::Kind::Repeat) {
            // Walks back to the nearest function before this step. For "F , advance 10 , repeat
            // 3", i is 2: from stops at 1, because calls[0] is a function, and then steps down to
            // 0. Steps 0 and 1 run three more times. plan has made sure that some function comes
            // earlier.
            size_t from = i;
            while (from > 0 && calls[from - 1].kind != Planned::Kind::Call) --from;
            if (from > 0) --from;  // the function, then the advance steps after it
            nlohmann::json last;
            for (unsigned long n = 0; n < p.count && status == kExitOk && served(); ++n) {
                for (size_t k = from; k < i && status == kExitOk; ++k) {
                    // An earlier repeat inside the range matches neither branch and is skipped, so
                    // "F , repeat 3 , repeat 2" runs F once, then three times, then twice.
                    if (calls[k].kind == Planned::Kind::Advance) {
                        advance(calls[k].count);
                    } else if (calls[k].kind == Planned::Kind::Call) {
                        // Quiet, and each run overwrites last, so only the final run is reported.
                        // A hang ends both loops before the advance steps that follow.
                        status = runOne(calls[k], true, last);
                    }
                }
            }
            report["calls"].push_back({{"repeat", p.count}, {"function", calls[from].function->name}, {"last", last}});
            if (!options.json) {
                out << "repeat " << p.count << ": " << calls[from].function->name << " ran " << p.count
                    << " more time" << (p.count == 1 ? "" : "s");
                // After "repeat 0" last is still null and contains gives false; a void function
                // has a null result. Neither prints a value.
                if (last.contains("result") && !last["result"].is_null()) out << ", last = " << shown(calls[from], "result", last["result"]);
                out << "\n";
            }
            if (status == kExitHung) err << "kivo call: " << last["error"].get<std::string>() << "\n";
            continue;
        }
        nlohmann::json entry;
        status = runOne(p, false, entry);
        // runOne has already called finish on this path and filled no entry, so the chain ends
        // here without a report.
        if (status == kExitUsage) return status;
        report["calls"].push_back(entry);
        if (status == kExitHung) err << "kivo call: " << entry["error"].get<std::string>() << "\n";
    }
    // Written after a hang too, so the waveforms up to it are kept. A failed write changes the
    // exit status only if the calls went well, so that it does not hide the hang.
    if (!options.vcd.empty() && !kivosim_write_vcd(session.sim(), options.vcd.c_str())) {
        err << "kivo call: the waveforms could not be written to " << options.vcd << "\n";
        if (status == kExitOk) status = kExitFailed;
    }
    // Printed once at the end as a single document, including the steps that ran before a hang.
    if (options.json) out << report.dump(2) << "\n";
    return session.finish(status, err);
}

}  // namespace kivo::tool
