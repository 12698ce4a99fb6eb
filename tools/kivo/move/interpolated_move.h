// One interpolated move on the simulated motion card, as an application drives
// it: a start entry point, then i6546_INTP_STOP again and again until it
// returns 0, then the waits until both axes stand. The bursts the library sent
// come from the decoded port trace, the path from the card's own record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "geometry.h"
#include "path_writers.h"
#include "session.h"

namespace kivo::tool {

struct MoveSpec {
    enum class Shape { Line, Circle, Arc } shape = Shape::Line;
    long x = 0, y = 0;  // line: distance; circle: centre; arc: end point
    long radius = 0;    // arc
    int direction = 1;  // circle and arc
    unsigned long speed = 100;
    bool constSpeed = false;

    std::string describe() const;  // "line to (3000, 4000)" ...
    std::string call() const;      // "i6546_INTP_LINE02(0, 3000, 4000, 100, 0)"
    Point target() const;          // where the move must end
};

struct MoveResult {
    bool started = false;     // the card registered and the geometry accepted
    PathRecord record;        // bursts from the library, path from the card
    Point target;             // where the move must end
    Point end;                // where the card stands after the move, from its start
    uint64_t calls = 0;       // calls of i6546_INTP_STOP
    double seconds = 0;       // virtual time of the move, until both axes stood
    // Virtual time from the call to the card's last recorded point, less one
    // tick per burst: the ticks in which the card had no burst to carry out
    // because the library's handshake had not yet sent it.
    double cardWaitSeconds = 0;
    // The bursts at one tick each: how long the motion itself takes, the time
    // axis of the CSV and the plot.
    double motionSeconds() const { return static_cast<double>(record.bursts.size()) * record.tickSeconds; }
    double deviation = 0;     // largest distance of the card's path from the ideal curve
    uint64_t goodFrames = 0, badFrames = 0;
    bool onTarget() const;
};

// The card must be in the slot; registers card 0 on slot 1 first.
// progress(pulses done along the path, pulses in all) after each call.
MoveResult runInterpolatedMove(Session &session, const MoveSpec &spec,
                               const std::function<void(uint64_t, uint64_t)> &progress = {});

// The ideal curve of a spec; nothing when the arc's geometry is impossible.
std::optional<Curve> idealCurve(const MoveSpec &spec);

}  // namespace kivo::tool
