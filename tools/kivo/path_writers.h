// A move as files: the recorded path over the ideal curve with the speed of
// every tick below it (SVG), and the bursts one per line (CSV).
#pragma once

#include <string>
#include <vector>

#include "geometry.h"
#include "motion_frames.h"

namespace kivo::tool {

struct PathRecord {
    std::string title;
    Curve ideal = Curve::line(0, 0);
    std::vector<Burst> bursts;  // one per tick, as the library sent them
    std::vector<Point> path;    // the position after each tick, starting at the origin
};

// Positions from the bursts: the origin, then the running sums.
std::vector<Point> accumulate(const std::vector<Burst> &bursts);
// Largest distance of the path's points from the ideal curve.
double largestDeviation(const PathRecord &record);

std::string pathSvg(const PathRecord &record);
std::string burstCsv(const PathRecord &record);

// Writes text to a file; false with the reason in error.
bool writeFile(const std::string &path, const std::string &text, std::string &error);

}  // namespace kivo::tool
