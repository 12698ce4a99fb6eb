#include "modules.h"

#include <algorithm>
#include <cctype>

namespace kivo::tool {

namespace {

int insertPlain(KivoSim *sim, uint8_t id) { return kivosim_insert_plain(sim, id); }

int insert6253a(KivoSim *sim, uint8_t) { return kivosim_insert_6253a(sim); }
int insert6361(KivoSim *sim, uint8_t) { return kivosim_insert_6361(sim); }
int insertEncoder(KivoSim *sim, uint8_t) { return kivosim_insert_encoder(sim); }

int insertDigital(KivoSim *sim, uint8_t) { return kivosim_insert_digital(sim); }
int insertCounter(KivoSim *sim, uint8_t) { return kivosim_insert_counter(sim); }
int insertMotion(KivoSim *sim, uint8_t) { return kivosim_insert_motion_card(sim, 0); }

int insertEmpty(KivoSim *sim, uint8_t) {
    kivosim_remove_module(sim);
    return sim != nullptr;
}

}  // namespace

const std::vector<ModuleChoice> &moduleChoices() {
    static const std::vector<ModuleChoice> choices = {
        {"empty", "no module: every port reads 0xFF", insertEmpty},
        {"plain", "a module that shows only its identification byte (--id)", insertPlain},
        {"digital", "digital I/O module, 32 inputs and 32 outputs", insertDigital},
        {"6253a", "analog input module, eight inputs", insert6253a},
        {"6361", "analog output module, four outputs", insert6361},
        {"6472", "counter/frequency module, eight channels", insertCounter},
        {"6535", "encoder module, three axes", insertEncoder},
        {"6546", "motion control module, two axes", insertMotion},
    };
    return choices;
}

const ModuleChoice *findModule(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const ModuleChoice &choice : moduleChoices())
        if (lower == choice.name) return &choice;
    return nullptr;
}

std::string moduleNames() {
    std::string names;
    for (const ModuleChoice &choice : moduleChoices()) {
        if (!names.empty()) names += ", ";
        names += choice.name;
    }
    return names;
}

}  // namespace kivo::tool

#include <ostream>

#include "commands.h"

namespace kivo::tool {

bool resolveSlot(const SlotOptions &options, const std::string &defaultModule, uint8_t fallbackId,
                 SlotChoice &choice, std::ostream &err) {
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
        if (choice.module->insert == nullptr) {
            err << "kivo: the simulator has no model of the " << choice.module->name << " module yet\n";
            return false;
        }
        choice.plainId = options.plainId >= 0 ? static_cast<uint8_t>(options.plainId) : kDefaultPlainId;
        return true;
    }
    choice.module = findModule(defaultModule);
    choice.plainId = options.plainId >= 0 ? static_cast<uint8_t>(options.plainId) : fallbackId;
    if (choice.module == nullptr || choice.module->insert == nullptr) {
        choice.standIn = "no model of the " + defaultModule +
                         " module in this simulator: a plain module with identification byte " +
                         std::to_string(choice.plainId) + " stands in";
        choice.module = findModule("plain");
    }
    return true;
}

FamilyModule familyModule(const std::string &family) {
    if (family == "digital") return {"digital", 6};
    if (family == "analog input") return {"6253a", 25};
    if (family == "analog output") return {"6361", 26};
    if (family == "counter") return {"6472", 97};
    if (family == "encoder") return {"6535", 13};
    if (family == "motion") return {"6546", 14};
    return {"plain", kDefaultPlainId};
}

}  // namespace kivo::tool
