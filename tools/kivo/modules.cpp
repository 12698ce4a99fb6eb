/*
 * Turns the module options of the command line into a catalogue entry and an identification byte,
 * and writes module names for messages. The entries are pointers into the simulator's catalogue
 * and are not owned here. A module asked for by name must exist, whereas a missing default is
 * replaced by the plain module with a note saying so.
 */
#include "modules.h"

#include <ostream>

#include "commands.h"

namespace kivo::tool {

std::string moduleNames() {
    std::string names;
    for (const ModuleChoice *choice : moduleChoices()) {
        if (!names.empty()) names += ", ";
        names += choice->name;
    }
    return names;
}

// An empty library name selects the tool's own name, and plainId matters only for the plain
// module: 97 gives "plain (identification byte 97)".
std::string displayName(const ModuleChoice &module, uint8_t plainId) {
    if (module.libraryName[0] == 0) {
        std::string name = module.name;
        if (name == "plain") name += " (identification byte " + std::to_string(plainId) + ")";
        return name;
    }
    std::string name = module.model;
    if (name != module.libraryName) name += std::string(" (the library's name: ") + module.libraryName + ")";
    return name;
}

bool resolveSlot(const SlotOptions &options, const std::string &defaultModule, uint8_t fallbackId,
                 SlotChoice &choice, std::ostream &err) {
    // -1 is let through as the mark for no --id. The range check comes first because the casts
    // below would wrap: 256 would become 0.
    if (options.plainId > 255 || options.plainId < -1) {
        err << "kivo: --id must be an identification byte, 0 to 255\n";
        return false;
    }
    if (!options.module.empty()) {
        choice.module = findModule(options.module);
        if (choice.module == nullptr) {
            err << "kivo: no module named '" << options.module << "' (known: " << moduleNames() << ")\n";
            return false;
        }
        // A module named explicitly takes kDefaultPlainId when --id is absent; fallbackId is for
        // the default module only.
        choice.plainId = options.plainId >= 0 ? static_cast<uint8_t>(options.plainId) : kDefaultPlainId;
        return true;
    }
    choice.module = findModule(defaultModule);
    choice.plainId = options.plainId >= 0 ? static_cast<uint8_t>(options.plainId) : fallbackId;
    if (choice.module == nullptr) {
        // The note uses plainId, so the byte has to be settled before this point.
        choice.standIn = "no model of the " + defaultModule +
                         " module in this simulator: a plain module with identification byte " +
                         std::to_string(choice.plainId) + " stands in";
        choice.module = findModule("plain");
    }
    return true;
}

FamilyModule familyModule(const std::string &family) {
    // The first entry of the family wins. An empty family is never matched, even by entries whose
    // own family is empty, and goes on to the default module.
    for (const ModuleChoice *m : moduleChoices())
        if (!family.empty() && family == m->family)
            return {m->name, static_cast<uint8_t>(m->identification >= 0 ? m->identification : kDefaultPlainId)};
    const ModuleChoice *common = findModule(kDefaultModule);
    return {common->name, static_cast<uint8_t>(common->identification)};
}

}  // namespace kivo::tool
