// The simulator object behind the C API handle, for the C API files of each model.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "controller.h"
// The C API is what libkivosim.so exports; everything else stays hidden.
#pragma GCC visibility push(default)
#include "kivosim.h"
#pragma GCC visibility pop

struct KivoSim {
    kivo::sim::Controller controller;
    // Why the last call that could refuse was refused; "" after its success.
    // Written under the controller's lock by calls that read only, too.
    mutable std::string lastError;
    // kivo::sim::observeSignalSets
    void (*signalObserver)(void *context, const char *name, double value) = nullptr;
    void *signalObserverContext = nullptr;
};

namespace kivo::sim {

// Called after every kivosim_signal_set that took its value, with the name and
// the value, while the simulator is held (it must not call the simulator): a
// recording of a served run learns the changes from outside so. nullptr: none.
using SignalObserver = void (*)(void *context, const char *name, double value);
void observeSignalSets(KivoSim *sim, SignalObserver observer, void *context);

// The module in the slot as the model type M, or nullptr when the slot holds another.
template <typename M>
M *moduleAs(KivoSim *sim) {
    return sim == nullptr ? nullptr : dynamic_cast<M *>(sim->controller.module());
}

using SimLock = std::lock_guard<SimMutex>;

// Every call of the C API that refuses says why through kivosim_last_error,
// as a system call sets errno: refuse() keeps the reason and gives false, for
// `return refuse(sim, ...)` inside an action.
inline bool refuse(const KivoSim *sim, std::string why) {
    sim->lastError = std::move(why);
    return false;
}
// The same for a change that could not be saved: the state file's reason.
inline bool saved(const KivoSim *sim) {
    if (const_cast<KivoSim *>(sim)->controller.syncStateFile()) return true;
    return refuse(sim, "the change could not be saved: " + sim->controller.stateError());
}
// "channel 9 is outside 0..7", for an index a call refuses.
inline std::string outside(const char *what, long long value, long long low, long long high) {
    return std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." +
           std::to_string(high);
}

// The opening of every call of the C API that acts on a part of the
// simulator: a NULL handle, or no such part (`find` gives nullptr: another
// model in the slot, another board), gives `none` with the reason `missing`;
// otherwise `action` runs on the part with the controller's lock held and
// gives the result (an action that refuses gives its own reason).
template <typename R, typename Find, typename Action>
R withFound(const KivoSim *sim, R none, const char *missing, Find &&find, Action &&action) {
    if (sim == nullptr) return none;
    KivoSim *self = const_cast<KivoSim *>(sim);
    SimLock lock(self->controller.mutex());
    self->lastError.clear();
    auto *found = find(self);
    if (found == nullptr) {
        refuse(sim, missing);
        return none;
    }
    return action(*found);
}

// For calls that answer 1 or 0: 1 when the part is there and `action`
// (returning bool) accepts.
template <typename Find, typename Action>
int onFound(const KivoSim *sim, const char *missing, Find &&find, Action &&action) {
    return withFound(sim, 0, missing, find, [&](auto &part) { return action(part) ? 1 : 0; });
}

// The reason of a call for model M when the slot holds another or none:
// "this call is for the 6253A; the slot holds the 6472".
std::string slotHolds(const KivoSim *sim);
template <typename M>
std::string notInSlot(const KivoSim *sim) {
    const std::string model = M::kName;
    const bool numbered = !model.empty() && model[0] >= '0' && model[0] <= '9';
    return "this call is for the " + model + (numbered ? "" : " module") + "; " + slotHolds(sim);
}

// The same with the model M in the slot as the part.
template <typename M, typename R, typename Action>
R withModel(const KivoSim *sim, R none, Action &&action) {
    if (sim == nullptr) return none;
    KivoSim *self = const_cast<KivoSim *>(sim);
    SimLock lock(self->controller.mutex());
    self->lastError.clear();
    if (M *model = moduleAs<M>(self)) return action(*model);
    refuse(sim, notInSlot<M>(sim));
    return none;
}
template <typename M, typename Action>
int onModel(const KivoSim *sim, Action &&action) {
    return withModel<M>(sim, 0, [&](M &model) { return action(model) ? 1 : 0; });
}

// Puts a new model M into the slot: 0 for a NULL handle.
template <typename M, typename... Args>
int insertModel(KivoSim *sim, Args &&...args) {
    if (sim == nullptr) return 0;
    sim->controller.insert<M>(std::forward<Args>(args)...);
    SimLock lock(sim->controller.mutex());
    sim->lastError.clear();
    return 1;
}

}  // namespace kivo::sim
