// C API of the simulator core: life cycle, slot, clock and trace.
#include <algorithm>
#include <cstring>
#include <new>

#include "board_services.h"
#include "capi_internal.h"
#include "catalogue.h"
#include "scripted_module.h"

using kivo::sim::Controller;
using kivo::sim::refuse;
using kivo::sim::SimLock;

namespace kivo::sim {

// Takes no lock itself, so the caller has to hold the controller's mutex while the module pointer
// is in use.
std::string slotHolds(const KivoSim *sim) {
    const Module *module = sim->controller.module();
    if (module == nullptr) return "the slot is empty";
    return std::string("the slot holds the ") + module->name();
}

}  // namespace kivo::sim

namespace {

// "6253a, 6361, ...": the names kivosim_insert_module takes.
std::string moduleNames() {
    // Built from the catalogue at each call, so the refusal texts list a new entry without a
    // change here.
    std::string names;
    for (const kivo::sim::ModuleEntry *entry : kivo::sim::catalogue()) {
        if (!names.empty()) names += ", ";
        names += entry->name;
    }
    return names;
}

}  // namespace

extern "C" {

KivoSim *kivosim_create(void) {
    // With nothrow, failing to allocate the handle gives nullptr instead of an exception, which a
    // C caller could not catch. The board services are installed before the handle is handed out,
    // so requests never meet a new simulator without them.
    KivoSim *sim = new (std::nothrow) KivoSim();
    if (sim != nullptr) sim->controller.installBoard<kivo::sim::BoardServices>();
    return sim;
}

// Ends the life of a handle from kivosim_create; nullptr is allowed, since delete ignores it.
void kivosim_destroy(KivoSim *sim) { delete sim; }

void kivosim_get_platform(KivoSim *sim, KivoPlatform *platform) {
    // With either pointer null nothing is written, so the caller's platform structure keeps its
    // old contents.
    if (sim == nullptr || platform == nullptr) return;
    *platform = sim->controller.platform();
}

int kivosim_insert_plain(KivoSim *sim, uint8_t identification) {
    return kivo::sim::insertModel<kivo::sim::ScriptedModule>(sim, identification);
}

// Gives 1 when the slot was changed and 0 when refused, with the reason left in lastError. A null
// handle has nowhere to keep a reason and gives just 0.
int kivosim_insert_module(KivoSim *sim, const char *name, uint8_t identification) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    // Cleared under the lock and before the checks, so a reason from an earlier call does not
    // outlive a successful one.
    sim->lastError.clear();
    if (name == nullptr) return refuse(sim, "no module name; known: " + moduleNames());
    const kivo::sim::ModuleEntry *entry = kivo::sim::findEntry(name);
    if (entry == nullptr) return refuse(sim, std::string("no module named '") + name + "'; known: " + moduleNames());
    // The empty slot is a catalogue entry as well, but without a make function: naming it takes
    // the module out, ignores `identification` and still counts as success.
    if (entry->make == nullptr)
        sim->controller.removeModule();
    else
        sim->controller.insertModule(entry->make(identification));
    return 1;
}

void kivosim_remove_module(KivoSim *sim) {
    if (sim != nullptr) sim->controller.removeModule();
}

const char *kivosim_module_name(const KivoSim *sim) {
    if (sim == nullptr) return "empty";
    // Locking changes the mutex, which a const handle would not permit, hence the cast; the query
    // itself sets nothing.
    Controller &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    auto *module = controller.module();
    return module != nullptr ? module->name() : "empty";
}

uint64_t kivosim_now_us(const KivoSim *sim) {
    if (sim == nullptr) return 0;
    Controller &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    return controller.nowUs();
}

void kivosim_advance_us(KivoSim *sim, uint64_t microseconds) {
    if (sim != nullptr) sim->controller.advance(microseconds);
}

void kivosim_set_request_cost_us(KivoSim *sim, uint32_t microseconds) {
    if (sim == nullptr) return;
    SimLock lock(sim->controller.mutex());
    sim->controller.setRequestCost(microseconds);
}

