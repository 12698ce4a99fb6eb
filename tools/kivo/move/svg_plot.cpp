/*
 * Builds SVG pages as plain text: the functions make fragments, and document wraps them into a
 * page. A Frame maps data to page coordinates, and axes and curves drawn with the same Frame line
 * up. Later fragments cover earlier ones, so axes go into the body before the curves. Visible text
 * and titles are escaped here, but styles, ids and extra attributes go in as given and must
 * already be valid markup. Nothing is kept between calls.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivo::tool::svg {

namespace {

constexpr const char *kFont = "font-family=\"sans-serif\"";
constexpr const char *kInk = "#222";
constexpr const char *kGrid = "#e4e4e4";
// Lines of the series of a strip chart, in turn.
constexpr const char *kSeriesColours[] = {"#1f5fbf", "#c60", "#2a2", "#a2a", "#c22", "#088"};

}  // namespace

// Works on single characters and does not recognise earlier escapes: a second pass would turn
// &amp; into &amp;amp;, so text must be escaped just once. Bytes of UTF-8 characters pass through
// unchanged.
std::string escaped(const std::string &content) {
    std::string out;
    for (char c : content) {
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

// Hundredths of a pixel are finer than the eye sees and keep polylines of many points short.
std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

Ticks ticks(double lo, double hi, int count) {
    Ticks t;
    // An empty or reversed range would put zero or a negative number into the logarithm.
    if (!(hi > lo)) hi = lo + 1;
    const double raw = (hi - lo) / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    t.step = (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10) * power;
    // A tick within a thousandth of a step of the range's ends still counts as inside.
    const double slack = t.step * 1e-3;
    // Begins at the first multiple of the step inside the range. Adding the step again and again
    // gathers rounding errors, and the slack keeps the tick at the upper end in spite of them.
    // Values next to zero become plain 0.0, as a range from -700 would otherwise give a negative
    // zero and the label "-0".
    for (double v = std::ceil((lo - slack) / t.step) * t.step; v <= hi + slack; v += t.step)
        t.at.push_back(std::fabs(v) < slack ? 0.0 : v);
    return t;
}

std::string tickLabel(double value, double step) {
    // As many decimals as the step needs: none from 1 upwards, 1 for 0.5, 2 for 0.02. The small
    // subtraction stops a logarithm just above a whole number from adding a decimal to steps such
    // as 0.01.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Divides by the width of the range, so x0 and x1 must differ; the same holds for y0 and y1 below.
double Frame::sx(double x) const { return left + (x - x0) / (x1 - x0) * width; }
// SVG counts y downwards, so the upper end of the range, y1, lands on the top edge.
double Frame::sy(double y) const { return top + (y1 - y) / (y1 - y0) * height; }

std::string text(double x, double y, const std::string &content, int size, const std::string &extra) {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + kFont + " font-size=\"" + std::to_string(size) +
           "\" fill=\"" + kInk + "\"" + (extra.empty() ? "" : " " + extra) + ">" + escaped(content) + "</text>\n";
}

namespace {

std::string segment(double x1, double y1, double x2, double y2, const std::string &style) {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
           style + "/>\n";
}

}  // namespace

std::string axes(const Frame &f, const AxisTitles &titles, int xTickCount, int yTickCount) {
    std::string out = "<g class=\"axes\">\n";
    const Ticks xt = ticks(f.x0, f.x1, xTickCount);
    const Ticks yt = ticks(f.y0, f.y1, yTickCount);
    const std::string grid = std::string("stroke=\"") + kGrid + "\"";
    const std::string tick = std::string("stroke=\"") + kInk + "\"";
    const double right = f.left + f.width, bottom = f.top + f.height;
    for (double x : xt.at) {
        const double px = f.sx(x);
        out += segment(px, f.top, px, bottom, grid);
        out += segment(px, bottom, px, bottom + 5, tick);
        out += text(px, bottom + 19, tickLabel(x, xt.step), 13, "text-anchor=\"middle\"");
    }
    for (double y : yt.at) {
        const double py = f.sy(y);
        out += segment(f.left, py, right, py, grid);
        out += segment(f.left - 5, py, f.left, py, tick);
        out += text(f.left - 8, py + 4, tickLabel(y, yt.step), 13, "text-anchor=\"end\"");
    }
    // A divisor of 0 leaves the second scale out.
    if (titles.xTop.divisor > 0) {
        // The ticks are chosen in the second unit and converted back only to place them, so the
        // labels are round there too. With 200 pulses per mm, -700 to 3700 pulses is -3.5 to 18.5
        // mm; the ticks stand at 0, 5, 10 and 15, the 5 at pulse 1000.
        const Ticks mt = ticks(f.x0 / titles.xTop.divisor, f.x1 / titles.xTop.divisor, xTickCount);
        for (double m : mt.at) {
            const double px = f.sx(m * titles.xTop.divisor);
            out += segment(px, f.top - 5, px, f.top, tick);
            out += text(px, f.top - 9, tickLabel(m, mt.step), 13, "text-anchor=\"middle\"");
        }
        out += text(f.left + f.width / 2, f.top - 28, titles.xTop.title, 14, "text-anchor=\"middle\"");
    }
    if (titles.yRight.divisor > 0) {
        const Ticks mt = ticks(f.y0 / titles.yRight.divisor, f.y1 / titles.yRight.divisor, yTickCount);
        for (double m : mt.at) {
            const double py = f.sy(m * titles.yRight.divisor);
            out += segment(right, py, right + 5, py, tick);
            out += text(right + 8, py + 4, tickLabel(m, mt.step), 13);
        }
        // Turned about its own anchor point, so the title stays centred beside the plot; it reads
        // downwards here and upwards on the left.
        out += text(right + 52, f.top + f.height / 2, titles.yRight.title, 14,
                    "text-anchor=\"middle\" transform=\"rotate(90 " + num(right + 52) + " " +
                        num(f.top + f.height / 2) + ")\"");
    }
    // Drawn after the grid so that the border covers the ends of the grid lines.
    out += "<rect x=\"" + num(f.left) + "\" y=\"" + num(f.top) + "\" width=\"" + num(f.width) + "\" height=\"" +
           num(f.height) + "\" fill=\"none\" stroke=\"" + kInk + "\"/>\n";
    out += text(f.left + f.width / 2, bottom + 38, titles.x, 14, "text-anchor=\"middle\"");
    const double yTitleX = f.left - 58;
    out += text(yTitleX, f.top + f.height / 2, titles.y, 14,
                "text-anchor=\"middle\" transform=\"rotate(-90 " + num(yTitleX) + " " + num(f.top + f.height / 2) +
                    ")\"");
    return out + "</g>\n";
}

std::string polyline(const Frame &frame, const std::vector<Point> &points, const std::string &id,
                     const std::string &style) {
    std::string coordinates;
    // Points outside the frame's ranges are not clipped and would be drawn beyond the border, so
    // the frame has to be built around the data.
    for (const Point &p : points) coordinates += num(frame.sx(p.x)) + "," + num(frame.sy(p.y)) + " ";
    return "<polyline id=\"" + id + "\" fill=\"none\" " + style + " points=\"" + coordinates + "\"/>\n";
}

// A swatch is 24 wide at most, as legend puts the text 30 to the right of its start.
std::string lineSwatch(const std::string &style) { return segment(0, 8, 24, 8, style); }

std::string legend(double left, double top, const std::vector<LegendEntry> &entries) {
    std::string out = "<g class=\"legend\">\n";
    // Entries run in one row without wrapping. "ideal curve" has 11 characters and moves the next
    // entry by 30 + 82.5 + 24 = 136.5.
    double x = left;
    for (const LegendEntry &e : entries) {
        out += "<g transform=\"translate(" + num(x) + " " + num(top) + ")\">\n" + e.swatch + "</g>\n";
        out += text(x + 30, top + 13, e.text, 14);
        // About 7.5 px a character at 14 px, and room before the next swatch.
        x += 30 + 7.5 * static_cast<double>(e.text.size()) + 24;
    }
    return out + "</g>\n";
}

std::string document(double width, double height, const std::string &title, const std::string &body) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
    out += "<title>" + escaped(title) + "</title>\n";
    // Comes first so that everything in the body lies on top of it; without it the page would be
    // transparent.
    out += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" fill=\"white\"/>\n";
    return out + body + "</svg>\n";
}

namespace {

// The smallest and largest x (or y) of all samples; both 0 when there are none.
void extent(const std::vector<Series> &series, double Point::*axis, double &lo, double &hi) {
    // The first sample overwrites what the caller passed in, so ranges that do not include 0 come
    // out right. Without samples lo and hi stay as the caller set them.
    bool first = true;
    for (const Series &s : series)
        for (const Point &p : s.samples) {
            lo = first ? p.*axis : std::min(lo, p.*axis);
            hi = first ? p.*axis : std::max(hi, p.*axis);
            first = false;
        }
}

}  // namespace

// The legend and the curve both ask here with the same index, which keeps their colours the same.
// Colours repeat after six: series 6 looks like series 0.
std::string seriesStroke(size_t i) {
    return std::string("stroke=\"") + kSeriesColours[i % std::size(kSeriesColours)] + "\" stroke-width=\"2\"";
}

// Appends one chart to body and returns the height it took, so that charts can be stacked by
// adding that to top. t1 must be greater than t0, as the frame divides by their difference.
double stripChart(double left, double top, double t0, double t1, const std::string &unit,
                  const std::vector<Series> &series, std::string &body) {
    double v0 = 0, v1 = 0;
    extent(series, &Point::y, v0, v1);
    // Constant or missing values have no range to scale by. A steady 3 gets 2 to 4, and with the
    // padding below the axis runs from 1.9 to 4.1.
    if (v1 <= v0) {
        v0 -= 1;
        v1 += 1;
    }
    const double pad = (v1 - v0) * 0.05;
    const Frame f{left, top + 36, 640, 300, t0, t1, v0 - pad, v1 + pad};
    std::vector<LegendEntry> entries;
    for (size_t i = 0; i < series.size(); ++i) entries.push_back({lineSwatch(seriesStroke(i)), series[i].name});
    body += legend(f.left, top, entries);
    body += axes(f, {"virtual time (s)", unit.empty() ? "value" : unit, {}, {}});
    for (size_t i = 0; i < series.size(); ++i)
        body += polyline(f, series[i].samples, "series-" + std::to_string(i), seriesStroke(i));
    // The legend takes 36 above the plot, and numbers and title take 60 below it: 396 in all.
    return 36 + f.height + 60;
}

std::string stripChart(const std::string &title, const std::string &unit, const std::vector<Series> &series) {
    double t0 = 0, t1 = 0;
    extent(series, &Point::x, t0, t1);
    // A single moment or no samples at all still needs a time axis, so it gets one second.
    if (t1 <= t0) t1 = t0 + 1;
    std::string body = text(90, 28, title, 17, "font-weight=\"bold\"");
    const double height = stripChart(90, 44, t0, t1, unit, series, body);
    // The left margin of 90 and the top of 44 are those given to the chart above; the page comes
    // to 770 by 440.
    return document(90 + 640 + 40, 44 + height, title, body);
}

}  // namespace kivo::tool::svg
