// Ideal curves of the moves, checked against worked examples of the card's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "path_writers.h"
#include "progress.h"
#include "svg_plot.h"
#include "tool_support.h"

namespace kivo::test {
namespace {

using kivo::tool::Curve;
using kivo::tool::Point;

// One row of the table: the radius and direction given to Curve::arc and what must come out. The
// end point is (2000, 0) in every row, so the centre's x is 1000 throughout and only its y is
// listed.
struct ArcCase {
    double radius;
    int direction;
    // Half the chord is 1000, so the centre lies sqrt(1500² - 1000²) = 1118.034 away from the
    // chord's midpoint. The sign says on which side.
    double centreY;
    // The short arc is 2 * 1500 * asin(1000 / 1500) = 2189.18. The long one is the rest of the
    // circumference, 9424.78 - 2189.18 = 7235.6, which the tolerance of 0.5 below allows for.
    double length;
    int firstX, firstY;  // signs of the first burst
};

TEST(ArcGeometry, the_sign_of_the_radius_and_the_direction_choose_the_centre_and_the_length) {
    // End point (2000, 0), radius 1500: centres at (1000, +-1118.034), short arc 2189, long arc 7235 pulses.
    // The first bursts at speed 50 go (37, 32), (37, -32), (-36, 33), (-36, -33).
    for (const ArcCase &c : {ArcCase{1500, 0, -1118.034, 2189.18, 1, 1}, ArcCase{1500, 1, 1118.034, 2189.18, 1, -1},
                             ArcCase{-1500, 0, 1118.034, 7235.7, -1, 1},
                             ArcCase{-1500, 1, -1118.034, 7235.7, -1, -1}}) {
        const auto arc = Curve::arc(2000, 0, c.radius, c.direction);
        ASSERT_TRUE(arc.has_value());
        EXPECT_NEAR(arc->centre().x, 1000, 1e-6);
        EXPECT_NEAR(arc->centre().y, c.centreY, 1e-3) << c.radius << " " << c.direction;
        EXPECT_NEAR(arc->length(), c.length, 0.5) << c.radius << " " << c.direction;
        EXPECT_NEAR(arc->end().x, 2000, 1e-6);
        EXPECT_NEAR(arc->end().y, 0, 1e-6);
        // at() takes a fraction of the whole curve, so a distance of 50 pulses is divided by the
        // length: 50 / 2189.18 = 0.0228 on the short arc.
        const Point first = arc->at(50 / arc->length());
        EXPECT_EQ(first.x > 0 ? 1 : -1, c.firstX) << c.radius << " " << c.direction;
        EXPECT_EQ(first.y > 0 ? 1 : -1, c.firstY) << c.radius << " " << c.direction;
    }
}

TEST(ArcGeometry, radii_shorter_than_half_the_chord_and_zero_are_refused) {
    // A circle through both ends needs a radius of at least half the chord, here 1000, so 999 has
    // no centre at all.
    EXPECT_FALSE(Curve::arc(2000, 0, 999, 0).has_value());
    EXPECT_FALSE(Curve::arc(2000, 0, 0, 1).has_value());
    // Exactly half the chord is the smallest radius accepted: the centre falls on the chord's
    // midpoint and the arc is a half circle, pi * 1000 = 3141.59.
    const auto half = Curve::arc(2000, 0, 1000, 0);
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(half->length(), 3141.59, 0.01);
}

TEST(CurveDistance, points_off_the_curve_measure_their_shortest_distance) {
    const Curve line = Curve::line(100, 0);
    EXPECT_DOUBLE_EQ(line.distance({50, 3}), 3);
    // 4 beyond the end and 3 to the side give hypot(4, 3) = 5. Measured to the endless line it
    // would be 3.
    EXPECT_DOUBLE_EQ(line.distance({104, 3}), 5);  // past the end: distance to the end point
    const Curve circle = Curve::circle(-100, 0, 1);
    EXPECT_NEAR(circle.distance({-100, 102}), 2, 1e-9);
    EXPECT_NEAR(circle.at(0.5).x, -200, 1e-9);
    // A quarter arc counter-clockwise from (0,0) to (-100,100) around (-100,0):
    // points on the circle but outside the arc are as far as the nearer end.
    const auto arc = Curve::arc(-100, 100, 100, 1);
    ASSERT_TRUE(arc.has_value());
    EXPECT_NEAR(arc->distance({-100, 100}), 0, 1e-9);
    // The point lies on the circle opposite the start, which is 200 away. The end (-100, 100) is
    // nearer, at 141.4.
    EXPECT_NEAR(arc->distance({-200, 0}), std::hypot(100, 100), 1e-9);
}

TEST(PathFiles, the_svg_is_well_formed_xml_and_draws_path_ideal_curve_and_speed) {
    kivo::tool::PathRecord record;
    record.title = "circle <test> & more";
    record.ideal = Curve::circle(-10, 0, 1);
    record.bursts = {{1, 2}, {-3, 4}, {0, -5}};
    record.path = kivo::tool::accumulate(record.bursts);
    const std::string svg = kivo::tool::pathSvg(record);
    EXPECT_EQ(xmlProblem(svg), "");
    for (const char *part : {"id=\"ideal\"", "id=\"path\"", "id=\"speed\"", "id=\"deviation\"",
                             "circle &lt;test&gt; &amp; more"})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
}

// What a reader needs from the plot of a closed circle: numbered axes in
// pulses (and millimetres when asked), a time axis in seconds under the
// speed, the ideal curve over the path, both markers visible, legible text.
TEST(PathFiles, the_plot_of_a_closed_circle_has_scales_both_markers_and_the_curve_over_the_path) {
    kivo::tool::PathRecord record;
    record.title = "circle";
    record.ideal = Curve::circle(-1000, 0, 1);
    for (int i = 0; i < 400; ++i) {
        const double a0 = 2 * M_PI * i / 400, a1 = 2 * M_PI * (i + 1) / 400;
        // Each burst is rounded by itself, not from the running position. The path still closes,
        // because bursts half a turn apart are opposite and lround treats both signs alike.
        record.bursts.push_back({static_cast<int>(std::lround(1000 * (std::cos(a1) - std::cos(a0)))),
                                 static_cast<int>(std::lround(1000 * (std::sin(a1) - std::sin(a0))))});
    }
    record.path = kivo::tool::accumulate(record.bursts);
    record.pulsesPerMm = 100;
    const std::vector<XmlElement> elements = xmlElements(kivo::tool::pathSvg(record));
    ASSERT_FALSE(elements.empty());

    std::vector<std::string> texts;
    // Places in document order. SVG paints later elements over earlier ones, so the greater index
    // is the one on top.
    size_t pathAt = 0, idealAt = 0;
    const XmlElement *start = nullptr, *end = nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
        const XmlElement &e = elements[i];
        if (e.name == "text") {
            texts.push_back(e.text);
            EXPECT_GE(std::stoi(e.attributes.at("font-size")), 13) << e.text;
        }
        const auto id = e.attributes.find("id");
        if (id == e.attributes.end()) continue;
        if (id->second == "path") pathAt = i;
        if (id->second == "ideal") idealAt = i;
        if (id->second == "start") start = &e;
        if (id->second == "end") end = &e;
    }
    const auto has = [&texts](const std::string &t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    // Compares by value, so "-2000" and "-2000.0" both count, but the whole text must be a number:
    // "0.4 s" would leave strtod short of the end.
    const auto hasNumber = [&texts](double v) {
        return std::any_of(texts.begin(), texts.end(), [v](const std::string &t) {
            char *endOfNumber = nullptr;
            const double parsed = std::strtod(t.c_str(), &endOfNumber);
            return !t.empty() && *endOfNumber == 0 && std::fabs(parsed - v) < 1e-9;
        });
    };
    for (const char *label : {"X (pulses)", "Y (pulses)", "X (mm)", "Y (mm)", "time of motion (s), one tick a burst", "pulses per tick",
                              "card's path", "ideal curve", "start", "end"})
        EXPECT_TRUE(has(label)) << label;
    // Pulses from -2000 to 0 on X, the same in millimetres on the second
    // scale, and the 400 ticks of 1 ms ending at 0.4 s under the strips.
    for (double v : {-2000.0, -1000.0, 0.0, -20.0, -10.0, 0.4}) EXPECT_TRUE(hasNumber(v)) << v;
    EXPECT_GT(idealAt, pathAt) << "the ideal curve is drawn over the path";
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    // The circle closes: the end square sits inside the start ring, both drawn.
    const double ringX = std::stod(start->attributes.at("cx")), ringY = std::stod(start->attributes.at("cy"));
    const double squareX = std::stod(end->attributes.at("x")) + std::stod(end->attributes.at("width")) / 2;
    const double squareY = std::stod(end->attributes.at("y")) + std::stod(end->attributes.at("height")) / 2;
    EXPECT_NEAR(squareX, ringX, 0.5);
    EXPECT_NEAR(squareY, ringY, 0.5);
    // An unfilled ring leaves the square inside it visible whichever of the two is drawn last.
    EXPECT_EQ(start->attributes.at("fill"), "none");
    EXPECT_LT(std::stod(end->attributes.at("width")) / 2, std::stod(start->attributes.at("r")));
}

TEST(StripChart, draws_each_series_over_a_numbered_time_axis_with_its_unit) {
    namespace svg = kivo::tool::svg;
    // Together the series span -1 to 5 volts and 0 to 1 seconds, which is where the expected axis
    // labels come from.
    const std::vector<svg::Series> series = {{"ai.3", {{0, 0}, {0.5, 2.5}, {1, 5}}},
                                             {"ai.4", {{0, -1}, {1, -1}}}};
    const std::string chart = svg::stripChart("analog inputs", "V", series);
    EXPECT_EQ(xmlProblem(chart), "");
    std::vector<std::string> texts;
    int lines = 0;
    for (const XmlElement &e : xmlElements(chart)) {
        if (e.name == "text") texts.push_back(e.text);
        if (e.name == "polyline") ++lines;
    }
    EXPECT_EQ(lines, 2);
    for (const char *label : {"virtual time (s)", "V", "ai.3", "ai.4", "0.0", "1.0", "5", "-1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
}

TEST(PathFiles, the_csv_has_one_line_per_burst_with_running_positions) {
    kivo::tool::PathRecord record;
    // record.path stays empty: the positions come from the bursts alone. The first point (3, 4)
    // projects past the end (2, 4) of the line, so its deviation is the distance to that end, 1,
    // and the second burst lands on it.
    record.bursts = {{3, 4}, {-1, 0}};
    record.ideal = Curve::line(2, 4);
    EXPECT_EQ(kivo::tool::burstCsv(record),
              "tick,time_s,dx_pulses,dy_pulses,x_pulses,y_pulses,speed_pulses_per_tick,deviation_pulses\n"
              "1,0.001,3,4,3,4,5.000,1.000\n"
              "2,0.002,-1,0,2,4,1.000,0.000\n");
}

TEST(PathFiles, the_deviation_is_the_farthest_recorded_point) {
    kivo::tool::PathRecord record;
    record.ideal = Curve::line(10, 0);
    // The points are (5, 1) and (10, 0), so the path ends on the line and the largest deviation
    // lies in the middle of it, not at the end.
    record.bursts = {{5, 1}, {5, -1}};
    record.path = kivo::tool::accumulate(record.bursts);
    EXPECT_DOUBLE_EQ(kivo::tool::largestDeviation(record), 1.0);
}

TEST(ProgressBar, the_line_fills_in_proportion_and_never_past_the_end) {
    EXPECT_EQ(kivo::tool::progressLine(0, 10, 10), "[..........]   0%");
    EXPECT_EQ(kivo::tool::progressLine(5, 10, 10), "[#####.....]  50%");
    EXPECT_EQ(kivo::tool::progressLine(12, 10, 10), "[##########] 100%");
    // A total of zero gives no proportion to work out, and an empty task counts as finished.
    EXPECT_EQ(kivo::tool::progressLine(0, 0, 4), "[####] 100%");
}

}  // namespace
}  // namespace kivo::test
