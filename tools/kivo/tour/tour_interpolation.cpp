// The tour's interpolated moves: a line, a circle and an arc on the simulated
// card, each ending on its target, its path kept close to the ideal curve, and
// drawn into the tour's folder.
#include <cmath>

#include "interpolated_move.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

struct TourMove {
    const char *file;
    MoveSpec spec;
    double bound;  // largest distance from the ideal curve the truncation allows
    const char *why;
};

}  // namespace

void tourInterpolation(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    const double sqrt2 = std::sqrt(2.0);
    // Each axis of a circle or arc point is truncated toward zero: under one pulse
    // off the ideal point on each, so under sqrt(2) off the curve. A line's minor
    // axis carries its remainder and stays under one pulse behind.
    const TourMove moves[] = {
        {"line.svg", {MoveSpec::Shape::Line, 3000, 4000, 0, 1, 100, false}, 1.0, "under one pulse"},
        {"circle.svg", {MoveSpec::Shape::Circle, -1500, 800, 0, 0, 80, false}, sqrt2, "under sqrt(2) pulses"},
        {"arc.svg", {MoveSpec::Shape::Arc, 2000, 0, -1500, 1, 60, true}, sqrt2, "under sqrt(2) pulses"},
    };
    for (const TourMove &m : moves) {
        const MoveResult r = runInterpolatedMove(s, m.spec);
        long sumX = 0, sumY = 0;
        for (const Burst &b : r.record.bursts) {
            sumX += b.dx;
            sumY += b.dy;
        }
        const std::string svgPath = tour.outDir + "/" + m.file;
        std::string error;
        const bool written = r.started && writeFile(svgPath, pathSvg(r.record), error);
        report.step(r.onTarget() && r.deviation < m.bound && r.badFrames == 0 && written,
                    m.spec.call() + ", then i6546_INTP_STOP() until 0",
                    format("%zu bursts over %llu calls, summing to (%ld, %ld)", r.record.bursts.size(),
                           static_cast<unsigned long long>(r.calls), sumX, sumY),
                    format("card ended at (%.0f, %.0f) after %.3f s, path at most %.3f pulses off (%s), %llu good "
                           "frames, %llu bad; %s",
                           r.end.x, r.end.y, r.seconds, r.deviation, m.why,
                           static_cast<unsigned long long>(r.goodFrames), static_cast<unsigned long long>(r.badFrames),
                           written ? ("plot " + svgPath).c_str() : ("no plot: " + error).c_str()));
    }
}

}  // namespace kivo::tool
