// The simulator's signals as the panel serves them: the table, every value,
// and a set of changes applied whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kivosim.h"

namespace kivo::panel {

struct Signal {
    std::string name;
    std::string type;  // as the simulator's table names it
    std::string unit;
    double minimum = 0;
    double maximum = 0;
    bool readOnly = false;
    std::string description;
};

// Every signal of the simulator's table, in its order.
std::vector<Signal> signalTable(KivoSim *sim);

// The value of each signal of `table`, in the same order; empty where the
// simulator has none now (the signal belongs to a module not in the slot).
std::vector<std::optional<double>> readSignals(KivoSim *sim, const std::vector<Signal> &table);

// Sets every (name, value) in order. When the simulator refuses one, the ones
// already set get their earlier values back, nothing has changed, and the
// result is the simulator's reason; an empty result means all were set.
std::string writeSignals(KivoSim *sim, const std::vector<std::pair<std::string, double>> &changes);

}  // namespace kivo::panel
