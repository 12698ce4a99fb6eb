// Interpolated moves on the simulated card: where the machine goes, how close
// its recorded path stays to the ideal one, and how a move is driven and ended.
//
// Bounds: a line's minor axis lags the ideal line by less than one pulse and
// never leads it (measured here: at most 0.9); every point of a circle or an
// arc lies less than sqrt(2) pulses off its circle, since each axis is under
// one pulse off the ideal point (measured here: at most 1.0 for circles, 0.997
// for arcs). Every move ends on its target with 0 pulses off.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intp_test_support.h"
#include "thread_moment.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;
using kivo::sim::MotionCard6546;

constexpr double kPi = 3.14159265358979323846;

struct Point {
    int64_t x, y;
};

class IntpMachine : public ModelCardTest {
protected:
    void SetUp() override {
        ModelCardTest::SetUp();
        sim.trace().setCapacity(1);  // long moves: keep no history of port events
    }

    // Drives the pending move until i6546_INTP_STOP returns 0, `pauseMs` of
    // other work between calls; then lets the card run out its queue. Returns
    // the number of calls that returned 1.
    int drive(uint64_t pauseMs = 0) {
        int pending = 0;
        while (i6546_INTP_STOP() == 1) {
            ++pending;
            if (pauseMs > 0) advanceMs(pauseMs);
        }
        settle();
        return pending;
    }

    void settle() {
        for (int i = 0; i < 1000 && (model->queued() > 0 || model->moving(MotionCard6546::X) ||
                                     model->moving(MotionCard6546::Y));
             ++i)
            advanceMs(1);
    }

    Point at() const { return {x(), y()}; }

    // The recorded points since the last clear, relative to `from`.
    std::vector<Point> pathFrom(Point from) const {
        std::vector<Point> points;
        for (const kivo::sim::MotionPoint &p : model->path())
            points.push_back({p.x - from.x, p.y - from.y});
        return points;
    }

    void expectCleanFrames() {
        EXPECT_EQ(model->frameStats().bad, 0u);
        EXPECT_EQ(model->frameStats().overflowed, 0u);
        EXPECT_EQ(model->frameStats().rejected, 0u);
        EXPECT_EQ(model->frameStats().unpacedBytes, 0u);
        EXPECT_EQ(model->pathDropped(), 0u);
    }
};

// Signed angle swept along a path around (cx, cy): positive counter-clockwise.
double sweptAngle(const std::vector<Point> &path, double cx, double cy) {
    double swept = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        const double a0 = std::atan2(path[i - 1].y - cy, path[i - 1].x - cx);
        const double a1 = std::atan2(path[i].y - cy, path[i].x - cx);
        double d = a1 - a0;
        if (d > kPi) d -= 2 * kPi;
        if (d < -kPi) d += 2 * kPi;
        swept += d;
    }
    return swept;
}

double worstOffCircle(const std::vector<Point> &path, double cx, double cy, double r) {
    double worst = 0;
    for (const Point &p : path)
        worst = std::max(worst, std::fabs(std::hypot(p.x - cx, p.y - cy) - r));
    return worst;
}

