// kivo detect and kivo info: the module in the simulated slot as the library
// identifies it, and the board's own identity.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "KivoSDK.h"
#include "call_table.h"
#include "commands.h"
#include "module_info.h"
#include "modules.h"
#include "serve/client.h"
#include "session.h"
#include "signals.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

// Exclusive upper bound: with --all, runDetect visits slots 0 to 7.
constexpr int kSlots = 8;       // slot numbers the identification tables know
// prepare, label, runDetect and runInfo all take the simulated module to be in this slot, so the
// number must agree with the slot that Session::insert fills.
constexpr int kModuleSlot = 1;  // the one slot with hardware

// What the library says about one slot.
struct SlotReport {
    int slot;
    uint32_t base;
    // Wider than the byte it holds, so that -1 stays apart from the readings 0 to 255.
    int identification;  // -1: no port to read
    int moduleClass;
    int catalogue;
    std::string text;
};

// Asks the library afresh about one slot. The callers run prepare first and keep its session while
// they call this, so that the answers come from the controller they describe.
SlotReport identify(int slot) {
    SlotReport r{slot, GetSlotAddr(slot), -1, 0, 0, {}};
    // Base address 0 means there is no port, so the read is skipped and identification keeps its
    // -1. Class and catalogue text are asked for all the same.
    if (r.base != 0) r.identification = IoReadByte(r.base);
    r.moduleClass = GetModuleType(slot);
    char text[16] = {};
    r.catalogue = GetNameOfModuleEx(slot, text, sizeof text);
    r.text = text;
    return r;
}

const char *className(int moduleClass) { return moduleClass == 0 ? "no module" : "I/O module"; }

// What the library's catalogue text names, when the tool knows that module.
std::string knownAs(const SlotReport &r) {
    // An empty text must be caught here: it is a prefix of every name, so the search below would
    // return the first module in the catalogue.
    if (r.moduleClass == 0 || r.text.empty()) return "no module known to the library";
    // The library's text only has to be the beginning of a tool name, compared with case, and the
    // first match in catalogue order wins. A text "ab" would match a module named "abc", but "abc"
    // would not match "ab".
    for (const ModuleChoice *m : moduleChoices())
        if (std::string(m->name).rfind(r.text, 0) == 0) return m->description;
    return className(r.moduleClass);
}

nlohmann::json toJson(const SlotReport &r) {
    nlohmann::json j = {{"slot", r.slot},       {"base_address", r.base}, {"class", r.moduleClass},
                        {"catalogue", r.catalogue}, {"text", r.text}};
    // Both arms are wrapped in json because the conditional operator needs one common type. A slot
    // without a port gives null, so the internal -1 does not reach a reader of the output.
    j["identification"] = r.identification >= 0 ? nlohmann::json(r.identification) : nlohmann::json(nullptr);
    return j;
}

std::string simulatedName(const SlotChoice &choice) { return displayName(*choice.module, choice.plainId); }

// One line per slot, the same in text and JSON: what the simulator holds
// there, and beside it what the library answers.
std::string label(const SlotReport &r, const SlotChoice &choice) {
    std::string text;
    if (r.base == 0) {
        text = "no hardware (base address 0)";
    } else if (r.slot == kModuleSlot) {
        text = "simulated " + simulatedName(choice);
        if (choice.module->description != nullptr) text += std::string(", ") + choice.module->description;
    }
    text += "; library: \"" + r.text + "\" " + knownAs(r) + " (";
    if (r.identification >= 0)
        text += "identification " + hex8(static_cast<unsigned>(r.identification)) + ", ";
    else
        text += "no port read, ";
    text += "class " + hex8(static_cast<unsigned>(r.moduleClass)) + ", catalogue " + std::to_string(r.catalogue) + ")";
    if (r.base != 0) text += " at " + hex32(r.base);
    return text;
}

