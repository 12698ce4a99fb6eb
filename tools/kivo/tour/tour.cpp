/*
 * Runs a chosen set of module demonstrations on one simulated session and turns their outcome into
 * an exit status. A table ties each section name to a function, and runTour checks the requested
 * names and the output folder before it creates the session. Every chosen section then receives
 * the same TourContext, so all of them write to one report and act on one simulated controller.
 * session.check() follows each section, and a HardwareWait thrown during the tour becomes a failed
 * step, after which the report is still finished.
 */
#include "tour.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "KivoSDK.h"
#include "commands.h"
#include "path_writers.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

// Modules whose identification byte the library names by their catalogue text.
constexpr const char *kIdentified[] = {"6472", "6535", "6546"};

std::string call(const std::string &name, const std::string &args) { return name + "(" + args + ")"; }

// The module is inserted once and the three parts share it, so each part starts from the card
// state the previous one left. Checking the session between parts means that an exception from one
// check keeps the later parts from running.
void tourMotion(TourContext &tour) {
    if (!beginSection(tour, "motion control module 6546: two axes", "6546")) return;
    for (void (*part)(TourContext &) : {tourMotionCommands, tourInterpolation, tourMotionFrames}) {
        part(tour);
        tour.session.check();
    }
}

struct Section {
    const char *name;  // what --section takes
    const char *what;
    void (*run)(TourContext &);
};

// The sections in the order of the tour.
constexpr Section kSections[] = {
    {"identification", "slot and module identification", tourIdentification},
    {"board", "controller board services: watchdogs, EEPROM, flash, identity", tourBoard},
    {"digital", "digital I/O module", tourDigital},
    {"analog-input", "analog input module 6253A", tourAnalogInput},
    {"analog-output", "analog output module 6361", tourAnalogOutput},
    {"counter", "counter/frequency module 6472", tourCounter},
    {"encoder", "encoder module 6535", tourEncoder},
    {"motion", "motion control module 6546: commands, interpolated paths, frames", tourMotion},
};

// Matches the whole name, case included. The result points into the static table, so it stays
// valid for the life of the program; an unknown name gives nullptr.
const Section *findSection(const std::string &name) {
    for (const Section &s : kSections)
        if (name == s.name) return &s;
    return nullptr;
}

std::string sectionNames() {
    std::string names;
    for (const Section &s : kSections) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}


}  // namespace

bool beginSection(TourContext &tour, const std::string &title, const char *module) {
    tour.report.section(title);
    const ModuleChoice *m = findModule(module);
    // The null test comes first, so an unknown module name never reaches insert.
    if (m == nullptr || !tour.session.insert(*m)) {
        tour.report.step(false, std::string("put the ") + module + " module into the slot", "", "not possible");
        return false;
    }
    // Clearing after the insertion keeps any requests it caused out of what the section's first
    // step reads from the trace.
    kivosim_trace_clear(tour.session.sim());
    return true;
}

void tourIdentification(TourContext &tour) {
    tour.report.section("slot and module identification");
    Session &s = tour.session;
    for (const char *name : kIdentified) {
        // The pointer is dereferenced directly, so every name in kIdentified must exist in the
        // module table.
        const ModuleChoice &m = *findModule(name);
        const auto id = static_cast<uint8_t>(m.identification);
        kivosim_insert_plain(s.sim(), id);
        // A fresh zeroed buffer on each pass keeps the previous module's name from satisfying the
        // comparison.
        char text[16] = {};
        const int moduleClass = GetModuleType(1);
        const int catalogue = GetNameOfModuleEx(1, text, sizeof text);
        tour.report.step(moduleClass == 0x80 && std::string(text) == m.name,
                         call("GetModuleType", "1") + ", " + call("GetNameOfModule", "1, text"),
                         "class " + hex8(static_cast<unsigned>(moduleClass)) + ", catalogue " +
                             std::to_string(catalogue) + " \"" + text + "\"",
                         std::string("slot 1 shows identification byte ") + std::to_string(id) + " (" +
                             m.description + ")");
    }
    kivosim_remove_module(s.sim());
    const int moduleClass = GetModuleType(1);
    tour.report.step(moduleClass == 0, call("GetModuleType", "1"), "class " + std::to_string(moduleClass),
                     "empty slot: every port reads 0xff");
    // The size test below expects exactly zero entries, so the port reads of the slot 1 checks
    // have to be dropped first.
    kivosim_trace_clear(s.sim());
    const uint32_t base2 = GetSlotAddr(2);
    const int class2 = GetModuleType(2);
    tour.report.step(base2 == 0 && class2 == 0 && kivosim_trace_size(s.sim()) == 0,
                     call("GetSlotAddr", "2") + ", " + call("GetModuleType", "2"),
                     "base " + hex32(base2) + ", class " + std::to_string(class2),
                     "no port request: slot 2 has no hardware");
}

int runTour(const TourOptions &options, std::ostream &out, std::ostream &err) {
    if (options.list) {
        // Pads names to a 16-character column: "identification" has 14 letters and gets 2 spaces.
        // The subtraction is unsigned, so a section name must not exceed 16 characters.
        for (const Section &s : kSections) out << s.name << std::string(16 - std::string(s.name).size(), ' ') << s.what << "\n";
        return kExitOk;
    }
    for (const std::string &name : options.sections)
        if (findSection(name) == nullptr) {
            err << "kivo tour: no section '" << name << "' (sections: " << sectionNames() << ")\n";
            return kExitUsage;
        }
    // The chosen sections, in the order of the tour.
    std::vector<const Section *> chosen;
    // Walking the table instead of the request fixes the order and runs a repeated name once:
    // asking for motion, board, motion gives board, then motion. An empty request selects
    // everything.
    for (const Section &s : kSections)
        if (options.sections.empty() ||
            std::find(options.sections.begin(), options.sections.end(), s.name) != options.sections.end())
            chosen.push_back(&s);
    std::error_code ec;
    // A folder that already exists is not an error here, so repeated tours can share one.
    std::filesystem::create_directories(options.outDir, ec);
    if (ec) {
        err << "kivo tour: cannot make the folder " << options.outDir << ": " << ec.message() << "\n";
        return kExitUsage;
    }
    // The plots go into the folder: a folder that takes no file is refused now.
    std::string error;
    if (!canWriteFile(options.outDir + "/.kivo-tour-probe", error)) {
        err << "kivo tour: " << error << "\n";
        return kExitUsage;
    }
    Session session;
    if (!session.ok()) {
        err << "kivo tour: the simulator could not be created\n";
        return kExitFailed;
    }
    if (!session.prepareWorld(options.world, err)) return kExitUsage;
    Report report(out, options.json);
    if (!options.json) out << "kivo tour: " << libraryVersion() << " on a fresh simulated controller\n";
    // The context holds references to session and report, so both must be declared before it and
    // outlive it.
    TourContext tour{session, report, options.outDir};
    try {
        // A give-up ends a section's library calls; it is reported after them.
        for (const Section *s : chosen) {
            s->run(tour);
            session.check();
        }
    } catch (const HardwareWait &e) {
        // The sections still to come are skipped, but control carries on to finish(), so the steps
        // recorded so far still count towards the status.
        report.step(false, "the tour", "", e.what());
    }
    const int status = report.finish();
    if (!options.json) out << "plots in " << options.outDir << "/\n";
    return session.finish(status, err);
}

}  // namespace kivo::tool
