// The JSON documents of the panel's HTTP interface (docs/http.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "panel_feed.h"

namespace kivo::panel {

// GET /api/signals: the board, the time and every signal with its value.
nlohmann::json signalsDocument(const std::vector<Signal> &table, const PanelSample &sample, bool readOnly);

// The body of POST /api/signals: a JSON object of names and numbers (true and
// false stand for 1 and 0). False with the reason when it is anything else.
bool parseChanges(std::string_view body, std::vector<std::pair<std::string, double>> &changes,
                  std::string &error);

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
