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
    std::string lastError;  // why the last signal or scenario call was refused
};

namespace kivo::sim {

// The module in the slot as the model type M, or nullptr when the slot holds another.
template <typename M>
M *moduleAs(KivoSim *sim) {
    return sim == nullptr ? nullptr : dynamic_cast<M *>(sim->controller.module());
}

using SimLock = std::lock_guard<std::recursive_mutex>;

// The opening of every call of the C API that acts on a part of the
// simulator: a NULL handle, or no such part (`find` gives nullptr: another
// model in the slot, another board), gives `none`; otherwise `action` runs on
// the part with the controller's lock held and gives the result.
template <typename R, typename Find, typename Action>
R withFound(const KivoSim *sim, R none, Find &&find, Action &&action) {
    if (sim == nullptr) return none;
    KivoSim *self = const_cast<KivoSim *>(sim);
    SimLock lock(self->controller.mutex());
    auto *found = find(self);
    return found != nullptr ? action(*found) : none;
}

// For calls that answer 1 or 0: 1 when the part is there and `action`
// (returning bool) accepts.
template <typename Find, typename Action>
int onFound(const KivoSim *sim, Find &&find, Action &&action) {
    return withFound(sim, 0, find, [&](auto &part) { return action(part) ? 1 : 0; });
}

// The same with the model M in the slot as the part.
template <typename M, typename R, typename Action>
R withModel(const KivoSim *sim, R none, Action &&action) {
    return withFound(sim, none, moduleAs<M>, action);
}
template <typename M, typename Action>
int onModel(const KivoSim *sim, Action &&action) {
    return onFound(sim, moduleAs<M>, action);
}

// Puts a new model M into the slot: 0 for a NULL handle.
template <typename M, typename... Args>
int insertModel(KivoSim *sim, Args &&...args) {
    if (sim == nullptr) return 0;
    sim->controller.insert<M>(std::forward<Args>(args)...);
    return 1;
}

}  // namespace kivo::sim
