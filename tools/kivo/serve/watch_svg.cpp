#include "watch_svg.h"

#include <algorithm>

#include "svg_plot.h"

namespace kivo::tool {
namespace {

constexpr double kLeft = 110, kWidth = 640;  // the strip chart's width
constexpr double kLaneHeight = 34, kLaneGap = 10;

// A digital signal as steps: its level held until each change, then to the end.
std::vector<Point> steps(const WatchedSignal &s, double t0, double t1) {
    std::vector<Point> points{{t0, s.startValue}};
    double level = s.startValue;
    for (const Point &c : s.changes) {
        points.push_back({c.x, level});
        points.push_back({c.x, c.y});
        level = c.y;
    }
    points.push_back({t1, level});
    return points;
}

// Any other signal: from its starting value through every change, the last
// value held to the end.
std::vector<Point> samples(const WatchedSignal &s, double t0, double t1) {
    std::vector<Point> points{{t0, s.startValue}};
    points.insert(points.end(), s.changes.begin(), s.changes.end());
    points.push_back({t1, points.back().y});
    return points;
}

// The strip chart of the signals that are not digital, in the signals' unit
// when they share one; the height it takes.
double analogChart(const std::vector<const WatchedSignal *> &analog, double t0, double t1, double top,
                   std::string &body) {
    std::vector<svg::Series> series;
    std::string unit = analog.front()->unit;
    for (const WatchedSignal *s : analog) {
        series.push_back({s->name, samples(*s, t0, t1)});
        if (s->unit != unit) unit.clear();
    }
    return svg::stripChart(kLeft, top, t0, t1, unit, series, body);
}

// One lane a digital signal, its name on the left, a time axis under the last.
double digitalLanes(const std::vector<const WatchedSignal *> &digital, double t0, double t1, double top,
                    std::string &body) {
    const std::string frameStyle = "fill=\"none\" stroke=\"#bbb\"";
    double y = top;
    for (size_t i = 0; i < digital.size(); ++i, y += kLaneHeight + kLaneGap) {
        const svg::Frame lane{kLeft, y, kWidth, kLaneHeight, t0, t1, -0.25, 1.25};
        body += "<rect x=\"" + svg::num(kLeft) + "\" y=\"" + svg::num(y) + "\" width=\"" + svg::num(kWidth) +
                "\" height=\"" + svg::num(kLaneHeight) + "\" " + frameStyle + "/>\n";
        body += svg::text(kLeft - 10, y + kLaneHeight / 2 + 5, digital[i]->name, 14, "text-anchor=\"end\"");
        body += svg::polyline(lane, steps(*digital[i], t0, t1), "lane-" + digital[i]->name, svg::seriesStroke(i));
    }
    // The time axis under the lanes.
    const double height = y - kLaneGap - top;
    const svg::Frame all{kLeft, top, kWidth, height, t0, t1, 0, 1};
    const svg::Ticks xt = svg::ticks(t0, t1, 8);
    for (double x : xt.at) {
        const std::string px = svg::num(all.sx(x));
        body += "<line x1=\"" + px + "\" y1=\"" + svg::num(top + height) + "\" x2=\"" + px + "\" y2=\"" +
                svg::num(top + height + 5) + "\" stroke=\"#222\"/>\n";
        body += svg::text(all.sx(x), top + height + 19, svg::tickLabel(x, xt.step), 13, "text-anchor=\"middle\"");
    }
    body += svg::text(kLeft + kWidth / 2, top + height + 38, "virtual time (s)", 14, "text-anchor=\"middle\"");
    return height + 60;
}

}  // namespace

std::string watchSvg(const std::string &title, double startSeconds, double endSeconds,
                     const std::vector<WatchedSignal> &signals) {
    double t0 = startSeconds, t1 = endSeconds;
    for (const WatchedSignal &s : signals)
        for (const Point &c : s.changes) {
            t0 = std::min(t0, c.x);
            t1 = std::max(t1, c.x);
        }
    if (t1 <= t0) t1 = t0 + 0.001;  // a watch that saw no time pass: one millisecond wide
    std::vector<const WatchedSignal *> analog, digital;
    for (const WatchedSignal &s : signals) (s.digital ? digital : analog).push_back(&s);

    std::string body = svg::text(kLeft, 28, title, 17, "font-weight=\"bold\"");
    double top = 48;
    if (!analog.empty()) top += analogChart(analog, t0, t1, top, body);
    if (!digital.empty()) top += digitalLanes(digital, t0, t1, top, body);
    return svg::document(kLeft + kWidth + 40, top, title, body);
}

}  // namespace kivo::tool
