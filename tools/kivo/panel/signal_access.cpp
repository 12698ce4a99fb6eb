/*
 * Copies the simulator's signal table and reads or writes values by signal name through its C
 * interface.
 */
#include "signal_access.h"

namespace kivo::panel {

std::vector<Signal> signalTable(KivoSim *sim) {
    std::vector<Signal> table;
    const size_t count = kivosim_signal_count(sim);
    table.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        KivoSimSignal s;
        // A skipped entry shifts the later ones, so a position in this table need not be the
        // simulator's index.
        if (!kivosim_signal_at(sim, i, &s)) continue;
        table.push_back({s.name, s.type, s.unit, s.minimum, s.maximum, s.read_only != 0, s.description});
    }
    return table;
}

std::vector<std::optional<double>> readSignals(KivoSim *sim, const std::vector<Signal> &table) {
    std::vector<std::optional<double>> values;
    values.reserve(table.size());
    for (const Signal &s : table) {
        double value = 0;
        if (kivosim_signal_get(sim, s.name.c_str(), &value))
            values.emplace_back(value);
        else
            values.emplace_back();
    }
    return values;
}

std::string writeSignals(KivoSim *sim, const std::vector<std::pair<std::string, double>> &changes) {
    std::vector<std::pair<std::string, double>> undo;
    for (const auto &[name, value] : changes) {
        double old = 0;
        if (!kivosim_signal_get(sim, name.c_str(), &old) || !kivosim_signal_set(sim, name.c_str(), value)) {
            // Copied before the undo, whose own calls may replace the simulator's last error.
            // Going newest first matters when a name occurs twice: for 0 to 1 to 2, the undo sets
            // 1, then 0.
            std::string why = kivosim_last_error(sim);
            // Back to where the set started, newest first, so that nothing has changed.
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) kivosim_signal_set(sim, it->first.c_str(), it->second);
            return why;
        }
        undo.emplace_back(name, old);
    }
    return {};
}

}  // namespace kivo::panel
