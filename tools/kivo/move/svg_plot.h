// The pieces every plot of the tool is drawn with: a frame that maps data to
// the page, axes with ticks, numbers and titles, polylines, markers and a
// legend, all as SVG text. Y grows upwards in the data, downwards on the page.
#pragma once

#include <string>
#include <vector>

#include "geometry.h"

namespace kivo::tool::svg {

std::string escaped(const std::string &text);
std::string num(double v);  // two decimals: enough for page coordinates

// Round tick positions (1, 2 or 5 times a power of ten apart) covering
// [lo, hi] with about `count` intervals.
struct Ticks {
    double step = 1;
    std::vector<double> at;
};
Ticks ticks(double lo, double hi, int count);
// A tick's number with as many decimals as its step needs.
std::string tickLabel(double value, double step);

// A rectangle on the page showing [x0, x1] by [y0, y1] of the data.
struct Frame {
    double left = 0, top = 0, width = 1, height = 1;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double sx(double x) const;
    double sy(double y) const;
};

// A second scale on the top or right edge: the same axis in another unit
// (value in the other unit = data value / divisor).
struct SecondScale {
    double divisor = 0;  // 0: none
    std::string title;
};

struct AxisTitles {
    std::string x, y;
    SecondScale xTop, yRight;
};

// Border, light grid, ticks with numbers on the left and bottom edges (and the
// second scales on the top and right), and the axis titles.
std::string axes(const Frame &frame, const AxisTitles &titles, int xTickCount = 8, int yTickCount = 8);

std::string polyline(const Frame &frame, const std::vector<Point> &points, const std::string &id,
                     const std::string &style);

// A legend entry: a line swatch (stroke style) or a marker drawn by `swatch`.
struct LegendEntry {
    std::string swatch;  // SVG drawn in a 24 x 16 box at the origin
    std::string text;
};
std::string legend(double left, double top, const std::vector<LegendEntry> &entries);
std::string lineSwatch(const std::string &style);

// Text in the plots' font, at least 13 px so it reads at a glance.
std::string text(double x, double y, const std::string &content, int size = 14, const std::string &extra = "");

std::string document(double width, double height, const std::string &title, const std::string &body);

// One strip chart: values over virtual time in seconds, one series a line.
struct Series {
    std::string name;
    std::vector<Point> samples;  // x: seconds, y: value in the chart's unit
};
std::string stripChart(const std::string &title, const std::string &unit, const std::vector<Series> &series);
// The same chart as part of a page: its legend at `top`, the chart below it
// over [t0, t1] seconds, added to body; returns the height it takes.
double stripChart(double left, double top, double t0, double t1, const std::string &unit,
                  const std::vector<Series> &series, std::string &body);
// The stroke of the i-th series, the same in every chart.
std::string seriesStroke(size_t i);

}  // namespace kivo::tool::svg