TEST_F(IntpMachine, lines_in_all_eight_octants_end_on_target_and_follow_the_ideal_line) {
    const struct {
        int32_t dx, dy;
        uint32_t speed;
        uint8_t constSpeed;
    } lines[] = {
        {1000, 300, 100, 0},   {300, 1000, 100, 0},   {-300, 1000, 150, 1}, {-1000, 300, 150, 1},
        {-1000, -300, 60, 0},  {-300, -1000, 60, 0},  {300, -1000, 2040, 0}, {1000, -300, 37, 1},
        {777, 777, 100, 0},    {-5000, 1, 2040, 1},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(::testing::Message() << "line " << l.dx << ", " << l.dy);
        settle();
        model->clearPath();
        const Point start = at();
        i6546_INTP_LINE02(0, l.dx, l.dy, l.speed, l.constSpeed);
        drive();
        EXPECT_EQ(x() - start.x, l.dx);
        EXPECT_EQ(y() - start.y, l.dy);
        // Along the major axis the minor axis sits at floor(major x minor / major
        // distance): behind the ideal line by less than one pulse.
        const bool xMajor = std::abs(l.dx) > std::abs(l.dy);
        const double major = std::abs(xMajor ? l.dx : l.dy);
        const double minor = std::abs(xMajor ? l.dy : l.dx);
        int64_t lastMajor = 0;
        for (const Point &p : pathFrom(start)) {
            const int64_t along = std::llabs(xMajor ? p.x : p.y);
            const int64_t across = std::llabs(xMajor ? p.y : p.x);
            EXPECT_GE(along, lastMajor);  // never back along the line
            lastMajor = along;
            const double lag = along * minor / major - static_cast<double>(across);
            EXPECT_GE(lag, -1e-9);
            EXPECT_LT(lag, 1.0);
            EXPECT_TRUE(p.x == 0 || (p.x > 0) == (l.dx > 0));  // in the line's quadrant
            EXPECT_TRUE(p.y == 0 || (p.y > 0) == (l.dy > 0));
        }
    }
    expectCleanFrames();
}

TEST_F(IntpMachine, circles_run_both_ways_around_any_centre_and_close_on_their_start) {
    const struct {
        int32_t cx, cy;
        uint32_t speed;
        uint8_t constSpeed;
    } circles[] = {
        {500, 0, 100, 0},  {-500, 0, 100, 1}, {0, 500, 40, 0},    {0, -500, 40, 1},
        {300, -400, 200, 0}, {-1234, 567, 2040, 0}, {-3, -4, 1, 1},
    };
    for (const auto &c : circles) {
        for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "centre " << c.cx << ", " << c.cy
                                              << " direction " << int(direction));
            settle();
            model->clearPath();
            const Point start = at();
            i6546_INTP_CIRCLE02(0, c.cx, c.cy, direction, c.speed, c.constSpeed);
            drive();
            EXPECT_EQ(x(), start.x);
            EXPECT_EQ(y(), start.y);
            const std::vector<Point> path = pathFrom(start);
            const double r = std::hypot(c.cx, c.cy);
            EXPECT_LT(worstOffCircle(path, c.cx, c.cy, r), std::sqrt(2.0));
            // One whole turn, in the asked direction.
            EXPECT_NEAR(sweptAngle(path, c.cx, c.cy), direction == 0 ? -2 * kPi : 2 * kPi, 0.5);
        }
    }
    expectCleanFrames();
}

TEST_F(IntpMachine, arcs_of_either_radius_sign_and_direction_end_on_their_end_point) {
    const struct {
        int32_t ex, ey;
        int32_t radius;
        uint32_t speed;
        uint8_t constSpeed;
    } arcs[] = {
        {2000, 0, 1500, 50, 1},    {2000, 0, -1500, 50, 1}, {-700, 1200, 800, 120, 0},
        {-700, 1200, -800, 120, 0}, {0, -600, 300, 30, 0},  {450, -50, 2000, 2040, 0},
    };
    for (const auto &a : arcs) {
        for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "end " << a.ex << ", " << a.ey << " radius "
                                              << a.radius << " direction " << int(direction));
            settle();
            model->clearPath();
            const Point start = at();
            i6546_INTP_ARC02(0, a.ex, a.ey, a.radius, direction, a.speed, a.constSpeed);
            const double cx = intpState.arc.arcCentreX;
            const double cy = intpState.arc.arcCentreY;
            const double phi = intpState.arc.arcPhi;
            drive();
            EXPECT_EQ(x() - start.x, a.ex);
            EXPECT_EQ(y() - start.y, a.ey);
            const std::vector<Point> path = pathFrom(start);
            const double r = std::abs(a.radius);
            EXPECT_LT(worstOffCircle(path, cx, cy, r), std::sqrt(2.0));
            // The short arc for a positive radius, the long one for a negative.
            const double turn = a.radius > 0 ? phi : 2 * kPi - phi;
            EXPECT_NEAR(sweptAngle(path, cx, cy), direction == 0 ? -turn : turn, 0.05);
        }
    }
    expectCleanFrames();
}

