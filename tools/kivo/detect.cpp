// kivo detect and kivo info: the module in the simulated slot as the library
// identifies it, and the board's own identity.
#include <ostream>

#include <nlohmann/json.hpp>

#include "KivoSDK.h"
#include "commands.h"
#include "modules.h"
#include "session.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

constexpr int kSlots = 8;       // slot numbers the identification tables know
constexpr int kModuleSlot = 1;  // the one slot with hardware

// What the library says about one slot.
struct SlotReport {
    int slot;
    uint32_t base;
    int identification;  // -1: no port to read
    int moduleClass;
    int catalogue;
    std::string text;
};

// Gathers one slot's facts for both commands. A base address of 0 means that there is no port, so
// the read is skipped and identification stays at -1. The class and catalogue questions go by slot
// number and are asked even then. The session must already hold its module, or the answers would
// not describe the chosen one.
SlotReport identify(int slot) {
    SlotReport r{slot, GetSlotAddr(slot), -1, 0, 0, {}};
    if (r.base != 0) r.identification = IoReadByte(r.base);
    r.moduleClass = GetModuleType(slot);
    // Zero-filled, so that text is an empty string if the call writes no name.
    char text[16] = {};
    r.catalogue = GetNameOfModuleEx(slot, text, sizeof text);
    r.text = text;
    return r;
}

const char *className(int moduleClass) { return moduleClass == 0 ? "no module" : "I/O module"; }

// The catalogue text with what the tool knows of that module.
std::string described(const SlotReport &r) {
    // The class decides first: with class 0 the slot is called empty whatever the catalogue text
    // says.
    if (r.moduleClass == 0) return "empty";
    for (const ModuleChoice &m : moduleChoices())
        if (std::string(m.name).rfind(r.text, 0) == 0 && !r.text.empty()) return r.text + " " + m.description;
    return r.text + " " + className(r.moduleClass);
}

nlohmann::json toJson(const SlotReport &r) {
    nlohmann::json j = {{"slot", r.slot},       {"base_address", r.base}, {"class", r.moduleClass},
                        {"catalogue", r.catalogue}, {"text", r.text}};
    // The internal -1 becomes null, so a JSON reader cannot mistake it for a byte that was read.
    j["identification"] = r.identification >= 0 ? nlohmann::json(r.identification) : nlohmann::json(nullptr);
    return j;
}

// Only the plain module gets its identification byte added, for example "plain (identification
// byte 97)" with the default. The choice must already be resolved, because its module pointer is
// dereferenced unchecked.
std::string simulatedName(const SlotChoice &choice) {
    std::string name = choice.module->name;
    if (name == "plain") name += " (identification byte " + std::to_string(choice.plainId) + ")";
    return name;
}

// Creates the session with the chosen module; false with a message when it cannot.
bool prepare(const DetectOptions &options, Session &session, SlotChoice &choice, std::ostream &err) {
    // The order matters: the session is tested before anything is put into it, and the slot is
    // resolved before insert dereferences choice.module. resolveSlot writes its own message to
    // err.
    if (!session.ok()) {
        err << "kivo: the simulator could not be created\n";
        return false;
    }
    if (!resolveSlot(options.slot, "plain", kDefaultPlainId, choice, err)) return false;
    return session.insert(*choice.module, choice.plainId);
}

}  // namespace

int runDetect(const DetectOptions &options, std::ostream &out, std::ostream &err) {
    Session session;
    SlotChoice choice;
    if (!prepare(options, session, choice, err)) return kExitUsage;
    std::vector<SlotReport> reports;
    // With --all the loop runs over slots 0 to 7. Without it both bounds are kModuleSlot, so
    // exactly one report is made.
    for (int slot = options.all ? 0 : kModuleSlot; slot <= (options.all ? kSlots - 1 : kModuleSlot); ++slot)
        reports.push_back(identify(slot));
    if (options.json) {
        nlohmann::json j = {{"simulated_module", choice.module->name}, {"slots", nlohmann::json::array()}};
        for (const SlotReport &r : reports) j["slots"].push_back(toJson(r));
        out << j.dump(2) << "\n";
        return kExitOk;
    }
    for (const SlotReport &r : reports) {
        out << "slot " << r.slot << ": ";
        // This test also guards the cast in the other branch: a base of 0 leaves identification at
        // -1, which as an unsigned number would print as a large hex value.
        if (r.base == 0) {
            out << "no hardware (base address 0)";
        } else {
            out << described(r) << " [identification " << hex8(static_cast<unsigned>(r.identification)) << ", class "
                << hex8(static_cast<unsigned>(r.moduleClass)) << ", catalogue " << r.catalogue << "] at "
                << hex32(r.base);
            // The simulated model is named beside slot 1 alone, since the choice describes no
            // other slot.
            if (r.slot == kModuleSlot) out << ", simulated: " << simulatedName(choice);
        }
        out << "\n";
    }
    return kExitOk;
}

int runInfo(const DetectOptions &options, std::ostream &out, std::ostream &err) {
    Session session;
    SlotChoice choice;
    if (!prepare(options, session, choice, err)) return kExitUsage;
    // Read only after prepare has inserted the module, and while the session is still alive.
    const SlotReport r = identify(kModuleSlot);
    nlohmann::json board = {{"library", libraryVersion()}};
    if (options.json) {
        nlohmann::json j = {{"simulated_module", choice.module->name}, {"module", toJson(r)}, {"board", board}};
        out << j.dump(2) << "\n";
        return kExitOk;
    }
    // The identification and class appear in hex and decimal or words, to be compared with either
    // notation.
    out << "module in slot " << kModuleSlot << "\n"
        << "  simulated model   " << simulatedName(choice) << "\n"
        << "  base address      " << hex32(r.base) << "\n"
        << "  identification    " << hex8(static_cast<unsigned>(r.identification)) << " (" << r.identification
        << ")\n"
        << "  class             " << hex8(static_cast<unsigned>(r.moduleClass)) << " (" << className(r.moduleClass)
        << ")\n"
        << "  catalogue         " << r.catalogue << " \"" << r.text << "\"\n"
        << "board\n"
        << "  library           " << libraryVersion() << "\n";
    return kExitOk;
}

}  // namespace kivo::tool
