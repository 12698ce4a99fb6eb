/*
 * Compares each signal's latest value with the one last shown and decides whether to show it now
 * or hold it. look takes in new values; flush shows whatever look left held.
 */
#include "watch_filter.h"

namespace kivo::serve {

WatchFilter::WatchFilter(std::vector<double> initial, uint64_t intervalUs) : intervalUs_(intervalUs) {
    for (double value : initial) watched_.push_back({value, value});
}

WatchFilter::Line WatchFilter::show(size_t i, uint64_t nowUs) {
    Watched &w = watched_[i];
    w.shownValue = w.latest;
    w.shown = true;
    w.shownAtUs = nowUs;
    w.held = false;
    return {i, nowUs, w.latest};
}

std::vector<WatchFilter::Line> WatchFilter::look(uint64_t nowUs, const std::vector<double> &values) {
    std::vector<Line> lines;
    for (size_t i = 0; i < watched_.size() && i < values.size(); ++i) {
        Watched &w = watched_[i];
        w.latest = values[i];
        // A value that returns to the shown one within the interval is no longer held.
        w.held = w.latest != w.shownValue;
        // With an interval of 1000, a line at 5000 holds a change at 5400 until a look at 6000 or
        // later.
        if (w.held && !(w.shown && nowUs - w.shownAtUs < intervalUs_)) lines.push_back(show(i, nowUs));
    }
    return lines;
}

std::vector<WatchFilter::Line> WatchFilter::flush(uint64_t nowUs) {
    std::vector<Line> lines;
    for (size_t i = 0; i < watched_.size(); ++i)
        if (watched_[i].held) lines.push_back(show(i, nowUs));
    return lines;
}

bool WatchFilter::holding() const {
    for (const Watched &w : watched_)
        if (w.held) return true;
    return false;
}

}  // namespace kivo::serve
