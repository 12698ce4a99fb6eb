// The simulator object behind the C API handle, for the C API files of each model.
#pragma once

#include <mutex>
#include <string>

#include "controller.h"
#include "kivosim.h"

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

}  // namespace kivo::sim