// The served controller that detect and info describe: --connect, else the
// socket KIVO_SIM names, unless the command line sets up a simulator of its
// own (--module, --id, --state, --scenario). Empty: a simulator of its own.
std::string servedSocket(const DetectOptions &options) {
    // --connect wins even when options for an own simulator are given; prepare then refuses
    // --module and --id beside it.
    if (!options.world.connect.empty()) return options.world.connect;
    // A negative plainId stands for no --id, so an id of 0 still counts as given.
    const bool own = !options.slot.module.empty() || options.slot.plainId >= 0 || !options.world.stateFile.empty() ||
                     !options.world.scenario.empty();
    const char *named = std::getenv("KIVO_SIM");
    // getenv returns a null pointer for an unset variable, which must not be turned into a
    // std::string. A variable set to the empty string gives an empty result too, and so a
    // simulator of its own.
    return own || named == nullptr ? "" : named;
}

// The session with the module in the slot: a simulator of its own with the
// chosen module, or the served controller and the module it serves. `model`:
// the model in the slot, as the simulator names it. nullptr with a message
// when it cannot.
std::unique_ptr<Session> prepare(const DetectOptions &options, SlotChoice &choice, std::string &model,
                                 std::ostream &err) {
    const std::string socket = servedSocket(options);
    if (socket.empty()) {
        auto session = std::make_unique<Session>();
        if (!session->ok()) {
            err << "kivo: the simulator could not be created\n";
            return nullptr;
        }
        // The order matters, and || keeps it: the module is chosen, then inserted, then the world
        // options are applied, so that a scenario finds a filled slot and may replace the module.
        // The first failure ends the chain.
        if (!resolveSlot(options.slot, kDefaultModule, kDefaultPlainId, choice, err) ||
            !session->insert(*choice.module, choice.plainId) || !session->prepareWorld(options.world, err))
            return nullptr;
        // Asked after prepareWorld, so that it names the module now in the slot and not the one
        // requested.
        model = kivosim_module_name(session->sim());
        // A scenario may have put another module into the slot.
        if (const ModuleChoice *now = findModule(model); now != nullptr && now != choice.module) {
            // A name the tool does not know leaves the requested choice as it was.
            choice.module = now;
            // This module did not come from --id, so its byte is read from the port for
            // displayName. Entries are compared by address, which relies on findModule returning
            // the same pointer for the same entry.
            if (now == findModule("plain")) choice.plainId = IoReadByte(GetSlotAddr(kModuleSlot));
        }
        return session;
    }
    // With these options set, this point is reached only through --connect, because servedSocket
    // otherwise returns an empty string for them.
    if (!options.slot.module.empty() || options.slot.plainId >= 0) {
        err << "kivo: --module and --id belong to kivo serve; the served controller has its module in the slot\n";
        return nullptr;
    }
    auto session = std::make_unique<Session>(socket, err);
    // The world options are applied to a served controller as well, through the same prepareWorld
    // as for an own simulator.
    if (!session->ok() || !session->prepareWorld(options.world, err)) return nullptr;
    std::string json, error;
    if (!session->client()->report(json, error)) {
        err << "kivo: " << error << "\n";
        return nullptr;
    }
    // The false turns exceptions off: text that is not JSON gives a discarded value, which
    // is_object rejects, and the model becomes empty. An object without "module" gives an empty
    // model too.
    const nlohmann::json report = nlohmann::json::parse(json, nullptr, false);
    model = report.is_object() ? report.value("module", std::string()) : std::string();
    choice.module = findModule(model);
    // There is no requested module to fall back on here, and the callers dereference choice.module
    // without a test, so an unknown name has to fail.
    if (choice.module == nullptr) {
        err << "kivo: " << socket << " serves a module this tool does not know ('" << model << "')\n";
        return nullptr;
    }
    // A plain module is known by the byte it shows.
    if (choice.module == findModule("plain")) choice.plainId = IoReadByte(GetSlotAddr(kModuleSlot));
    return session;
}

// The board's identity as the library reads it.
struct BoardReport {
    std::string library, os;
    // Each flag says whether the value of the same name below may be shown; runInfo puts null or
    // "(refused)" in place of a value whose flag is false.
    bool serialOk = false, kernelOk = false, macOk = false;
    uint32_t serial = 0, kernel = 0;
    uint8_t mac[6] = {};
};

