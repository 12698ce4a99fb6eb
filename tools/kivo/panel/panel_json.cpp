/*
 * Turns samples into JSON, either as the full signal list or as stream updates that carry only
 * differences. updateDocument compares a sample with the caller's StreamView, fetches new path
 * points and trace lines from the feed, and moves the view on as it goes. A view therefore belongs
 * to one stream, and an update built from it has to reach that page, because the next one leaves
 * out what it held.
 */
#include "panel_json.h"

#include <cmath>

#include "modules.h"

namespace kivo::panel {

using nlohmann::json;

namespace {

json boardDocument(const BoardView &board) {
    // The name a person reads: the library's beside the simulator's where they differ.
    const tool::ModuleChoice *entry = tool::findModule(board.module);
    const std::string shown = entry != nullptr && entry->libraryName[0] != 0 ? tool::displayName(*entry) : board.module;
    return {{"module", board.module},
            {"display_name", shown},
            {"identification", board.identification >= 0 ? json(board.identification) : json(nullptr)},
            {"mac", board.mac},
            {"led_width", board.ledWidth},
            {"restarts", board.restarts},
            {"watchdog_event", board.watchdogEvent}};
}

}  // namespace

json signalValue(const Signal &signal, const std::optional<double> &value) {
    if (!value) return nullptr;
    // Every value of an integer signal is a whole number that a double holds exactly.
    if ((signal.type == "int" || signal.type == "bool") && *value == std::floor(*value) &&
        std::fabs(*value) <= 9007199254740992.0)
        return static_cast<int64_t>(*value);
    // Fractions, and magnitudes above 2^53, stay floating point.
    return *value;
}

json signalDocument(const Signal &s, const std::optional<double> &value) {
    return {{"name", s.name},
            {"type", s.type},
            {"unit", s.unit},
            {"minimum", s.minimum},
            {"maximum", s.maximum},
            {"read_only", s.readOnly},
            {"description", s.description},
            {"value", signalValue(s, value)}};
}

json signalsDocument(const std::vector<Signal> &table, const PanelSample &sample, bool readOnly) {
    json signals = json::array();
    // A sample shorter than the table gives null for the signals past its end.
    for (size_t i = 0; i < table.size(); ++i)
        signals.push_back(signalDocument(table[i], i < sample.values.size() ? sample.values[i] : std::nullopt));
    return {{"read_only", readOnly},
            {"time_us", sample.timeUs},
            {"board", boardDocument(sample.board)},
            {"signals", std::move(signals)}};
}

json updateDocument(const PanelFeed &feed, const PanelSample &sample, StreamView &view, bool &more) {
    const std::vector<Signal> &table = feed.table();
    const bool first = view.seq == 0;
    json values = json::object();
    for (size_t i = 0; i < table.size() && i < sample.values.size(); ++i) {
        // The optionals are compared whole, so a signal that lost its value is sent as null. A new
        // view has no values, which makes the first update carry them all.
        if (i < view.values.size() && view.values[i] == sample.values[i]) continue;
        values[table[i].name] = signalValue(table[i], sample.values[i]);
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
        // The epoch alone cannot tell a new stream, since the view and the feed both start at
        // epoch 0.
        path["reset"] = true;
        view.pathEpoch = sample.pathEpoch;
        view.pathShown = 0;
    }
    // A path of 9000 points goes out as 4000, 4000 and 1000, with `more` true, true and false.
    size_t end = std::min(sample.pathSize, view.pathShown + kPathPointsPerUpdate);
    json points = json::array();
    for (const PathPoint &p : feed.path(view.pathEpoch, view.pathShown, end)) points.push_back({p.x, p.y});
    view.pathShown += points.size();
    // No points come back when the path was cleared after this sample was taken. `more` must then
    // be false, or the caller would keep asking for points of an old epoch.
    more = view.pathShown < sample.pathSize && !points.empty();
    if (!points.empty()) path["points"] = std::move(points);
    if (!path.empty()) update["path"] = std::move(path);

    json trace = json::array();
    // The feed may already hold lines newer than the sample. They wait for the next update, which
    // starts at sample.traceSerial, so they are not sent twice.
    for (const TraceLine &line : feed.traceSince(view.traceSerial))
        if (line.serial < sample.traceSerial) trace.push_back({line.timeUs, line.text});
    view.traceSerial = sample.traceSerial;
    if (!trace.empty()) update["trace"] = std::move(trace);
    view.seq = sample.seq;
    const double rate = std::round(sample.requestsPerSecond);
    // Four keys are set above in each update; a fifth means board, path or trace. A moved clock or
    // a changed rounded rate still counts as news, while 12.3 after 12.4 does not.
    const bool nothingNew = !first && update["values"].empty() && update.size() == 4 &&
                            view.timeUs == sample.timeUs && view.requestsPerSecond == rate;
    view.timeUs = sample.timeUs;
    view.requestsPerSecond = rate;
    return nothingNew ? json() : update;
}

nlohmann::json changedValues(const std::vector<Signal> &table, const PanelSample &sample,
                             const std::vector<Change> &changes) {
    nlohmann::json values = nlohmann::json::object();
    // Names outside the table and signals without a value are left out. A signal changed twice
    // appears once, with its value in the sample.
    for (const Change &change : changes)
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].name == change.name && sample.values[i])
                values[change.name] = signalValue(table[i], sample.values[i]);
    return values;
}

}  // namespace kivo::panel
