// The simulator's signals as the panel serves them: the table, every value,
// and checked changes applied in order.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "change_parser.h"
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
// The same for the whole table as signalTable gave it, while the module it was
// made for is in the slot: read by place, with no name to look up.
std::vector<std::optional<double>> readAllSignals(KivoSim *sim, size_t count);

// Sets changes that changesFromBody took, in their order, while the caller
// still holds the simulator; empty, or the simulator's reason should one be
// refused after all (the ones before it stay set).
std::string applyChanges(KivoSim *sim, const std::vector<Change> &changes);

}  // namespace kivo::panel
