// The modules that the tool can put into the simulated slot, by the names the
// command line uses (--module NAME): the simulator's catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "kivosim.h"

namespace kivo::tool {

using ModuleChoice = kivo::sim::ModuleEntry;

// Every name the tool knows, in the order of the help text.
inline const std::vector<const ModuleChoice *> &moduleChoices() { return kivo::sim::catalogue(); }
// The entry of a name (case-insensitive), or nullptr.
inline const ModuleChoice *findModule(const std::string &name) { return kivo::sim::findEntry(name); }
// "plain, digital, ..." for help texts and messages.
std::string moduleNames();

// The module in the slot when a command names none (kivo serve and run with no
// scenario that names one, detect, info, set and get on a simulator of their
// own, call for functions of the board): the digital module, a real model that
// the library identifies and whose 32 inputs and outputs every command can
// use. An empty slot would leave call and info nothing to show, and a plain
// module has only its identification byte.
inline constexpr const char *kDefaultModule = "digital";

// Identification byte a plain module shows unless --id says otherwise.
inline constexpr uint8_t kDefaultPlainId = 97;

// A module's name as a person reads it, the one form for every command: the
// model's own name with the library's beside it where the two differ
// ("6253A (the library's name: 6440)"), the plain module with its byte.
std::string displayName(const ModuleChoice &module, uint8_t plainId = kDefaultPlainId);

}  // namespace kivo::tool

#include <iosfwd>

namespace kivo::tool {

struct SlotOptions;

// The module a command puts into the slot.
struct SlotChoice {
    const ModuleChoice *module = nullptr;
    uint8_t plainId = kDefaultPlainId;
    std::string standIn;  // why a plain module stands in for the default, or empty
};

// --module and --id, or the default: a module named explicitly must exist
// (false, message on err); a default without a model gets a plain module with
// fallbackId in its place.
bool resolveSlot(const SlotOptions &options, const std::string &defaultModule, uint8_t fallbackId,
                 SlotChoice &choice, std::ostream &err);

// The simulated module a function family talks to, and the identification byte
// that a plain stand-in shows for it.
struct FamilyModule {
    const char *module;
    uint8_t id;
};
FamilyModule familyModule(const std::string &family);

}  // namespace kivo::tool
