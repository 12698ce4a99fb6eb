#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace kivo::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

Curve Curve::line(double dx, double dy) {
    Curve c;
    c.end_ = {dx, dy};
    return c;
}

Curve Curve::circle(double cx, double cy, int direction) {
    Curve c;
    c.line_ = false;
    c.centre_ = {cx, cy};
    c.radius_ = std::hypot(cx, cy);
    c.startAngle_ = std::atan2(-cy, -cx);
    c.sweep_ = direction == 0 ? -2 * kPi : 2 * kPi;
    return c;
}

std::optional<Curve> Curve::arc(double ex, double ey, double radius, int direction) {
    const double r = std::fabs(radius);
    const double chord = std::hypot(ex, ey);
    if (r == 0 || r < chord * 0.5) return std::nullopt;
    const double phi = 2.0 * std::asin(std::min(1.0, chord / r * 0.5));  // central angle of the short arc
    const bool ccw = direction != 0;
    const bool longArc = radius < 0;
    // The centre lies left of the chord (start towards end) for a short arc
    // counter-clockwise or a long arc clockwise, right of it otherwise.
    const bool left = ccw != longArc;
    const double half = std::sqrt(std::max(0.0, r * r - chord * chord * 0.25));
    Point centre{ex * 0.5, ey * 0.5};
    if (chord > 0) {
        const double nx = -ey / chord, ny = ex / chord;  // unit normal to the left
        centre.x += (left ? 1 : -1) * half * nx;
        centre.y += (left ? 1 : -1) * half * ny;
    }
    Curve c;
    c.line_ = false;
    c.centre_ = centre;
    c.radius_ = r;
    c.startAngle_ = std::atan2(-centre.y, -centre.x);
    const double span = longArc ? 2 * kPi - phi : phi;
    c.sweep_ = ccw ? span : -span;
    return c;
}

Point Curve::at(double t) const {
    if (line_) return {end_.x * t, end_.y * t};
    const double a = startAngle_ + sweep_ * t;
    return {centre_.x + radius_ * std::cos(a), centre_.y + radius_ * std::sin(a)};
}

double Curve::length() const { return line_ ? std::hypot(end_.x, end_.y) : radius_ * std::fabs(sweep_); }

double Curve::distance(Point p) const {
    if (line_) {
        const double len2 = end_.x * end_.x + end_.y * end_.y;
        const double t = len2 == 0 ? 0 : std::clamp((p.x * end_.x + p.y * end_.y) / len2, 0.0, 1.0);
        return dist(p, at(t));
    }
    // Angle of p past the start, in the sense of travel.
    double delta = std::atan2(p.y - centre_.y, p.x - centre_.x) - startAngle_;
    if (sweep_ < 0) delta = -delta;
    delta = std::fmod(delta, 2 * kPi);
    if (delta < 0) delta += 2 * kPi;
    if (delta <= std::fabs(sweep_) + 1e-12) return std::fabs(dist(p, centre_) - radius_);
    return std::min(dist(p, at(0)), dist(p, at(1)));
}

}  // namespace kivo::tool
