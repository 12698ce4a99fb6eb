/*
 * Copies the simulator's signal table, reads values and applies changes through the C interface.
 * The functions take no lock themselves, so the caller must hold the simulator, as inside withSim.
 */
#include "signal_access.h"

namespace kivo::panel {

std::vector<Signal> signalTable(KivoSim *sim) {
    std::vector<Signal> table;
    const size_t count = kivosim_signal_count(sim);
    table.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        KivoSimSignal s;
        if (!kivosim_signal_at(sim, i, &s)) continue;
        // The texts are copied into strings, so the table stays usable after the simulator is let
        // go.
        table.push_back({s.name, s.type, s.unit, s.minimum, s.maximum, s.read_only != 0, s.description});
    }
    return table;
}

std::vector<std::optional<double>> readSignals(KivoSim *sim, const std::vector<Signal> &table) {
    std::vector<std::optional<double>> values;
    values.reserve(table.size());
    for (const Signal &s : table) {
        double value = 0;
        // A failed read still takes a place, so value i belongs to signal i of the table.
        if (kivosim_signal_get(sim, s.name.c_str(), &value))
            values.emplace_back(value);
        else
            values.emplace_back();
    }
    return values;
}

std::vector<std::optional<double>> readAllSignals(KivoSim *sim, size_t count) {
    std::vector<std::optional<double>> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        double value = 0;
        if (kivosim_signal_get_at(sim, i, &value))
            values.emplace_back(value);
        else
            values.emplace_back();
    }
    return values;
}

std::string applyChanges(KivoSim *sim, const std::vector<Change> &changes) {
    // The first refusal ends the loop: if the third of five is refused, two are set and the last
    // two are not tried.
    for (const Change &change : changes)
        if (!kivosim_signal_set(sim, change.name.c_str(), change.value)) return kivosim_last_error(sim);
    return {};
}

}  // namespace kivo::panel
