// A move as files: the recorded path with the ideal curve over it, and below
// them the speed and the deviation from the ideal curve of every tick (SVG;
// what a record has none of is left out, legend entry and strip alike);
// the bursts one per line with their time (CSV).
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
    bool idealCurve = true;     // false: a path without a curve to hold it against
    std::vector<Burst> bursts;  // one per tick, as the library sent them
    std::vector<Point> path;    // the position after each tick, starting at the origin
    double tickSeconds = 0.001; // how long the card takes for one burst
    double pulsesPerMm = 0;     // > 0: the plot's axes also in millimetres
};

// Positions from the bursts: the origin, then the running sums.
std::vector<Point> accumulate(const std::vector<Burst> &bursts);
// Largest distance of the path's points from the ideal curve.
double largestDeviation(const PathRecord &record);
// Distance from the ideal curve of the position after each burst.
std::vector<double> deviationPerTick(const PathRecord &record);

std::string pathSvg(const PathRecord &record);
std::string burstCsv(const PathRecord &record);

// Writes text to a file; false with the reason in error.
bool writeFile(const std::string &path, const std::string &text, std::string &error);
// Whether a file can be written at path, checked before any work that ends in
// writing it; false with the reason in error. An existing file is left as it
// is, and none is left behind where there was none.
bool canWriteFile(const std::string &path, std::string &error);

}  // namespace kivo::tool
