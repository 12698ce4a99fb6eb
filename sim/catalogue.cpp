/*
 * Builds the shared list of module entries and looks entries up by name. The list stores pointers
 * to function-local statics, each built on first use, so they stay valid and need no start-up
 * order between source files. Lookups scan it front to back, and the decoder lookup falls back to
 * the plain entry.
 */
#include "catalogue.h"

#include <algorithm>
#include <cctype>

#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "counter_6472.h"
#include "digital_module.h"
#include "encoder_6535.h"
#include "motion_card_6546.h"
#include "scripted_module.h"

namespace kivo::sim {

namespace {

const ModuleEntry &emptyEntry() {
    static const ModuleEntry e{
        "empty", "", "", "no module: every port reads 0xFF", "", -1, nullptr, {}, {}, nullptr, {},
    };
    return e;
}

std::string lower(const std::string &name) {
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::string l = name;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return l;
}

}  // namespace

const ModuleEntry &plainEntry() {
    // The decoder lambda calls plainEntry() again, which works only once this static is
    // initialised.
    static const ModuleEntry e{
        "plain",
        "scripted",
        "",
        "a module that shows only its identification byte (--id)",
        "",
        -1,
        [](uint8_t id) -> std::unique_ptr<Module> { return std::make_unique<ScriptedModule>(id); },
        {{0, Access::Read, "identification", {}, identificationText}},
        {},
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<NamedPorts>(plainEntry().ports)); },
        {},
    };
    return e;
}

const std::vector<const ModuleEntry *> &catalogue() {
    static const std::vector<const ModuleEntry *> entries = {
        &emptyEntry(),
        &plainEntry(),
        &DigitalModule::entry(),
        &AnalogInput6253A::entry(),
        &AnalogOutput6361::entry(),
        &Counter6472::entry(),
        &Encoder6535::entry(),
        &MotionCard6546::entry(),
    };
    return entries;
}

// The first match wins. Only the query and model are lowered, so entry names must be lower case;
// an empty model never matches.
const ModuleEntry *findEntry(const std::string &name) {
    const std::string l = lower(name);
    for (const ModuleEntry *e : catalogue())
        if (l == e->name || (e->model[0] != 0 && l == lower(e->model))) return e;
    return nullptr;
}

std::unique_ptr<TransferDecoder> decoderFor(const std::string &name) {
    const ModuleEntry *e = findEntry(name);
    // "empty" is found but has a null decoder, so it too gets the plain one.
    if (e == nullptr || e->decoder == nullptr) e = &plainEntry();
    return e->decoder();
}

}  // namespace kivo::sim
