/*
 * Runs one interpolated move of the motion card through the library and measures what came of it.
 * The move's description yields an ideal curve, a text form of the library call and an expected
 * end point. The runner starts the move, polls the library until nothing is pending, and rebuilds
 * the bursts from the port writes in the simulator's trace. It then waits for both axes and
 * compares the card's recorded path with the ideal curve. Path and trace must be cleared before
 * the move starts, or older motion would be counted with it.
 */
#include "interpolated_move.h"

#include <algorithm>

#include <cmath>

#include "KivoSDK.h"
#include "controller.h"
#include "motion_commands.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

using kivo::sim::motion::FrameAssembler;
using kivo::sim::motion::burstOf;

// MoveSpec::call writes this number as a literal 0 and has to change with it.
constexpr uint8_t kCard = 0;
constexpr uint32_t kDataPort = kivo::sim::kSlotBase + kivo::sim::motion::kDataPort;

// Bursts in the frames the library wrote since the trace was last drained.
void collectBursts(Session &session, FrameAssembler &assembler, std::vector<Burst> &bursts) {
    // Draining empties the trace, so each write is seen once. The assembler belongs to the caller
    // and lives across calls, because a frame may be split between two drains.
    for (const KivoSimEvent &e : drainTrace(session.sim())) {
        if (e.kind != KIVOSIM_PORT_WRITE || e.address != kDataPort) continue;
        if (std::optional<kivo::sim::motion::Frame> f = assembler.push(static_cast<uint8_t>(e.value)))
            if (std::optional<Burst> b = burstOf(*f)) bursts.push_back(*b);
    }
}

KivoSimMotionState cardState(Session &session) {
    KivoSimMotionState st{};
    kivosim_motion_state(session.sim(), &st);
    return st;
}

}  // namespace

// x and y mean something different for each shape: the displacement of a line, the centre of a
// circle, the end of an arc, all relative to the start.
std::string MoveSpec::describe() const {
    const char *profile = constSpeed ? "constant speed" : "trapezoid profile";
    const char *sense = direction == 0 ? "clockwise" : "counter-clockwise";
    char text[160];
    switch (shape) {
    case Shape::Line:
        std::snprintf(text, sizeof text, "line by (%ld, %ld) at speed %lu, %s", x, y, speed, profile);
        break;
    case Shape::Circle:
        std::snprintf(text, sizeof text, "circle around (%ld, %ld) %s at speed %lu, %s", x, y, sense, speed, profile);
        break;
    case Shape::Arc:
        std::snprintf(text, sizeof text, "arc to (%ld, %ld) with radius %ld %s at speed %lu, %s", x, y, radius, sense,
                      speed, profile);
        break;
    }
    return text;
}

// The same call that runInterpolatedMove makes, as text for session.arm; the two must be changed
// together.
std::string MoveSpec::call() const {
    char text[160];
    const int c = constSpeed ? 1 : 0;
    switch (shape) {
    case Shape::Line:
        std::snprintf(text, sizeof text, "i6546_INTP_LINE02(0, %ld, %ld, %lu, %d)", x, y, speed, c);
        break;
    case Shape::Circle:
        std::snprintf(text, sizeof text, "i6546_INTP_CIRCLE02(0, %ld, %ld, %d, %lu, %d)", x, y, direction, speed, c);
        break;
    case Shape::Arc:
        std::snprintf(text, sizeof text, "i6546_INTP_ARC02(0, %ld, %ld, %ld, %d, %lu, %d)", x, y, radius, direction,
                      speed, c);
        break;
    }
    return text;
}

// A full circle ends where it began, and its x and y are the centre, so the target is the origin.
Point MoveSpec::target() const {
    if (shape == Shape::Circle) return {0, 0};
    return {static_cast<double>(x), static_cast<double>(y)};
}

// Exact comparison works because both sides are whole pulse counts held in doubles.
bool MoveResult::onTarget() const { return started && end.x == target.x && end.y == target.y; }

// Empty for an arc whose radius is 0 or less than half the chord: an end of (300, 400) is 500 away
// and needs a radius of at least 250 either way.
std::optional<Curve> idealCurve(const MoveSpec &spec) {
    switch (spec.shape) {
    case MoveSpec::Shape::Line: return Curve::line(spec.x, spec.y);
    case MoveSpec::Shape::Circle: return Curve::circle(spec.x, spec.y, spec.direction);
    case MoveSpec::Shape::Arc: return Curve::arc(spec.x, spec.y, spec.radius, spec.direction);
    }
    return std::nullopt;
}