// Any nonzero value turns refusal on. The parameter hides the helper function refuse() in this
// body, so that name means the flag here.
void kivosim_refuse_requests(KivoSim *sim, int refuse) {
    if (sim == nullptr) return;
    SimLock lock(sim->controller.mutex());
    sim->controller.setRefuseRequests(refuse != 0);
}

void kivosim_pull_module_after_us(KivoSim *sim, uint64_t microseconds) {
    if (sim == nullptr) return;
    Controller &controller = sim->controller;
    // The delay counts from the present virtual time: at 5000 us, a delay of 2000 is due at 7000
    // us. The callback removes whatever module is in the slot by then, which need not be the one
    // there now.
    controller.at(controller.nowUs() + microseconds, [](Controller &c) { c.removeModule(); });
}

void kivosim_trace_enable(KivoSim *sim, int enabled) {
    if (sim == nullptr) return;
    SimLock lock(sim->controller.mutex());
    sim->controller.trace().setEnabled(enabled != 0);
}

void kivosim_trace_set_capacity(KivoSim *sim, size_t events) {
    if (sim == nullptr) return;
    SimLock lock(sim->controller.mutex());
    sim->controller.trace().setCapacity(events);
}

// The lock is released on return, so the count can be out of date by the time kivosim_trace_event
// is called; that function checks its index again.
size_t kivosim_trace_size(const KivoSim *sim) {
    if (sim == nullptr) return 0;
    Controller &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    return controller.trace().size();
}

int kivosim_trace_event(const KivoSim *sim, size_t index, KivoSimEvent *event) {
    if (sim == nullptr) return 0;
    auto &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    sim->lastError.clear();
    if (event == nullptr) return refuse(sim, "no place for the event");
    const auto &trace = controller.trace();
    // Valid indices run from 0 to size - 1: with 3 events, index 3 is refused. A refusal leaves
    // the caller's event untouched.
    if (index >= trace.size())
        return refuse(sim, "event " + std::to_string(index) + " is past the trace's " +
                               std::to_string(trace.size()) + " events");
    // A reference into the trace, so the lock must be held until the last field has been copied.
    const kivo::sim::Event &e = trace.at(index);
    *event = KivoSimEvent{};
    event->time_us = e.timeUs;
    event->kind = static_cast<int>(e.kind);
    event->accepted = e.accepted ? 1 : 0;
    event->command = e.command;
    event->address = e.address;
    event->value = e.value;
    for (size_t k = 0; k < 5; ++k) event->words[k] = e.words[k];
    event->undecoded = e.undecoded ? 1 : 0;
    // One byte is kept back for the terminator. A longer text is cut to fit, and the memcpy length
    // never exceeds the field.
    const size_t n = std::min(e.text.size(), sizeof event->text - 1);
    std::memcpy(event->text, e.text.data(), n);
    event->text[n] = 0;
    return 1;
}

void kivosim_trace_clear(KivoSim *sim) {
    if (sim == nullptr) return;
    SimLock lock(sim->controller.mutex());
    sim->controller.trace().clear();
}

// Recording has to be turned on here before kivosim_write_vcd has a waveform to write.
void kivosim_record_lines(KivoSim *sim, int on) {
    if (sim != nullptr) sim->controller.recordLines(on != 0);
}

int kivosim_write_vcd(const KivoSim *sim, const char *path) {
    if (sim == nullptr) return 0;
    Controller &controller = const_cast<KivoSim *>(sim)->controller;
    // Held through the file writing as well, so calls that take this mutex wait until the waveform
    // is written.
    SimLock lock(controller.mutex());
    sim->lastError.clear();
    if (path == nullptr) return refuse(sim, "no file name for the waveform");
    const kivo::sim::Waveform *waveform = controller.waveform();
    // No recording and a file that cannot be written are refused with different texts, so the
    // caller can tell them apart through lastError.
    if (waveform == nullptr) return refuse(sim, "no lines recorded: kivosim_record_lines turns the recording on");
    if (!waveform->writeVcd(path, controller.nowUs())) return refuse(sim, std::string("cannot write ") + path);
    return 1;
}

}  // extern "C"
