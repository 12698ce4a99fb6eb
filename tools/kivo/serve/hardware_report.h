// What the simulated hardware saw, for kivo run: requests, the motion card's
// frames, the moves and their end points, the path.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kivosim.h"

namespace kivo::serve {

// With the simulator's turn held.
nlohmann::json hardwareReport(KivoSim *sim, uint64_t requests);

}  // namespace kivo::serve
