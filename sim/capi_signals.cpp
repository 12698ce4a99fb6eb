// C API of the signal table.
#include "capi_internal.h"
#include "signals.h"

using kivo::sim::SimLock;

namespace {

// Runs a set or a check of one signal, with the reason of a refusal kept for kivosim_last_error.
int signalCall(KivoSim *sim, const char *name, double value,
               bool (*call)(kivo::sim::Controller &, const std::string &, double, std::string &)) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    // Must come before the call below, which builds a std::string from the name; doing that from a
    // null pointer is undefined.
    if (name == nullptr) {
        sim->lastError = "no signal name";
        return 0;
    }
    // Cleared first, then handed to `call` as the place for its reason, so a text from an earlier
    // refusal does not outlive an accepted value.
    sim->lastError.clear();
    return call(sim->controller, name, value, sim->lastError) ? 1 : 0;
}

}  // namespace

extern "C" {

size_t kivosim_signal_count(const KivoSim *sim) {
    if (sim == nullptr) return 0;
    // The const is cast away because the lock and signalsOf are used on a controller that can be
    // changed; the handle stays const for the caller.
    auto &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    return kivo::sim::signalsOf(controller).size();
}

int kivosim_signal_at(const KivoSim *sim, size_t index, KivoSimSignal *signal) {
    // The refusals of this call give 0 without touching lastError, unlike those of
    // kivosim_signal_get_at.
    if (sim == nullptr || signal == nullptr) return 0;
    auto &controller = const_cast<KivoSim *>(sim)->controller;
    SimLock lock(controller.mutex());
    const auto &signals = kivo::sim::signalsOf(controller);
    if (index >= signals.size()) return 0;
    const kivo::sim::Signal &s = signals[index];
    // Name and description are not copied: the pointers lead into the strings of this Signal and
    // are good only as long as those are unchanged. A caller who keeps them longer should copy the
    // text.
    signal->name = s.name.c_str();
    signal->type = kivo::sim::signalTypeName(s.family->type);
    signal->unit = s.family->unit;
    signal->minimum = s.family->minimum;
    signal->maximum = s.family->maximum;
    signal->read_only = s.readOnly() ? 1 : 0;
    signal->description = s.description.c_str();
    return 1;
}

int kivosim_signal_get_at(KivoSim *sim, size_t index, double *value) {
    if (sim == nullptr) return 0;
    auto &controller = sim->controller;
    SimLock lock(controller.mutex());
    sim->lastError.clear();
    if (value == nullptr) return kivo::sim::refuse(sim, "no place for the value");
    const auto &signals = kivo::sim::signalsOf(controller);
    if (index >= signals.size())
        return kivo::sim::refuse(sim, "signal " + std::to_string(index) + " is past the " +
                                          std::to_string(signals.size()) + " signals");
    const kivo::sim::Signal &s = signals[index];
    *value = s.family->get(controller, s.index);
    return 1;
}

int kivosim_signal_get(KivoSim *sim, const char *name, double *value) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    if (name == nullptr || value == nullptr) {
        sim->lastError = "no signal name or no place for the value";
        return 0;
    }
    sim->lastError.clear();
    return kivo::sim::getSignal(sim->controller, name, *value, sim->lastError) ? 1 : 0;
}

int kivosim_signal_set(KivoSim *sim, const char *name, double value) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());  // the set and its observer in one hold
    // signalCall locks the same mutex again, so this relies on SimMutex letting one thread take it
    // twice. A refused value returns here, before the observer hears of it.
    if (!signalCall(sim, name, value, kivo::sim::setSignal)) return 0;
    if (sim->signalObserver != nullptr) sim->signalObserver(sim->signalObserverContext, name, value);
    return 1;
}



int kivosim_signal_check(KivoSim *sim, const char *name, double value) {
    // Takes the same path as a set, with the same reasons kept, but the observer is not told.
    return signalCall(sim, name, value, kivo::sim::checkSignal);
}

const char *kivosim_last_error(const KivoSim *sim) {
    if (sim == nullptr) return "no simulator";
    // The pointer leads into lastError itself, so a later call that clears or replaces that string
    // can make it invalid; copy the text to keep it.
    return sim->lastError.c_str();
}

}  // extern "C"

void kivo::sim::observeSignalSets(KivoSim *sim, SignalObserver observer, void *context) {
    if (sim == nullptr) return;
    // Observer and context change in one hold, so kivosim_signal_set cannot call a new observer
    // with the old context.
    SimLock lock(sim->controller.mutex());
    sim->signalObserver = observer;
    sim->signalObserverContext = context;
}
