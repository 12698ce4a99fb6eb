// kivo move: one interpolated line, circle or arc on the simulated card, with
// what it took, where it ended, how close the card stayed to the ideal curve,
// and the path as SVG and the bursts as CSV on request.
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "interpolated_move.h"
#include "modules.h"
#include "progress.h"
#include "trace_decode.h"

namespace kivo::tool {

// Checks run from cheap to costly: first the numbers, then the ideal curve and the output files,
// and only then is a session built. A mistake in the request therefore returns kExitUsage with one
// line on err before any simulator exists, except for the world, which needs the session. Once
// runInterpolatedMove has been called, the returns below go through session.finish, which is
// handed the status so far; keep that for any new exit after that point.
int runMove(const MoveOptions &options, std::ostream &out, std::ostream &err) {
    MoveSpec spec;
    // Text other than "line" or "circle" ends up as an arc, so the shape has to be one of the
    // known words before the options get here.
    spec.shape = options.shape == "line" ? MoveSpec::Shape::Line
                 : options.shape == "circle" ? MoveSpec::Shape::Circle
                                             : MoveSpec::Shape::Arc;
    spec.x = options.x;
    spec.y = options.y;
    spec.radius = options.radius;
    spec.direction = options.direction;
    spec.speed = options.speed;
    spec.constSpeed = options.constSpeed;
    // Distances well inside the card's 32 bits, and moves short enough to finish in moments.
    constexpr long kLimit = 1000000;
    constexpr double kMostTicks = 1000000;
    // Both ends of the range are allowed. The radius is held to it for lines and circles too, and
    // its sign passes through to idealCurve.
    if (spec.x < -kLimit || spec.x > kLimit || spec.y < -kLimit || spec.y > kLimit || spec.radius < -kLimit ||
        spec.radius > kLimit) {
        err << "kivo move: distances from -" << kLimit << " to " << kLimit << " pulses\n";
        return kExitUsage;
    }
    // A zero distance is refused here for lines and circles only; an arc with x and y of 0 is left
    // to idealCurve.
    if (spec.shape == MoveSpec::Shape::Line && spec.x == 0 && spec.y == 0) {
        err << "kivo move: a line needs a distance\n";
        return kExitUsage;
    }
    if (spec.shape == MoveSpec::Shape::Circle && spec.x == 0 && spec.y == 0) {
        err << "kivo move: a circle needs a centre away from the start point\n";
        return kExitUsage;
    }
    // An arc to (3000, 4000) spans 5000 pulses, so its radius must be at least 2500; with 2400 no
    // curve comes back. The length of this curve also feeds the tick estimate below.
    const std::optional<Curve> ideal = idealCurve(spec);
    if (!ideal) {
        err << "kivo move: no arc of radius " << spec.radius << " reaches (" << spec.x << ", " << spec.y
            << "): the radius is 0 or shorter than half the distance\n";
        return kExitUsage;
    }
    // An estimate from length and speed alone; constSpeed plays no part. A line to (3000, 4000) is
    // 5000 pulses long and counts as 50 ticks at speed 100. For a curve with any length a speed of
    // 0 divides to infinity as a double and is refused here too.
    if (ideal->length() / static_cast<double>(spec.speed) > kMostTicks) {
        err << "kivo move: " << static_cast<long long>(ideal->length()) << " pulses at speed " << spec.speed
            << " take more than " << static_cast<long long>(kMostTicks) << " ticks; choose a higher speed\n";
        return kExitUsage;
    }
    // Output files that cannot be written are refused before the move runs.
    for (const std::string *file : {&options.svg, &options.csv}) {
        std::string error;
        // An empty path means that output was not asked for. The probe cannot promise that the
        // later write succeeds, so writeFile is checked again after the move.
        if (!file->empty() && !canWriteFile(*file, error)) {
            err << "kivo move: " << error << "\n";
            return kExitUsage;
        }
    }
    const ModuleChoice *card = findModule("6546");
    if (card == nullptr) {
        err << "kivo move: the simulator has no motion card model in this build\n";
        return kExitFailed;
    }
    Session session;
    // insert is tried only when the session came up, as the or stops at the first failure.
    if (!session.ok() || !session.insert(*card)) {
        err << "kivo move: the simulator could not be set up\n";
        return kExitFailed;
    }
    if (!session.prepareWorld(options.world, err)) return kExitUsage;

    MoveResult r;
    try {
        // The bar belongs to the try block, so it is destroyed before the handler or the report
        // below writes anything, also when the move ends in an exception.
        std::unique_ptr<ProgressBar> bar;  // on a terminal only; the line is cleared at the end
        r = runInterpolatedMove(session, spec, [&](uint64_t done, uint64_t total) {
            if (!options.progress) return;
            // The total is known only when the first call arrives, so the bar is made then and
            // keeps that total.
            if (!bar) bar = std::make_unique<ProgressBar>(out, total, "pulses", true);
            bar->update(done);
        });
    } catch (const HardwareWait &e) {
        err << "kivo move: " << e.what() << "\n";
        return session.finish(kExitHung, err);
    }
    // The run knows nothing of millimetres; the scale must be in the record before pathSvg reads
    // it.
    r.record.pulsesPerMm = options.pulsesPerMm;
    if (!r.started) {
        err << "kivo move: the library refused the move: " << spec.call() << " sent no burst\n";
        return session.finish(kExitFailed, err);
    }
    // A move that missed its target or had bad frames still gets its files and its report, so that
    // it can be examined. From here on the status can only turn from ok to failed.
    int status = r.onTarget() && r.badFrames == 0 ? kExitOk : kExitFailed;
    std::string error;
    if (!options.svg.empty() && !writeFile(options.svg, pathSvg(r.record), error)) {
        err << "kivo move: " << error << "\n";
        status = kExitFailed;
    }
    if (!options.csv.empty() && !writeFile(options.csv, burstCsv(r.record), error)) {
        err << "kivo move: " << error << "\n";
        status = kExitFailed;
    }

    // The JSON form replaces the text report entirely. A file that could not be written shows only
    // on err and in the exit status, not in the object.
    if (options.json) {
        // Keys carry their unit: positions in pulses, time in virtual seconds.
        const nlohmann::json j = {{"move", spec.describe()},
                                  {"call", spec.call()},
                                  {"ticks", r.record.bursts.size()},
                                  {"tick_s", r.record.tickSeconds},
                                  {"calls", r.calls},
                                  {"end_pulses", {r.end.x, r.end.y}},
                                  {"target_pulses", {r.target.x, r.target.y}},
                                  {"on_target", r.onTarget()},
                                  {"largest_deviation_pulses", r.deviation},
                                  {"path_points", r.record.path.size()},
                                  {"time_s", r.seconds},
                                  {"motion_s", r.motionSeconds()},
                                  {"card_wait_s", r.cardWaitSeconds},
                                  {"good_frames", r.goodFrames},
                                  {"bad_frames", r.badFrames}};
        out << j.dump(2) << "\n";
        return session.finish(status, err);
    }
    // Shared by the formatted lines below; snprintf cuts a line that would not fit. Text of open
    // length, such as the file paths, goes straight to the stream instead.
    char line[160];
    out << spec.describe() << "\n";
    out << "  call         " << spec.call() << ", then i6546_INTP_STOP() " << r.calls
        << (r.calls == 1 ? " time\n" : " times\n");
    std::snprintf(line, sizeof line, "  ticks        %zu bursts, one per tick of %g ms: %.3f s of motion (the time in the "
                  "CSV and the plot)\n",
                  r.record.bursts.size(), r.record.tickSeconds * 1000, r.motionSeconds());
    out << line;
    std::snprintf(line, sizeof line, "  end point    (%.0f, %.0f), target (%.0f, %.0f): %s\n", r.end.x, r.end.y,
                  r.target.x, r.target.y, r.onTarget() ? "on target" : "OFF TARGET");
    out << line;
    std::snprintf(line, sizeof line, "  deviation    %.3f pulses at most from the ideal curve (%zu path points)\n",
                  r.deviation, r.record.path.size());
    out << line;
    std::snprintf(line, sizeof line, "  time         %.3f s of virtual time from the call until i6546_WAIT_X and _Y returned\n",
                  r.seconds);
    out << line;
    // Less than one tick is not worth a line and may be no more than rounding, since the wait is a
    // difference of times. The JSON form gives the value whatever its size.
    if (r.cardWaitSeconds >= r.record.tickSeconds) {
        std::snprintf(line, sizeof line,
                      "               of which the card waited %.3f s for bursts the library had not yet sent\n",
                      r.cardWaitSeconds);
        out << line;
    }
    out << "  frames       " << r.goodFrames << " good, " << r.badFrames << " bad\n";
    if (!options.svg.empty()) out << "  svg          " << options.svg << "\n";
    if (!options.csv.empty()) out << "  csv          " << options.csv << "\n";
    return session.finish(status, err);
}

}  // namespace kivo::tool
