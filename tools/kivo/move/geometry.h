// The ideal curves of the interpolated moves, in pulses relative to the start
// point (X right, Y up), and how far a recorded point lies from them.
#pragma once

#include <optional>

namespace kivo::tool {

struct Point {
    double x = 0;
    double y = 0;
};

class Curve {
public:
    static Curve line(double dx, double dy);
    // Full circle through the start around the centre, direction 0 clockwise.
    static Curve circle(double cx, double cy, int direction);
    // Arc to the end point: a positive radius takes the arc of at most half a
    // turn, a negative one the other; direction 0 clockwise. Nothing when the
    // radius is 0 or shorter than half the chord.
    static std::optional<Curve> arc(double ex, double ey, double radius, int direction);

    Point at(double t) const;  // t from 0 (start) to 1 (end)
    Point end() const { return at(1.0); }
    double length() const;
    // Shortest distance from p to the curve.
    double distance(Point p) const;
    bool isLine() const { return line_; }
    Point centre() const { return centre_; }
    double radius() const { return radius_; }

private:
    bool line_ = true;
    Point end_;             // line
    Point centre_;          // circle and arc
    double radius_ = 0;
    double startAngle_ = 0;
    double sweep_ = 0;      // signed: positive counter-clockwise
};

}  // namespace kivo::tool
