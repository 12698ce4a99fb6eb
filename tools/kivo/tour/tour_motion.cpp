// The tour's motion section: direct commands on the simulated 6546 (pulse
// moves, speed variables, an emergency stop), then one interpolated line,
// circle and arc, each drawn over its ideal curve.
#include "KivoSDK.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

// Returns a copy by value, so a snapshot taken before a move stays unchanged and can be compared
// with one taken after it.
KivoSimMotionState state(Session &s) {
    KivoSimMotionState st{};
    kivosim_motion_state(s.sim(), &st);
    return st;
}

KivoSimMotionFrames frames(Session &s) {
    KivoSimMotionFrames f{};
    kivosim_motion_frames(s.sim(), &f);
    return f;
}

std::string frameCounts(const KivoSimMotionFrames &f) {
    return format("card: %llu good frames, %llu bad, %llu repeated, %llu rejected",
                  static_cast<unsigned long long>(f.good), static_cast<unsigned long long>(f.bad),
                  static_cast<unsigned long long>(f.repeated), static_cast<unsigned long long>(f.rejected));
}

// Passes only when all four error counters are zero; the number of good frames plays no part.
bool clean(const KivoSimMotionFrames &f) { return f.bad == 0 && f.repeated == 0 && f.overflowed == 0 && f.rejected == 0; }

}  // namespace

void tourMotionCommands(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    const int registered = i6546_REGISTRATION(0, 1);
    report.step(registered == 1, "i6546_REGISTRATION(0, 1)", format("%d", registered),
                "identification byte 14 in slot 1");

    // The moves are judged by difference, so X need not start at zero: from 300 it would end at
    // -700, and -700 - 300 still gives -1000.
    const KivoSimMotionState before = state(s);
    i6546_HSP_PULSE_MOVE(0, 1, -1000);
    i6546_WAIT_X(0);
    // This snapshot serves twice: it closes the X step and is the starting point for the Y
    // distance below.
    KivoSimMotionState st = state(s);
    report.step(st.x - before.x == -1000 && !st.moving_x, "i6546_HSP_PULSE_MOVE(0, 1, -1000), i6546_WAIT_X(0)",
                "returned once X stood", format("X moved %lld pulses at the high speed and stopped at %.3f s",
                                                static_cast<long long>(st.x - before.x), s.seconds()));

    // The 20 passed here is repeated by hand in the step's title and detail text, so change them
    // together.
    i6546_SET_VAR(0, 10, 5, 20, 400);
    i6546_LSP_PULSE_MOVE(0, 2, 2500);
    i6546_WAIT_Y(0);
    const KivoSimMotionState after = state(s);
    report.step(after.y - st.y == 2500 && !after.moving_y,
                "i6546_SET_VAR(0, 10, 5, 20, 400), i6546_LSP_PULSE_MOVE(0, 2, 2500), i6546_WAIT_Y(0)",
                "returned once Y stood", format("Y moved %lld pulses at 20 pulses per tick, done at %.3f s",
                                                static_cast<long long>(after.y - st.y), s.seconds()));

    i6546_HSP_MOVE(0, 0, 1);
    kivosim_advance_us(s.sim(), 50000);
    // Read before the stop; otherwise an axis that never started would pass the step just by
    // standing still.
    const int movingBefore = state(s).moving_x;
    i6546_EMG_STOP(0);
    // Gives the stop another 20 ms of simulated time before the axis is queried.
    kivosim_advance_us(s.sim(), 20000);
    const int stopped = i6546_IS_X_STOP(0);
    report.step(movingBefore && stopped == 1, "i6546_HSP_MOVE(0, 0, 1), 50 ms later i6546_EMG_STOP(0), i6546_IS_X_STOP(0)",
                format("IS_X_STOP %d", stopped),
                format("X ran continuously to %lld, then stood", static_cast<long long>(state(s).x)));

    // The returned lines are dropped; the call is made because it drains the trace, so the next
    // caller sees only its own events.
    hardwareLines(s);
}

void tourMotionFrames(TourContext &tour) {
    // Covers the frames counted up to this call, so it has to run after the sections it is meant
    // to judge.
    const KivoSimMotionFrames f = frames(tour.session);
    tour.report.step(clean(f), "every frame the library sent to the card", "", frameCounts(f));
}

}  // namespace kivo::tool
