// kivo watch's chart: digital signals as steps in lanes of their own, from
// their level at the start of the watch to its end; the others in one strip
// chart above them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool_support.h"
#include "watch_svg.h"

namespace kivo::test {
namespace {

using kivo::tool::Point;
using kivo::tool::WatchedSignal;

std::vector<Point> pointsOf(const XmlElement &polyline) {
    std::vector<Point> points;
    std::istringstream in(polyline.attributes.at("points"));
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) points.push_back({x, y});
    return points;
}

std::map<std::string, std::vector<Point>> polylines(const std::string &svg) {
    std::map<std::string, std::vector<Point>> lines;
    for (const XmlElement &e : xmlElements(svg))
        if (e.name == "polyline") lines[e.attributes.at("id")] = pointsOf(e);
    return lines;
}

TEST(WatchSvg, digital_signals_are_steps_in_lanes_of_their_own_from_their_level_at_the_start) {
    std::vector<WatchedSignal> signals(3);
    signals[0] = {"di.0", true, "", 0, {{1.002, 1}, {1.005, 0}}};
    signals[1] = {"ai.3", false, "V", 2.0, {{1.003, 4.5}}};
    signals[2] = {"di.1", true, "", 1, {{1.004, 0}}};
    const std::string svg = kivo::tool::watchSvg("kivo watch di.0 ai.3 di.1", 1.000, 1.010, signals);
    ASSERT_EQ(xmlProblem(svg), "");
    auto lines = polylines(svg);
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<Point> &d0 = lines.at("lane-di.0"), &d1 = lines.at("lane-di.1"), &a = lines.at("series-0");

    // Steps: the level held until each change, then a vertical edge; from the
    // start of the watch (the left edge) to its end (the right edge).
    ASSERT_EQ(d0.size(), 6u);
    const double left = d0.front().x, right = d0.back().x;
    EXPECT_LT(left, right);
    EXPECT_EQ(d0[0].y, d0[1].y);  // low from the start to the first change
    EXPECT_EQ(d0[1].x, d0[2].x);  // the rising edge is vertical
    EXPECT_LT(d0[2].y, d0[1].y);  // up: high is higher on the page
    EXPECT_EQ(d0[2].y, d0[3].y);
    EXPECT_EQ(d0[3].x, d0[4].x);  // the falling edge
    EXPECT_EQ(d0[4].y, d0[0].y);
    EXPECT_EQ(d0[5].y, d0[0].y);  // low again to the end
    ASSERT_EQ(d1.size(), 4u);
    EXPECT_EQ(d1.front().x, left);
    EXPECT_EQ(d1.back().x, right);
    EXPECT_EQ(d1[0].y, d1[1].y);  // di.1 starts high
    EXPECT_GT(d1[2].y, d1[1].y);  // and falls
    // One lane each, below one another, under the strip chart of ai.3.
    const auto top = [](const std::vector<Point> &p) {
        return std::min_element(p.begin(), p.end(), [](Point u, Point v) { return u.y < v.y; })->y;
    };
    const auto bottom = [](const std::vector<Point> &p) {
        return std::max_element(p.begin(), p.end(), [](Point u, Point v) { return u.y < v.y; })->y;
    };
    EXPECT_LT(bottom(a), top(d0));
    EXPECT_LT(bottom(d0), top(d1));
    // The analog signal from its starting value, its last value held to the end.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.front().x, left);
    EXPECT_EQ(a.back().x, right);
    EXPECT_EQ(a[1].y, a[2].y);

    std::vector<std::string> texts;
    for (const XmlElement &e : xmlElements(svg))
        if (e.name == "text") texts.push_back(e.text);
    for (const char *label : {"di.0", "di.1", "ai.3", "V", "virtual time (s)"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
}

TEST(WatchSvg, a_watch_of_one_unchanged_signal_still_draws_its_level) {
    const std::string svg = kivo::tool::watchSvg("kivo watch do.3", 2.0, 2.0, {{"do.3", true, "", 1, {}}});
    ASSERT_EQ(xmlProblem(svg), "");
    const std::vector<Point> level = polylines(svg).at("lane-do.3");
    ASSERT_EQ(level.size(), 2u);
    EXPECT_LT(level[0].x, level[1].x);
    EXPECT_EQ(level[0].y, level[1].y);
}

}  // namespace
}  // namespace kivo::test
