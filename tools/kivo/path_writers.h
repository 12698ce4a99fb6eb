// A move as files: the recorded path over the ideal curve with the speed of
// every tick below it (SVG), and the bursts one per line (CSV).
#pragma once

#include <string>
#include <vector>

#include "geometry.h"
#include "motion_commands.h"

namespace kivo::tool {

using Burst = kivo::sim::motion::BurstCounts;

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
// Whether a file can be written at path, checked before any work that ends in
// writing it; false with the reason in error. An existing file is left as it
// is, and none is left behind where there was none.
bool canWriteFile(const std::string &path, std::string &error);

}  // namespace kivo::tool
