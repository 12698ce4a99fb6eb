// How the panel reaches the simulated controller that a server shares with its
// clients: every use runs under the server's lock, between two client calls.
#pragma once

#include <functional>

#include "kivosim.h"

namespace kivo::panel {

class ServedSimulator {
public:
    virtual ~ServedSimulator() = default;
    // Runs `use` with the simulator while no client call is served.
    virtual void withSim(const std::function<void(KivoSim *sim)> &use) = 0;
};

}  // namespace kivo::panel
