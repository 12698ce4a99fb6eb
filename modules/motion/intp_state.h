// State of the software interpolation, all in intpState: the control bytes of
// the pending move (shared with the stop functions and registration), the one
// move request and move state of the process, and the geometry each core
// keeps; and the core contract that the line, circle and arc cores share.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace kivo::motion {

// Interpolated move kinds in intpKind.
namespace MoveKind {
constexpr uint8_t None = 0;
constexpr uint8_t Line = 2;
constexpr uint8_t Circle = 3;
constexpr uint8_t Arc = 4;
}  // namespace MoveKind

// intpPhase values.
namespace Phase {
constexpr uint8_t SetUp = 1;  // the next core call sets the move up
constexpr uint8_t Run = 2;    // the next core call runs ticks
}  // namespace Phase

// runState values.
namespace RunState {
constexpr uint8_t Finished = 1;  // the last tick has been issued, or the move was stopped
constexpr uint8_t Running = 2;
}  // namespace RunState

// Every cruise speed, and the constant speed, is capped here: a tick of at most
// 2040 pulses plus the truncation carry stays inside a burst's 2047.
constexpr uint32_t kSpeedCap = 2040;

struct IntpMove {
    // The request, written by the start entry points, read by intp_state_machine.
    uint8_t intpCard;
    int32_t intpX;           // line: X distance; circle: centre X; arc: end point X
    int32_t intpY;           // the same for Y
    int32_t intpRadius;      // arc only: signed radius
    uint8_t intpDirection;   // circle and arc: 0 clockwise, otherwise counter-clockwise
    uint32_t intpSpeed;      // pulses per tick
    uint8_t intpConstSpeed;  // 0: trapezoid profile; otherwise constant speed

    // The move state, shared by the profiles and the cores.
    uint8_t runState;        // RunState
    uint32_t moveTotal;      // path length in pulses, fixed at set-up
    uint32_t moveRemaining;  // pulses still to go along the path
    uint32_t curSpeed;       // length of the current tick in pulses
    uint8_t decelerating;    // 1 once the trapezoid profile is slowing down
};

// Geometry of the line core: an integer DDA along the major axis.
struct LineGeometry {
    uint32_t lineAbsDx;
    uint32_t lineAbsDy;
    int8_t lineSignX;        // +1 when dx >= 0, else -1
    int8_t lineSignY;
    uint32_t lineRemainder;  // minor-axis remainder carried to the next tick
    double lineLength;       // Euclidean length in pulses
};

// Geometry of the circle core.
struct CircleGeometry {
    double circleRadius;
    double circleAngle;  // angle of the current point seen from the centre
    double circleAccX;   // pulses sent so far in this move
    double circleAccY;
};

// Geometry of the arc core.
struct ArcGeometry {
    double arcRadius;   // magnitude of the radius argument
    double arcEndX;
    double arcEndY;
    double arcPhi;      // central angle of the shorter arc
    double arcAlpha;    // signed angle between the chord and the line start-centre
    double arcBeta;     // direction of the chord start-end
    double arcCentreX;
    double arcCentreY;
    double arcAngle;    // angle of the current point seen from the centre
    double arcAccX;     // pulses sent so far in this move
    double arcAccY;
};

// Cruise speed of the trapezoid profile at load and after every registration,
// pulses per tick.
inline constexpr uint32_t kDefaultMaxSpeed = 100;

// The whole interpolation state, one per process.
struct IntpState {
    // The control bytes, which a stop from another thread may change at any
    // time: the bytes both touch are atomic.
    std::atomic<uint8_t> intpKind{MoveKind::None};  // MoveKind of the pending interpolated move
    // 1 while an interpolated move may run: a stop clears it, and a running
    // tick loop ends at its next tick.
    std::atomic<uint8_t> intpActive{0};
    uint8_t intpPhase = Phase::SetUp;      // Phase: 1 the next core call sets up; 2 it runs ticks
    uint32_t maxSpeed = kDefaultMaxSpeed;  // cruise speed of the trapezoid profile, pulses per tick

    IntpMove move;  // the request and the move state

    // Each core's own geometry, kept between its calls.
    LineGeometry line;
    CircleGeometry circle;
    ArcGeometry arc;

    // Back to the state at load, every field (a new one too) value-initialised:
    // made again in place, as the atomics cannot be assigned. Only while no
    // other thread uses the state.
    void reset() { new (this) IntpState{}; }
};

extern IntpState intpState;

// A command cancels the pending interpolated move before it looks at its
// arguments, so even a refused command cancels it.
inline void cancelPendingMove() { intpState.intpKind = MoveKind::None; }

// One core's geometry, seen by the shared set-up and tick loop (runCore).
class CoreGeometry {
public:
    // Checks the call's geometry and computes the core's state from it. Gives
    // the path length the profile counts, and the cruise speed for the trapezoid
    // profile from the path speed (already capped). false refuses the move.
    virtual bool setUp(uint32_t pathSpeed, uint32_t &moveTotal, uint32_t &cruiseSpeed) = 0;
    // The signed X and Y pulses of a tick of `length` pulses; `last` when the
    // profile has just issued the move's last tick.
    virtual void tick(uint32_t length, bool last, int32_t &x, int32_t &y) = 0;

protected:
    ~CoreGeometry() = default;
};

// The core contract: in phase SetUp checks the card, speed and geometry and sets
// the move up (1, or 0 when refused); in phase Run sends ticks until the move
// ends (0) or a frame had to wait for the card (1).
int runCore(uint8_t card, uint32_t speed, uint8_t constSpeed, CoreGeometry &geometry);

// ---- Circle geometry shared by the circle and arc cores ----

// These are the digits the cores use, not full-precision pi; the second and
// third are exactly twice and half the first.
constexpr double INTP_PI = 3.141592654;
constexpr double INTP_TWO_PI = 6.283185308;
constexpr double INTP_HALF_PI = 1.570796327;

// Angle of the direction (x, y), counter-clockwise from +X: atan(y / x), a half
// turn more when x < 0; straight up or down when x is 0.
double directionAngle(double x, double y);

// A path length in pulses truncated to 32 bits; false when it does not fit.
bool pathLength(double length, uint32_t &pulses);

// One tick along a circle: turns the angle by length / radius (clockwise
// decreasing), and gives the point there, or `end` on the last tick, as pulses
// from the sum already sent (truncated toward zero), adding them to that sum.
void circleTick(double radius, double centreX, double centreY, bool clockwise, uint32_t length,
                bool last, double endX, double endY, double &angle, double &accX, double &accY,
                int32_t &x, int32_t &y);

}  // namespace kivo::motion
