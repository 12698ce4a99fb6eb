// kivo watch --svg: the watched signals over virtual time as a logic analyser
// shows them. Each digital signal has a lane of its own and is drawn as steps,
// from its value when the watch began to the end of the watch; the other
// signals share one strip chart above the lanes, from their starting values.
#pragma once

#include <string>
#include <vector>

#include "geometry.h"

namespace kivo::tool {

struct WatchedSignal {
    std::string name;
    bool digital = false;        // a signal of 0 and 1 (the bool signals)
    std::string unit;            // of a signal that is not digital, "" for none
    double startValue = 0;       // when the watch began
    std::vector<Point> changes;  // x: seconds of virtual time, y: the new value
};

// The chart of a watch that ran from startSeconds to endSeconds.
std::string watchSvg(const std::string &title, double startSeconds, double endSeconds,
                     const std::vector<WatchedSignal> &signals);

}  // namespace kivo::tool
