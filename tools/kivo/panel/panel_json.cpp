/*
 * Builds the JSON that the panel's pages receive and checks the JSON they send back.
 * signalsDocument gives a full picture, while updateDocument compares a sample with one stream's
 * StreamView, returns the difference and moves the view forward. Updates must therefore reach the
 * page in the order they were built, since a lost one is not repeated. Path points and trace lines
 * are not in the sample; they come from the feed, bounded by the sample's epoch, size and serial.
 */
#include "panel_json.h"

#include <cmath>

namespace kivo::panel {

using nlohmann::json;

namespace {

json valueOf(const std::optional<double> &value) { return value ? json(*value) : json(nullptr); }

json boardDocument(const BoardView &board) {
    return {{"module", board.module},
            {"identification", board.identification >= 0 ? json(board.identification) : json(nullptr)},
            {"mac", board.mac},
            {"led_width", board.ledWidth},
            {"restarts", board.restarts},
            {"watchdog_event", board.watchdogEvent}};
}

}  // namespace

json signalsDocument(const std::vector<Signal> &table, const PanelSample &sample, bool readOnly) {
    json signals = json::array();
    for (size_t i = 0; i < table.size(); ++i) {
        const Signal &s = table[i];
        signals.push_back({{"name", s.name},
                           {"type", s.type},
                           {"unit", s.unit},
                           {"minimum", s.minimum},
                           {"maximum", s.maximum},
                           {"read_only", s.readOnly},
                           {"description", s.description},
                           {"value", valueOf(i < sample.values.size() ? sample.values[i] : std::nullopt)}});
    }
    return {{"read_only", readOnly},
            {"time_us", sample.timeUs},
            {"board", boardDocument(sample.board)},
            {"signals", std::move(signals)}};
}

bool parseChanges(std::string_view body, std::vector<std::pair<std::string, double>> &changes,
                  std::string &error) {
    // With exceptions turned off, bad input yields a discarded value instead of a throw.
    json document = json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        error = "the body is not JSON";
        return false;
    }
    if (!document.is_object()) {
        error = "the body must be a JSON object of signal names and values";
        return false;
    }
    changes.clear();
    // The library keeps object members sorted by name, so the changes come out in name order, not
    // in the order of the body. A wrong value leaves the earlier entries in `changes`, which count
    // only when the result is true.
    for (auto it = document.begin(); it != document.end(); ++it) {
        const json &value = it.value();
        if (value.is_boolean()) {
            changes.emplace_back(it.key(), value.get<bool>() ? 1.0 : 0.0);
        } else if (value.is_number()) {
            changes.emplace_back(it.key(), value.get<double>());
        } else {
            error = it.key() + ": the value must be a number, not " + value.dump();
            return false;
        }
    }
    return true;
}

json updateDocument(const PanelFeed &feed, const PanelSample &sample, StreamView &view, bool &more) {
    const std::vector<Signal> &table = feed.table();
    const bool first = view.seq == 0;
    json values = json::object();
    // A new view has no values, so its first update carries the whole table, nulls included.
    for (size_t i = 0; i < table.size() && i < sample.values.size(); ++i) {
        if (i < view.values.size() && view.values[i] == sample.values[i]) continue;
        values[table[i].name] = valueOf(sample.values[i]);
    }
    view.values = sample.values;

    json update = {{"seq", sample.seq},
                   {"time_us", sample.timeUs},
                   {"requests_per_second", std::round(sample.requestsPerSecond)},
                   {"values", std::move(values)}};
    if (!view.boardShown || !(view.board == sample.board)) {
        update["board"] = boardDocument(sample.board);
        view.board = sample.board;
        view.boardShown = true;
    }

    json path = json::object();
    // A page that reconnects starts its path again from what this stream sends.
    if (first || sample.pathEpoch != view.pathEpoch) {
        path["reset"] = true;
        view.pathEpoch = sample.pathEpoch;
        view.pathShown = 0;
    }
    // A path of 9000 points goes out as [0, 4000), [4000, 8000) and [8000, 9000), with `more`
    // true, true and false.
    size_t end = std::min(sample.pathSize, view.pathShown + kPathPointsPerUpdate);
    json points = json::array();
    for (const PathPoint &p : feed.path(view.pathEpoch, view.pathShown, end)) points.push_back({p.x, p.y});
    view.pathShown += points.size();
    // The feed returns no points once the path was cleared after this sample; the test for an
    // empty batch then keeps `more` false, so the caller doesn't ask again for points that are
    // gone.
    more = view.pathShown < sample.pathSize && !points.empty();
    if (!points.empty()) path["points"] = std::move(points);
    if (!path.empty()) update["path"] = std::move(path);

    json trace = json::array();
    for (const TraceLine &line : feed.traceSince(view.traceSerial))
        if (line.serial < sample.traceSerial) trace.push_back({line.timeUs, line.text});
    // Lines newer than the sample were left out above; starting here, the next update picks them
    // up.
    view.traceSerial = sample.traceSerial;
    if (!trace.empty()) update["trace"] = std::move(trace);
    view.seq = sample.seq;
    const double rate = std::round(sample.requestsPerSecond);
    // Four members are the ones always present, so a size of 4 means no board, path or trace was
    // added. The rate is compared rounded, so a drift within the same whole number is no news, but
    // a changed time alone is.
    const bool nothingNew = !first && update["values"].empty() && update.size() == 4 &&
                            view.timeUs == sample.timeUs && view.requestsPerSecond == rate;
    view.timeUs = sample.timeUs;
    view.requestsPerSecond = rate;
    return nothingNew ? json() : update;
}

}  // namespace kivo::panel