// A query counts as answered when the library returns 0. A refused one does not stop the others,
// so the report can be partly filled.
BoardReport boardIdentity() {
    BoardReport b;
    b.library = libraryVersion();
    char16_t os[100] = {};
    // The 100 counts char16_t units, not bytes, here and in the conversion below.
    GetOSversionEx(os, 100);
    b.os = detail::utf16ToUtf8(os, 100);
    uint8_t word[4] = {};
    b.serialOk = GetSystemSerialNumber(word) == 0;
    // One buffer serves both queries, so the serial number is copied out before GetKernelVersion
    // runs. If that call is refused, the buffer may still hold the serial number's bytes, which is
    // why kernelOk must be tested before kernel is used.
    std::memcpy(&b.serial, word, sizeof b.serial);
    b.kernelOk = GetKernelVersion(word) == 0;
    // The bytes are taken in the machine's own order: on a little-endian processor 04 03 02 01
    // becomes 0x01020304.
    std::memcpy(&b.kernel, word, sizeof b.kernel);
    // ReadMAC gives four bytes from the byte offset n: bytes 0-3, then 4-5.
    uint8_t low[4] = {}, high[4] = {};
    // Half an address is of no use, so both reads must succeed. When the first is refused the
    // second is not made.
    b.macOk = ReadMAC(0, low) == 0 && ReadMAC(4, high) == 0;
    std::memcpy(b.mac, low, 4);
    // Copies two of the four bytes, since four would run past the end of the six-byte mac.
    std::memcpy(b.mac + 4, high, 2);
    return b;
}

std::string macText(const uint8_t mac[6]) {
    // Six pairs of digits, five colons and the terminating zero take 18 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string versionText(uint32_t v) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u (0x%08x)", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v);
    return text;
}

}  // namespace

// Any failure in prepare ends with kExitUsage, its message having gone to err. All slots are read
// before anything is printed, so the text and JSON forms work from the same reports. The exit code
// is what Session::finish returns for kExitOk.
int runDetect(const DetectOptions &options, std::ostream &out, std::ostream &err) {
    SlotChoice choice;
    std::string model;
    const std::unique_ptr<Session> owned = prepare(options, choice, model, err);
    if (!owned) return kExitUsage;
    Session &session = *owned;
    std::vector<SlotReport> reports;
    // Without --all both bounds are kModuleSlot and the loop runs once.
    for (int slot = options.all ? 0 : kModuleSlot; slot <= (options.all ? kSlots - 1 : kModuleSlot); ++slot)
        reports.push_back(identify(slot));
    if (options.json) {
        nlohmann::json j = {{"simulated_module", choice.module->name}, {"slots", nlohmann::json::array()}};
        for (const SlotReport &r : reports) {
            nlohmann::json slot = toJson(r);
            // The simulator's module belongs to kModuleSlot alone; the other slots get null,
            // whatever the library answers for them.
            slot["simulated"] = r.slot == kModuleSlot ? nlohmann::json(simulatedName(choice)) : nlohmann::json(nullptr);
            slot["label"] = label(r, choice);
            j["slots"].push_back(slot);
        }
        out << j.dump(2) << "\n";
        return session.finish(kExitOk, err);
    }
    for (const SlotReport &r : reports) out << "slot " << r.slot << ": " << label(r, choice) << "\n";
    return session.finish(kExitOk, err);
}

