/*
 * Turns a recorded move into an SVG drawing and a CSV table, and writes such text to disk.
 * accumulate makes the positions from the bursts, and a PathRecord carries both to the writers.
 * pathSvg draws from them separately: the plot uses the path and the ideal curve, the speed chart
 * uses the bursts. burstCsv sums the bursts again itself and doesn't read the path. Both build the
 * whole text in memory, so only writeFile can fail on the file system.
 */
#include "path_writers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kivo::tool {

namespace {

constexpr double kPlot = 600;    // side of the path plot
constexpr double kMargin = 40;
constexpr double kChart = 160;   // height of the speed chart
constexpr int kIdealSamples = 720;

// Needed for the title, which is free text: a bare & or < in it would make the SVG malformed.
std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

// The result has one point more than there are bursts, so no bursts still give the origin. The
// sums are kept in integers and converted per point, so no rounding error builds up along the
// path.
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

// Measures from the recorded points only, not from the segments between them; an empty path gives
// 0.
double largestDeviation(const PathRecord &record) {
    double worst = 0;
    for (const Point &p : record.path) worst = std::max(worst, record.ideal.distance(p));
    return worst;
}

std::string pathSvg(const PathRecord &record) {
    std::vector<Point> ideal;
    // Runs to kIdealSamples inclusive, 721 points, so that both ends of the curve, at 0 and at 1,
    // are drawn.
    for (int i = 0; i <= kIdealSamples; ++i) ideal.push_back(record.ideal.at(static_cast<double>(i) / kIdealSamples));
    // Starting from 0 keeps the origin inside the bounds even when the points lie to one side of
    // it; the axes and the start mark are drawn there.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const std::vector<Point> *points : std::initializer_list<const std::vector<Point> *>{&ideal, &record.path})
        for (const Point &p : *points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    // One span for both axes keeps the proportions of the move. The floor of 1 avoids a division
    // by zero when nothing moved.
    const double span = std::max({maxX - minX, maxY - minY, 1.0});
    const double scale = kPlot / span;
    // Centre the drawing in the square; Y grows upwards on the machine, downwards in SVG.
    const double ox = kMargin + (kPlot - (maxX - minX) * scale) / 2;
    // For X 0 to 1000 and Y 0 to 500 the scale is 0.6 and the drawing is 300 high, so oy is 40 +
    // (600 - 300) / 2 = 190. Y 500 then lands at 190 and Y 0 at 490.
    const double oy = kMargin + (kPlot - (maxY - minY) * scale) / 2;
    auto sx = [&](double x) { return ox + (x - minX) * scale; };
    auto sy = [&](double y) { return oy + (maxY - y) * scale; };
    auto polyline = [&](const std::vector<Point> &points) {
        std::string text;
        for (const Point &p : points) text += num(sx(p.x)) + "," + num(sy(p.y)) + " ";
        return text;
    };

    const double width = kPlot + 2 * kMargin;
    const double chartTop = kPlot + 2 * kMargin;
    // The page is 680 wide; the chart starts at 680 and is 160 high, which with the lower margin
    // makes 880.
    const double height = chartTop + kChart + kMargin;
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
    svg += "<title>" + escaped(record.title) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(kMargin) + "\" y=\"20\" font-family=\"sans-serif\" font-size=\"13\">" +
           escaped(record.title) + "</text>\n";
    svg += "<text x=\"" + num(kMargin) + "\" y=\"34\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#555\">"
           "blue: the card's path, grey dashes: the ideal curve, green: start, red: end</text>\n";
    svg += "<text x=\"" + num(kMargin) + "\" y=\"" + num(kPlot + kMargin + 16) +
           "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#555\">X " + num(minX) + " to " + num(maxX) +
           ", Y " + num(minY) + " to " + num(maxY) + " pulses</text>\n";
    // Axes through the start point.
    svg += "<line x1=\"" + num(sx(minX)) + "\" y1=\"" + num(sy(0)) + "\" x2=\"" + num(sx(maxX)) + "\" y2=\"" +
           num(sy(0)) + "\" stroke=\"#ddd\"/>\n";
    svg += "<line x1=\"" + num(sx(0)) + "\" y1=\"" + num(sy(minY)) + "\" x2=\"" + num(sx(0)) + "\" y2=\"" +
           num(sy(maxY)) + "\" stroke=\"#ddd\"/>\n";
    svg += "<polyline id=\"ideal\" fill=\"none\" stroke=\"#999\" stroke-width=\"3\" stroke-dasharray=\"8 6\" points=\"" +
           polyline(ideal) + "\"/>\n";
    svg += "<polyline id=\"path\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" +
           polyline(record.path) + "\"/>\n";
    // Without recorded points the end mark falls on the start mark.
    const Point last = record.path.empty() ? Point{} : record.path.back();
    svg += "<circle cx=\"" + num(sx(0)) + "\" cy=\"" + num(sy(0)) + "\" r=\"5\" fill=\"#2a2\"><title>start</title></circle>\n";
    svg += "<circle cx=\"" + num(sx(last.x)) + "\" cy=\"" + num(sy(last.y)) +
           "\" r=\"4\" fill=\"#c22\"><title>end</title></circle>\n";

    // Speed per tick: the length of each burst.
    double top = 1;
    // The starting value of 1 keeps the division by `top` below valid when no burst has a length.
    for (const Burst &b : record.bursts) top = std::max(top, std::hypot(b.dx, b.dy));
    const double barWidth = record.bursts.empty() ? 1 : kPlot / static_cast<double>(record.bursts.size());
    svg += "<text x=\"" + num(kMargin) + "\" y=\"" + num(chartTop - 8) +
           "\" font-family=\"sans-serif\" font-size=\"12\">pulses per tick (" + std::to_string(record.bursts.size()) +
           " ticks, peak " + num(top) + ")</text>\n";
    svg += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(chartTop) + "\" width=\"" + num(kPlot) + "\" height=\"" +
           num(kChart) + "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    std::string bars;
    for (size_t i = 0; i < record.bursts.size(); ++i) {
        const double v = std::hypot(record.bursts[i].dx, record.bursts[i].dy);
        // Each tick's point sits in the middle of its slot: three ticks have slots of 200 and
        // points at 140, 340 and 540. The peak touches the chart's upper edge at 680, and half the
        // peak lies at 760.
        bars += num(kMargin + barWidth * (static_cast<double>(i) + 0.5)) + "," +
                num(chartTop + kChart - v / top * kChart) + " ";
    }
    svg += "<polyline id=\"speed\" fill=\"none\" stroke=\"#c60\" stroke-width=\"1.5\" points=\"" + bars + "\"/>\n";
    svg += "</svg>\n";
    return svg;
}

// Ticks count from 1, and x and y are the position after the tick. Two bursts of (3, 4) give
// "1,3,4,3,4,5.000" and "2,3,4,6,8,5.000".
std::string burstCsv(const PathRecord &record) {
    std::string csv = "tick,dx,dy,x,y,pulses\n";
    long x = 0, y = 0;
    for (size_t i = 0; i < record.bursts.size(); ++i) {
        const Burst &b = record.bursts[i];
        x += b.dx;
        y += b.dy;
        char line[96];
        std::snprintf(line, sizeof line, "%zu,%d,%d,%ld,%ld,%.3f\n", i + 1, b.dx, b.dy, x, y, std::hypot(b.dx, b.dy));
        csv += line;
    }
    return csv;
}

bool writeFile(const std::string &path, const std::string &text, std::string &error) {
    // Opening already empties an existing file, so a later failure doesn't bring the old text
    // back. Binary mode keeps line ends as they are in the text.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    file << text;
    // Closed before the check because buffered text may reach the disk only now; a full disk can
    // show up here and not at the write above.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kivo::tool