TEST_F(IntpMachine, each_advance_returns_when_the_queue_is_full_and_the_move_completes_over_calls) {
    ASSERT_TRUE(model->setQueueCapacity(8));
    const Point start = at();
    i6546_INTP_CIRCLE02(0, 0, -10000, 1, 100, 0);  // 62831 pulses: over 600 ticks
    int pending = 0;
    while (i6546_INTP_STOP() == 1) {
        ++pending;
        // Handed back after a frame that had to wait for room in the queue.
        EXPECT_EQ(motionState.frameBusy, 1);
        advanceMs(7);  // the application does other work
    }
    EXPECT_GT(pending, 5);
    settle();
    EXPECT_EQ(at().x, start.x);
    EXPECT_EQ(at().y, start.y);
    expectCleanFrames();
}

TEST_F(IntpMachine, a_stop_from_another_thread_ends_a_long_circle_within_one_tick) {
    // Bytes written to the data port by the driving thread after the stop.
    std::atomic<bool> stopped{false};
    std::atomic<size_t> bytesAfterStop{0};
    const std::thread::id stopper = std::this_thread::get_id();
    sim.trace().setSink([&](const kivo::sim::Event &e) {
        if (e.kind == kivo::sim::EventKind::PortWrite && e.address == kivo::sim::kSlotBase + 2 &&
            stopped && std::this_thread::get_id() != stopper)
            ++bytesAfterStop;
    });

    i6546_INTP_CIRCLE02(0, 20000, 0, 0, 100, 0);  // 125663 pulses
    const uint32_t epoch = motionState.stopEpoch.load();
    int result = -1;
    uint64_t goodAtStop = 0;
    uint8_t pendingAtStop = 0;
    Point atStop{};
    // The stop comes 40 ms into the circle, at a request of the driving thread.
    const bool landed = kivo::test::interruptFromAnotherThread(
        sim, sim.nowUs() + 4000 * sim.requestCost() + 1,
        [&] {
            int r = 1;
            while (r == 1) r = i6546_INTP_STOP();
            result = r;
        },
        [&] {
            stopped = true;
            pendingAtStop = intpState.intpKind;
            // The stop waits for a byte the driving thread is writing, so it is
            // made without holding the simulator.
            i6546_STOP_ALL(0);
            std::lock_guard<std::recursive_mutex> lock(sim.mutex());
            atStop = at();
            goodAtStop = model->frameStats().good;  // the stop frame included
        },
        [&] { return motionState.stopEpoch.load() != epoch; });
    ASSERT_TRUE(landed) << "the circle ended before the stop";
    settle();
    sim.trace().setSink(nullptr);

    // The stop came while the circle was still running, and it ended it.
    EXPECT_EQ(pendingAtStop, kivo::motion::MoveKind::Circle);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(intpState.intpKind, kivo::motion::MoveKind::None);
    // The tick loop sent at most the tick it had begun: a frame under way is cut
    // by the flush, a tick that had passed its check before the stop goes out
    // whole; no further tick follows.
    EXPECT_LE(bytesAfterStop.load(), 28u);
    EXPECT_LE(model->frameStats().good - goodAtStop, 1u);
    // From the end of the stop on, the card ran at most the burst it had begun
    // and that one tick.
    EXPECT_LE(std::llabs(x() - atStop.x), 2 * 101);
    EXPECT_LE(std::llabs(y() - atStop.y), 2 * 101);
    EXPECT_FALSE(model->moving(MotionCard6546::X));
    EXPECT_FALSE(model->moving(MotionCard6546::Y));
}

}  // namespace
