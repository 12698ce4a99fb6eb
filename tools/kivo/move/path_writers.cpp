/*
 * Turns the record of a move into an SVG page or a CSV table, and puts such text on disk. The path
 * plot shows record.path, the card's own points, while the deviation per tick in both formats
 * comes from the running sums of the bursts. The page is stacked downwards: path plot, speed
 * strip, then the deviation strip if there is an ideal curve, each placed from the one above, and
 * the last one drawn sets the page height. The builders only return strings; canWriteFile is meant
 * to run before the work and writeFile after it.
 */
#include "path_writers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "svg_plot.h"

namespace kivo::tool {

namespace {

constexpr double kLeft = 90;     // room for the Y numbers and title
constexpr double kPlot = 560;    // side of the path plot
constexpr double kRight = 110;   // room for the millimetre scale
constexpr double kStrip = 150;   // height of the speed and deviation strips
constexpr double kGap = 78;      // between the plots: numbers and titles of the X axis
// Pieces, not points: pathSvg counts from 0 to 720 inclusive and gets 721 points, so both ends of
// the curve are drawn and a circle closes.
constexpr int kIdealSamples = 720;

// The path is blue and wide, the ideal curve a thin dark dashed line drawn
// over it, so both show even where they coincide.
constexpr const char *kPathStyle = "stroke=\"#5b8fd9\" stroke-width=\"4\" stroke-linejoin=\"round\"";
constexpr const char *kIdealStyle = "stroke=\"#111\" stroke-width=\"1.3\" stroke-dasharray=\"7 4\"";
constexpr const char *kSpeedStyle = "stroke=\"#c60\" stroke-width=\"2\"";
constexpr const char *kDeviationStyle = "stroke=\"#a2a\" stroke-width=\"2\"";

// Start: a green ring; end: a red square that fits inside the ring, so a
// closed path shows both.
std::string startMarker(double x, double y) {
    return "<circle id=\"start\" cx=\"" + svg::num(x) + "\" cy=\"" + svg::num(y) +
           "\" r=\"10\" fill=\"none\" stroke=\"#1a9a1a\" stroke-width=\"3.5\"><title>start</title></circle>\n";
}
std::string endMarker(double x, double y) {
    // The offset of 4.5 centres the square of 9 on the point. Its corners with the white edge
    // reach about 7.1 from the centre, inside the ring's inner edge at 10 - 1.75 = 8.25.
    return "<rect id=\"end\" x=\"" + svg::num(x - 4.5) + "\" y=\"" + svg::num(y - 4.5) +
           "\" width=\"9\" height=\"9\" fill=\"#d22\" stroke=\"white\" stroke-width=\"1\"><title>end</title></rect>\n";
}

// A square frame around the points with 5 % to spare, one scale for X and Y.
svg::Frame squareFrame(const std::vector<const std::vector<Point> *> &sets, double left, double top) {
    // Starting from 0 keeps the origin in the frame, even when the sets are empty; pathSvg relies
    // on this for its markers.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const std::vector<Point> *points : sets)
        for (const Point &p : *points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    // The floor of 1.0 keeps the scale from dividing by zero when all points coincide. A line to
    // (3000, 4000) gives a span of 4400 around (1500, 2000): X from -700 to 3700, Y from -200 to
    // 4200.
    const double span = std::max({maxX - minX, maxY - minY, 1.0}) * 1.1;
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    return {left, top, kPlot, kPlot, cx - span / 2, cx + span / 2, cy - span / 2, cy + span / 2};
}

std::string pulses(double v) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    return buffer;
}

}  // namespace

// The result has one point more than there are bursts, and just the origin for none. The sums are
// kept as integers, so no rounding builds up over a long move.
std::vector<Point> accumulate(const std::vector<Burst> &bursts) {
    std::vector<Point> path{{0, 0}};
    long x = 0, y = 0;
    for (const Burst &b : bursts) {
        x += b.dx;
        y += b.dy;
        path.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
    return path;
}

// Measures the card's recorded points, whereas deviationPerTick measures the sums of the bursts,
// so the two need not agree. An empty path gives 0.
double largestDeviation(const PathRecord &record) {
    double worst = 0;
    for (const Point &p : record.path) worst = std::max(worst, record.ideal.distance(p));
    return worst;
}

std::vector<double> deviationPerTick(const PathRecord &record) {
    std::vector<double> out;
    const std::vector<Point> positions = accumulate(record.bursts);
    // Skipping the origin at index 0 makes entry i belong to bursts[i]; pathSvg and burstCsv index
    // both lists with the same i.
    for (size_t i = 1; i < positions.size(); ++i) out.push_back(record.ideal.distance(positions[i]));
    return out;
}

std::string pathSvg(const PathRecord &record) {
    std::vector<Point> ideal;
    if (record.idealCurve)
        for (int i = 0; i <= kIdealSamples; ++i)
            ideal.push_back(record.ideal.at(static_cast<double>(i) / kIdealSamples));
    const bool mm = record.pulsesPerMm > 0;
    // The scale on top needs 40 more: its title stands 28 above the plot, which at 90 would be 62,
    // right under the legend text at 53.
    const double plotTop = mm ? 130 : 90;
    const svg::Frame plot = squareFrame({&ideal, &record.path}, kLeft, plotTop);

    std::string body = svg::text(20, 26, record.title, 15, "font-weight=\"bold\"");
    std::vector<svg::LegendEntry> legend = {{svg::lineSwatch(kPathStyle), "card's path"}};
    if (record.idealCurve) legend.push_back({svg::lineSwatch(kIdealStyle), "ideal curve"});
    // The point (12, 8) is the middle of a line swatch, which runs from 0 to 24 at height 8, so
    // all legend entries line up.
    legend.push_back({startMarker(12, 8), "start"});
    legend.push_back({endMarker(12, 8), "end"});
    body += svg::legend(kLeft, 40, legend);
    svg::AxisTitles titles{"X (pulses)", "Y (pulses)", {}, {}};
    if (mm) {
        titles.xTop = {record.pulsesPerMm, "X (mm)"};
        titles.yRight = {record.pulsesPerMm, "Y (mm)"};
    }
    body += svg::axes(plot, titles);
    body += svg::polyline(plot, record.path, "path", kPathStyle);
    if (record.idealCurve) body += svg::polyline(plot, ideal, "ideal", kIdealStyle);
    // Without a path both markers fall on the origin.
    const Point first = record.path.empty() ? Point{} : record.path.front();
    const Point last = record.path.empty() ? Point{} : record.path.back();
    body += startMarker(plot.sx(first.x), plot.sy(first.y));
    body += endMarker(plot.sx(last.x), plot.sy(last.y));

    // Speed and deviation per tick over the time of motion (one tick a
    // burst; ticks in which the card waited for a burst are not shown), the
    // first tick ending one tick after the start; without bursts there is
    // nothing to draw.
    const size_t n = record.bursts.size();
    double bottom = plot.top + plot.height;
    if (n != 0) {
        const double duration = std::max(static_cast<double>(n) * record.tickSeconds, record.tickSeconds);
        std::vector<Point> speed, deviation;
        const std::vector<double> off = deviationPerTick(record);
        // A top of at least 1 gives the speed axis a height even if all bursts are zero.
        double top = 1, worst = 0, worstAt = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i + 1) * record.tickSeconds;
            // Length of the step in the plane: a burst of 3 and 4 pulses counts as 5.
            const double v = std::hypot(record.bursts[i].dx, record.bursts[i].dy);
            speed.push_back({t, v});
            deviation.push_back({t, off[i]});
            top = std::max(top, v);
            // Only a larger value replaces the worst one, so the heading names the first tick that
            // reached it.
            if (off[i] > worst) {
                worst = off[i];
                worstAt = t;
            }
        }
        const double speedTop = plot.top + plot.height + kGap;
        const svg::Frame speedFrame{kLeft, speedTop, kPlot, kStrip, 0, duration, 0, top * 1.1};
        char heading[160];
        std::snprintf(heading, sizeof heading, "speed: %zu ticks of %g ms, peak %s pulses per tick", n,
                      record.tickSeconds * 1000, pulses(top).c_str());
        body += svg::text(kLeft, speedTop - 12, heading, 14);
        body += svg::axes(speedFrame, {"time of motion (s), one tick a burst", "pulses per tick", {}, {}}, 8, 4);
        body += svg::polyline(speedFrame, speed, "speed", kSpeedStyle);

        if (record.idealCurve) {
            const double deviationTop = speedTop + kStrip + kGap;
            // The axis covers at least 0.5 pulses, so the rounding noise of an exact move is not
            // blown up to the full height of the strip.
            const svg::Frame deviationFrame{kLeft, deviationTop, kPlot, kStrip, 0, duration, 0,
                                            std::max(worst, 0.5) * 1.15};
            std::snprintf(heading, sizeof heading, "deviation from the ideal curve: largest %s pulses at %.3f s of motion",
                          pulses(worst).c_str(), worstAt);
            body += svg::text(kLeft, deviationTop - 12, heading, 14);
            body += svg::axes(deviationFrame, {"time of motion (s), one tick a burst", "pulses", {}, {}}, 8, 4);
            body += svg::polyline(deviationFrame, deviation, "deviation", kDeviationStyle);
            bottom = deviationTop + kStrip;
        } else {
            bottom = speedTop + kStrip;
        }
    }