namespace {

// The signal families of the clock, the board and the module in the slot.
std::vector<const sim::SignalGroup *> presentSignalGroups(const std::string &model) {
    std::vector<const sim::SignalGroup *> groups;
    for (const sim::SignalGroup &group : sim::signalGroups()) {
        const std::string owner = group.owner;
        if (owner == "clock" || owner == "board") groups.push_back(&group);
    }
    // The module's group goes last, after the clock and the board, and a model without a group
    // adds nothing.
    if (const sim::SignalGroup *module = sim::moduleSignalGroup(model)) groups.push_back(module);
    return groups;
}

nlohmann::json signalsJson(const std::vector<const sim::SignalGroup *> &groups) {
    nlohmann::json list = nlohmann::json::array();
    for (const sim::SignalGroup *group : groups) {
        for (const sim::SignalFamily &f : group->families) {
            // A family without a setter is what makes a signal read-only; printSignals uses the
            // same test for "read" and "set".
            list.push_back({{"signal", f.pattern},
                            {"type", sim::signalTypeName(f.type)},
                            {"unit", f.unit},
                            {"minimum", f.minimum},
                            {"maximum", f.maximum},
                            {"read_only", f.set == nullptr},
                            {"description", f.description}});
        }
    }
    return list;
}

void printSignals(const std::vector<const sim::SignalGroup *> &groups, std::ostream &out) {
    out << "signals\n";
    for (const sim::SignalGroup *group : groups) {
        for (const sim::SignalFamily &f : group->families) {
            char line[96];
            // The widths are minimums, so a pattern over 32 characters shifts the columns after
            // it, and snprintf cuts the line at 95 characters. Range and description are streamed
            // separately and are not subject to that limit.
            std::snprintf(line, sizeof line, "  %-32s %-5s %-4s ", f.pattern, sim::signalTypeName(f.type),
                          f.set == nullptr ? "read" : "set");
            out << line << sim::signalRange(f) << "  " << f.description << "\n";
        }
    }
}

}  // namespace

int runInfo(const DetectOptions &options, std::ostream &out, std::ostream &err) {
    // Handled before prepare because the table needs no session, so it works without a simulator
    // or a served controller.
    if (options.signalsMarkdown) {
        out << sim::signalsMarkdown();
        return kExitOk;
    }
    SlotChoice choice;
    std::string model;
    const std::unique_ptr<Session> owned = prepare(options, choice, model, err);
    if (!owned) return kExitUsage;
    Session &session = *owned;
    const SlotReport r = identify(kModuleSlot);
    const BoardReport b = boardIdentity();
    // The value is built whether or not ok is set; the flag only decides if it is shown. Returning
    // json from both arms gives the lambda a single type.
    const auto orNull = [](bool ok, nlohmann::json v) { return ok ? v : nlohmann::json(nullptr); };
    nlohmann::json board = {{"library", b.library},
                            {"os_version", b.os},
                            {"kernel_version", orNull(b.kernelOk, b.kernel)},
                            {"serial_number", orNull(b.serialOk, b.serial)},
                            {"mac", orNull(b.macOk, macText(b.mac))}};
    if (options.json) {
        // The signals follow model, the simulator's own name for what is in the slot, while the
        // catalogue entry follows choice.module.
        nlohmann::json j = {{"simulated_module", choice.module->name}, {"module", toJson(r)}, {"board", board},
                            {"signals", signalsJson(presentSignalGroups(model))}};
        j["catalogue_entry"] = entryJson(*choice.module);
        out << j.dump(2) << "\n";
        return session.finish(kExitOk, err);
    }
    out << "module in slot " << kModuleSlot << "\n"
        << "  simulated model   " << simulatedName(choice) << "\n"
        << "  base address      " << hex32(r.base) << "\n"
        << "  identification    " << hex8(static_cast<unsigned>(r.identification)) << " (" << r.identification
        << ")\n"
        << "  class             " << hex8(static_cast<unsigned>(r.moduleClass)) << " (" << className(r.moduleClass)
        << ")\n"
        << "  catalogue         " << r.catalogue << " \"" << r.text << "\"\n"
        << "board\n"
        << "  library           " << b.library << "\n"
        << "  OS version        " << b.os << "\n"
        << "  kernel version    " << (b.kernelOk ? versionText(b.kernel) : "(refused)") << "\n"
        << "  serial number     " << (b.serialOk ? std::to_string(b.serial) : "(refused)") << "\n"
        << "  MAC address       " << (b.macOk ? macText(b.mac) : "(refused)") << "\n";
    // Entry and signals come from the text counterparts of entryJson and signalsJson, so a
    // property added to one form has to be added to the other.
    printEntry(*choice.module, out);
    printSignals(presentSignalGroups(model), out);
    return session.finish(kExitOk, err);
}

}  // namespace kivo::tool