MoveResult runInterpolatedMove(Session &session, const MoveSpec &spec,
                               const std::function<void(uint64_t, uint64_t)> &progress) {
    MoveResult result;
    result.target = spec.target();
    const std::optional<Curve> ideal = idealCurve(spec);
    // An impossible arc ends here, before the card is touched; the result then carries just the
    // target.
    if (!ideal) return result;
    result.record.ideal = *ideal;
    result.record.title = spec.describe();
    if (i6546_REGISTRATION(kCard, 1) != 1) return result;

    // Positions and frame counters are not reset, so the values before the move are kept and
    // subtracted at the end.
    const KivoSimMotionState start = cardState(session);
    KivoSimMotionFrames framesBefore{};
    kivosim_motion_frames(session.sim(), &framesBefore);
    kivosim_motion_clear_path(session.sim());
    kivosim_trace_clear(session.sim());
    const uint64_t startUs = kivosim_now_us(session.sim());
    const uint8_t c = spec.constSpeed ? 1 : 0;
    const auto dir = static_cast<uint8_t>(spec.direction);
    const auto speed = static_cast<uint32_t>(spec.speed);
    session.arm(spec.call());
    switch (spec.shape) {
    case MoveSpec::Shape::Line:
        i6546_INTP_LINE02(kCard, static_cast<int32_t>(spec.x), static_cast<int32_t>(spec.y), speed, c);
        break;
    case MoveSpec::Shape::Circle:
        i6546_INTP_CIRCLE02(kCard, static_cast<int32_t>(spec.x), static_cast<int32_t>(spec.y), dir, speed, c);
        break;
    case MoveSpec::Shape::Arc:
        i6546_INTP_ARC02(kCard, static_cast<int32_t>(spec.x), static_cast<int32_t>(spec.y),
                         static_cast<int32_t>(spec.radius), dir, speed, c);
        break;
    }
    FrameAssembler assembler;
    // Length of the ideal curve in whole pulses: a circle around (100, 0) is 628.3 long and gives
    // 628. It is the scale for progress, not the condition that ends the loop.
    const auto total = static_cast<uint64_t>(ideal->length());
    double along = 0;
    size_t counted = 0;
    for (;;) {
        // Each turn arms, calls and checks i6546_INTP_STOP, then drains the trace. The loop ends
        // only when the call returns 0, and that last turn still collects its bursts and reports
        // progress.
        session.arm("i6546_INTP_STOP");
        const int pending = i6546_INTP_STOP();
        session.check();
        ++result.calls;
        collectBursts(session, assembler, result.record.bursts);
        // counted is kept between turns so that each burst is added once; a burst of 3 and 4
        // pulses adds 5.
        for (; counted < result.record.bursts.size(); ++counted)
            along += std::hypot(result.record.bursts[counted].dx, result.record.bursts[counted].dy);
        if (progress) progress(static_cast<uint64_t>(along), total);
        if (pending == 0) break;
    }
    // Nothing pending in the library does not mean that the axes stand still, so the end position
    // is read only after both waits.
    session.arm("i6546_WAIT_X and i6546_WAIT_Y");
    i6546_WAIT_X(kCard);
    i6546_WAIT_Y(kCard);
    session.check();
    kivosim_trace_clear(session.sim());

    // The move counts as started when at least one burst was seen on the data port, whatever the
    // library call returned.
    result.started = !result.record.bursts.empty();
    result.seconds = static_cast<double>(kivosim_now_us(session.sim()) - startUs) / 1e6;
    const KivoSimMotionState end = cardState(session);
    // From a start at 500, an end at 800 counts as 300, the frame in which target and ideal curve
    // are given.
    result.end = {static_cast<double>(end.x - start.x), static_cast<double>(end.y - start.y)};

    // The card's path, relative to where the move began.
    const size_t n = kivosim_motion_path_size(session.sim());
    std::vector<KivoSimMotionPoint> points(n);
    // Shrinks the list to the number of points actually copied, so that no zeroed points remain at
    // its end.
    points.resize(kivosim_motion_path(session.sim(), 0, points.data(), n));
    if (!points.empty()) {
        const double cardSeconds = static_cast<double>(points.back().time_us - startUs) / 1e6;
        // Time from the start to the card's last recorded point, less the time of the motion
        // itself, and not below zero.
        result.cardWaitSeconds = std::max(0.0, cardSeconds - result.motionSeconds());
    }
    // The origin is put in front, so the path has a point even when the card recorded none.
    result.record.path.assign(1, Point{0, 0});
    for (const KivoSimMotionPoint &p : points)
        result.record.path.push_back({static_cast<double>(p.x - start.x), static_cast<double>(p.y - start.y)});
    result.deviation = largestDeviation(result.record);

    KivoSimMotionFrames framesAfter{};
    kivosim_motion_frames(session.sim(), &framesAfter);
    result.goodFrames = framesAfter.good - framesBefore.good;
    // Repeated, rejected and overflowed frames count as bad along with those the card itself calls
    // bad, each as the increase since the start.
    result.badFrames = (framesAfter.bad - framesBefore.bad) + (framesAfter.repeated - framesBefore.repeated) +
                       (framesAfter.rejected - framesBefore.rejected) +
                       (framesAfter.overflowed - framesBefore.overflowed);
    return result;
}

}  // namespace kivo::tool