    const double width = kLeft + kPlot + kRight;
    // Room for the last X axis, whose title stands 38 below its plot. With both strips and no
    // millimetres the tops are 90, 728 and 956, the bottom is 1106 and the page 1166 high.
    const double height = bottom + 60;
    return svg::document(width, height, record.title, body);
}

std::string burstCsv(const PathRecord &record) {
    std::string csv =
        "tick,time_s,dx_pulses,dy_pulses,x_pulses,y_pulses,speed_pulses_per_tick,deviation_pulses\n";
    const std::vector<double> off = deviationPerTick(record);
    long x = 0, y = 0;
    for (size_t i = 0; i < record.bursts.size(); ++i) {
        const Burst &b = record.bursts[i];
        x += b.dx;
        y += b.dy;
        char line[160];
        // Ticks count from 1 and carry the time at their end. With ticks of 0.001 s, a first burst
        // of 3 and 4 on the line to (3000, 4000) gives 1,0.001,3,4,3,4,5.000,0.000.
        std::snprintf(line, sizeof line, "%zu,%.3f,%d,%d,%ld,%ld,%.3f,%.3f\n", i + 1,
                      static_cast<double>(i + 1) * record.tickSeconds, b.dx, b.dy, x, y, std::hypot(b.dx, b.dy),
                      off[i]);
        csv += line;
    }
    return csv;
}

bool writeFile(const std::string &path, const std::string &text, std::string &error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    file << text;
    // Closing flushes what is still buffered, so a full disk may show only now. A failure while
    // writing stays set in the stream, and the one check after the close covers both.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool canWriteFile(const std::string &path, std::string &error) {
    struct stat info {};
    const bool existed = ::stat(path.c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    // Append mode opens an existing file without emptying it, and creates a missing one.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    probe.close();
    // Only a file that the probe itself created is removed; existed must therefore be taken before
    // the probe opens.
    if (!existed) std::remove(path.c_str());
    return true;
}

}  // namespace kivo::tool
