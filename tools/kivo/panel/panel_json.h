// The JSON documents of the panel's HTTP interface (docs/http.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panel_feed.h"

namespace kivo::panel {

// GET /api/signals: the board, the time and the signals of `table` with their
// values (`values` in the order of `table`).
nlohmann::json signalsDocument(const std::vector<Signal> &table, const PanelSample &sample, bool readOnly);

// One signal of the table with its value, as the list shows it.
nlohmann::json signalDocument(const Signal &signal, const std::optional<double> &value);

// A value as JSON: whole numbers for the "int" and "bool" signals, null for none.
nlohmann::json signalValue(const Signal &signal, const std::optional<double> &value);

// The answer to changes that were applied: each changed signal's value now.
nlohmann::json changedValues(const std::vector<Signal> &table, const PanelSample &sample,
                             const std::vector<Change> &changes);

// What one page's stream has shown so far.
struct StreamView {
    uint64_t seq = 0;
    uint64_t timeUs = 0;
    double requestsPerSecond = 0;
    std::vector<std::optional<double>> values;
    bool boardShown = false;
    BoardView board;
    uint64_t pathEpoch = 0;
    size_t pathShown = 0;
    uint64_t traceSerial = 0;
};

// Most path points one update carries; a longer path follows in the next ones.
inline constexpr size_t kPathPointsPerUpdate = 4000;

// One update of the stream: what changed since `view`, which it then records;
// null when nothing did. `more` is set when points of the path are still to be sent.
nlohmann::json updateDocument(const PanelFeed &feed, const PanelSample &sample, StreamView &view, bool &more);

}  // namespace kivo::panel
