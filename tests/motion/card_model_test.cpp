// The library's commands against the simulated card: what the machine does.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using namespace kivo::test;
using kivo::motion::send_command_frame;
using kivo::sim::EventKind;
using kivo::sim::MotionCard6546;
namespace MotionInput = kivo::sim::MotionInput;

// Counts only sleeps of exactly this length, so the 5 ms sleeps of the handshake are not mixed up
// with the 10 ms sleep between the two reads of a stop query.
size_t sleepsOf(const kivo::sim::Trace &trace, uint32_t ms) {
    size_t n = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace.at(i).kind == EventKind::Sleep && trace.at(i).value == ms) ++n;
    return n;
}

// One call of every command and queue function, with the axes left standing.
void everyCommand() {
    i6546_SET_VAR(0, 20, 5, 20, 400);
    i6546_SET_DEFDIR(0, 0, 0);
    i6546_SET_MODE(0, 1, 0);
    i6546_SET_SERVO_ON(0, 1, 1);
    i6546_SET_NC(0, 3);
    i6546_LSP_PULSE_MOVE(0, 1, 60);
    i6546_HSP_PULSE_MOVE(0, 2, -800);
    // The waits send no frame of their own. They hold the sequence back until both pulse moves
    // have run, so the continuous moves below start from standing axes.
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    i6546_LSP_MOVE(0, 0, 1);
    i6546_HSP_MOVE(0, 1, 2);
    i6546_SLOW_DOWN(0, 2);
    i6546_SLOW_STOP(0, 1);
    i6546_STOP_Y(0);
    i6546_CSP_MOVE(0, 0, 1, 2047);
    i6546_STOP_X(0);
    i6546_LSP_ORG(0, 0, 1);
    i6546_HSP_ORG(0, 1, 2);
    i6546_STOP_ALL(0);
    i6546_HSD_ORG(0, 0, 1);
    i6546_EMG_STOP(0);
    i6546_reset_fifo(0);
    // The one call here that sends two frames, stop all and then reset, which matters for the
    // frame count the test expects.
    i6546_RESET_SYSTEM(0);
}

class CardMachine : public ModelCardTest {};

TEST_F(CardMachine, accepts_every_frame_the_library_sends_whether_the_card_is_fast_slow_or_stalls) {
    struct Speed {
        const char *what;
        uint32_t byteIntervalUs;
        uint64_t stallUs;
    };
    // The byte interval makes the card slow after each byte, the stall makes it deaf once, here
    // for 30 ms. The first case has neither, so the handshake should find the ready bit up each
    // time.
    for (const Speed &speed : {Speed{"fast", 0, 0}, Speed{"slow", 45, 0}, Speed{"stalled", 0, 30000}}) {
        SCOPED_TRACE(speed.what);
        // A new card per case starts its frame counters at zero, so they can be compared directly
        // with the frames sent in this round. The new card has to be registered again before the
        // library uses it.
        model = &sim.insert<MotionCard6546>();
        ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
        model->setByteIntervalUs(speed.byteIntervalUs);
        model->stallFor(speed.stallUs);
        // Cleared after the registration, so the trace holds nothing but the traffic of the
        // commands.
        clearTrace();
        everyCommand();
        const size_t sent = commandFrames(sim.trace()).size();
        // Twenty calls send one frame each, the two waits send none and the system reset sends
        // two: 20 + 2 = 22. A command added to the list above changes this number.
        EXPECT_EQ(sent, 22u);
        const kivo::sim::MotionFrameStats &stats = model->frameStats();
        EXPECT_EQ(stats.good, sent);
        EXPECT_EQ(stats.bad, 0u);
        EXPECT_EQ(stats.repeated, 0u);
        EXPECT_EQ(stats.overflowed, 0u);
        EXPECT_EQ(stats.rejected, 0u);
        // The card keeps a record for a frame it drops or finds faulty, so an empty list confirms
        // the counters above.
        EXPECT_TRUE(model->frameRecords().empty());
        // Unpaced bytes are checked for the fast card alone: the flushes and the emergency stop
        // write without looking at the ready bit, which a slow or stalled card may have down at
        // that moment.
        if (speed.byteIntervalUs == 0 && speed.stallUs == 0) {
            EXPECT_EQ(stats.unpacedBytes, 0u);  // only the flushes pass the handshake, onto an empty queue
            EXPECT_EQ(sleepsOf(sim.trace(), 5), 0u);
        } else {
            EXPECT_GT(sleepsOf(sim.trace(), 5), 0u);  // the handshake waited and slept
        }
    }
}

TEST_F(CardMachine, a_full_queue_makes_the_library_wait_and_sleep_and_loses_nothing) {
    // Each move waits in the queue until X stands, so the queue of 32 fills.
    for (int i = 0; i < 50; ++i) i6546_LSP_PULSE_MOVE(0, 1, 100);
    // A move of 100 pulses at the low speed of 10 takes 10 ticks, far longer than sending its
    // frame, so the library runs into the full queue and has to sleep until a place is free.
    EXPECT_GT(sleepsOf(sim.trace(), 5), 0u);
    // The wait returns only when the card is no longer busy, so the queued moves have run as well
    // and the sum 50 * 100 = 5000 can be checked.
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), 5000);
    EXPECT_EQ(model->frameStats().good, 50u);
    EXPECT_EQ(model->frameStats().overflowed, 0u);
    // No byte was written while the ready bit was down, which is why nothing overflowed: the
    // library waited before the bytes and did not resend afterwards.
    EXPECT_EQ(model->frameStats().unpacedBytes, 0u);
}

TEST_F(CardMachine, a_pulse_move_of_minus_1000_on_x_ends_at_minus_1000_and_the_wait_returns_after_it_stopped) {
    // Simulated time, so the durations below are exact and do not depend on the machine that runs
    // the test.
    const uint64_t start = sim.nowUs();
    i6546_LSP_PULSE_MOVE(0, 1, -1000);
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), -1000);
    EXPECT_EQ(y(), 0);
    EXPECT_FALSE(model->moving(MotionCard6546::X));
    EXPECT_GE(sim.nowUs() - start, 100000u);  // 100 ticks at the low speed of 10
    // The path holds corners and not ticks: one point where the move starts and one where it ends,
    // although 100 ticks lie between them.
    ASSERT_EQ(model->path().size(), 2u);
    EXPECT_EQ(model->path()[0].x, 0);
    EXPECT_EQ(model->path()[1].x, -1000);
    EXPECT_EQ(model->path()[1].timeUs - model->path()[0].timeUs, 100000u);
    // The end of the move lies no later than the return of the wait. With a wait that returned
    // early, this would fail even if the position happened to be right later on.
    EXPECT_LE(model->path()[1].timeUs, sim.nowUs());
    EXPECT_EQ(i6546_IS_X_STOP(0), 1);
}

TEST_F(CardMachine, wait_keeps_the_caller_while_the_command_is_only_queued) {
    i6546_LSP_PULSE_MOVE(0, 2, 300);
    i6546_LSP_PULSE_MOVE(0, 2, 200);  // queued behind the first: the card is busy
    // The call returns the whole status byte of port 2, so the busy bit can be read from it beside
    // the limit inputs.
    EXPECT_NE(i6546_LIMIT_X(0) & kBusy, 0);
    EXPECT_EQ(i6546_IS_Y_STOP(0), 0);
    i6546_WAIT_Y(0);
    // 300 + 200. A wait that looked at the moving bit alone could return in the gap between the
    // two moves and leave Y at 300.
    EXPECT_EQ(y(), 500);
}

TEST_F(CardMachine, emergency_stop_during_continuous_moves_stops_both_axes) {
    i6546_HSP_MOVE(0, 0, 1);
    i6546_LSP_MOVE(0, 1, 2);
    advanceMs(200);
    ASSERT_TRUE(model->moving(MotionCard6546::X));
    ASSERT_TRUE(model->moving(MotionCard6546::Y));
    i6546_EMG_STOP(0);
    // Motion changes at tick ends, so the stop gets two ticks to take effect before the resting
    // positions are taken.
    advanceMs(2);
    const int64_t stoppedX = x(), stoppedY = y();
    EXPECT_GT(stoppedX, 0);
    EXPECT_LT(stoppedY, 0);
    // At the speeds of 100 and 10 an axis still running would travel 100000 or 10000 pulses in
    // this second, so equal positions prove a real stop.
    advanceMs(1000);
    EXPECT_EQ(x(), stoppedX);
    EXPECT_EQ(y(), stoppedY);
    EXPECT_EQ(i6546_IS_X_STOP(0), 1);
    EXPECT_EQ(i6546_IS_Y_STOP(0), 1);
    EXPECT_EQ(model->frameStats().bad, 0u);
}

TEST_F(CardMachine, stop_x_stops_only_x) {
    i6546_HSP_MOVE(0, 0, 1);
    i6546_HSP_MOVE(0, 0, 2);
    advanceMs(10);
    i6546_STOP_X(0);
    advanceMs(2);
    // Both positions are taken at the same moment: X must keep its value, while Y must go on from
    // its own.
    const int64_t stoppedX = x(), movingY = y();
    advanceMs(10);
    EXPECT_EQ(x(), stoppedX);
    // Ten ticks at the high speed of 100, so the stop of X did not slow Y either.
    EXPECT_EQ(y(), movingY + 1000);
}

TEST_F(CardMachine, speed_variables_set_the_pulse_move_speeds) {
    i6546_SET_VAR(0, 10, 5, 20, 500);
    i6546_HSP_PULSE_MOVE(0, 1, 5000);
    i6546_LSP_PULSE_MOVE(0, 2, -100);
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    EXPECT_EQ(x(), 5000);
    EXPECT_EQ(y(), -100);
    const auto &path = model->path();
    // X starts a tick before Y; X runs 10 ticks at 500, Y 5 ticks at 20.
    ASSERT_EQ(path.size(), 4u);
    // The four points are the start of X, the start of Y at 1 ms, the end of Y at 6 ms and the end
    // of X at 10 ms. X needs exactly 5000 / 500 ticks, so a pulse move runs at full speed from its
    // first tick, without a ramp.
    EXPECT_EQ(path[1].timeUs - path[0].timeUs, 1000u);
    EXPECT_EQ(path[2].y, -100);
    EXPECT_EQ(path[2].timeUs - path[1].timeUs, 5000u);
    EXPECT_EQ(path[3].x, 5000);
    EXPECT_EQ(path[3].timeUs - path[0].timeUs, 10000u);
    // These are the card's own variables, not the library's table, so they show that the values
    // arrived in the frame.
    const MotionCard6546::Variables &v = model->variables();
    EXPECT_EQ(v.accelStep, 5);
    EXPECT_EQ(v.highSpeed, 500u);
}

TEST_F(CardMachine, slow_stop_ramps_down_by_the_speed_step_and_slow_down_settles_at_the_low_speed) {
    i6546_SET_VAR(0, 10, 10, 10, 100);
    i6546_HSP_MOVE(0, 0, 1);
    advanceMs(20);
    i6546_SLOW_STOP(0, 1);
    // The tick in progress still runs at 100, then 90, 80, ... 10.
    const int64_t atStop = x();
    i6546_WAIT_X(0);
    // 100 for the tick in progress, then 90 + 80 + ... + 10 = 450 for the ramp. The axis stands
    // once the next step would bring the speed to 0.
    EXPECT_EQ(x(), atStop + 100 + 450);

    i6546_HSP_MOVE(0, 0, 2);
    advanceMs(20);
    i6546_SLOW_DOWN(0, 2);
    // From 100 down to 10 in steps of 10 takes nine ticks, so 30 ms leave the axis settled at the
    // low speed.
    advanceMs(30);
    const int64_t settled = y();
    advanceMs(10);
    // Ten ticks at the low speed of 10. Unlike the slow stop above, slowing down leaves the axis
    // running, as the last check shows.
    EXPECT_EQ(y(), settled + 100);
    EXPECT_TRUE(model->moving(MotionCard6546::Y));
}

TEST_F(CardMachine, an_origin_search_ends_on_the_origin_input) {
    // Direction 1 searches toward the negative side at the low speed, which is why the position
    // falls by 10 in the last tick.
    i6546_LSP_ORG(0, 1, 1);
    advanceMs(30);
    EXPECT_TRUE(model->moving(MotionCard6546::X));
    model->setInputs(MotionCard6546::X, MotionInput::Origin);
    // No simulated time passes between setting the input and this read, so it is the position at
    // which the card first sees the origin.
    const int64_t atOrigin = x();
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), atOrigin - 10);  // the tick in progress, then it stands
    EXPECT_NE(i6546_LIMIT_X(0) & MotionInput::Origin, 0);
}

TEST_F(CardMachine, the_hsd_origin_search_slows_to_a_stop_once_the_origin_shows) {
    i6546_SET_VAR(0, 10, 20, 10, 100);
    // The input is on before the search starts, so the first tick is already a slowed one.
    model->setInputs(MotionCard6546::Y, MotionInput::Origin);
    i6546_HSD_ORG(0, 0, 2);
    i6546_WAIT_Y(0);
    // The speed falls from 100 by the step of 20 in each tick: 80, 60, 40, 20, then 0. The low
    // speed of 10 is no floor here, since the search is meant to end standing.
    EXPECT_EQ(y(), 80 + 60 + 40 + 20);
}

TEST_F(CardMachine, a_limit_input_stops_motion_toward_it_but_not_away_from_it) {
    i6546_HSP_MOVE(0, 0, 1);
    advanceMs(10);
    model->setInputs(MotionCard6546::X, MotionInput::LimitPlus);
    i6546_WAIT_X(0);
    const int64_t atLimit = x();
    EXPECT_EQ(i6546_LIMIT_X(0) & MotionInput::LimitPlus, MotionInput::LimitPlus);
    i6546_LSP_PULSE_MOVE(0, 1, 50);  // toward the limit: does not move
    // Returns although the move never ran: the card discards it. If it stayed in the queue, the
    // card would remain busy and this wait would not end.
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), atLimit);
    i6546_LSP_PULSE_MOVE(0, 1, -50);
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), atLimit - 50);
    model->setInputs(MotionCard6546::Y, MotionInput::LimitMinus);
    // The mask removes the other bits of the status byte, such as the moving bits, and the
    // comparison then also shows that no other input of Y is on.
    EXPECT_EQ(i6546_LIMIT_Y(0) & MotionInput::All, MotionInput::LimitMinus);
}

TEST_F(CardMachine, the_default_direction_option_reverses_an_axis) {
    i6546_SET_DEFDIR(0, 1, 0);
    i6546_LSP_PULSE_MOVE(0, 1, 100);
    i6546_LSP_PULSE_MOVE(0, 2, 100);
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    // Only X was reversed, so the same count of +100 takes the two axes opposite ways. The library
    // sends the count unchanged and the card turns the direction.
    EXPECT_EQ(x(), -100);
    EXPECT_EQ(y(), 100);
    EXPECT_TRUE(model->axisOptions(MotionCard6546::X).reversed);
}

TEST_F(CardMachine, reset_fifo_discards_the_queued_commands) {
    i6546_LSP_PULSE_MOVE(0, 1, 100);
    // The first move needs 10 ticks and is still running when the reset comes, with the longer
    // moves waiting behind it.
    for (int i = 0; i < 5; ++i) i6546_LSP_PULSE_MOVE(0, 1, 1000);
    i6546_reset_fifo(0);
    i6546_WAIT_X(0);
    // The running move is finished and the waiting ones are gone. A surviving queue would give
    // 5100, a reset that also stopped the axis less than 100.
    EXPECT_EQ(x(), 100);
}

TEST_F(CardMachine, reset_system_returns_the_card_to_its_power_on_variables) {
    i6546_SET_VAR(0, 99, 9, 99, 999);
    i6546_SET_DEFDIR(0, 1, 1);
    i6546_RESET_SYSTEM(0);
    // The reset is carried out at a tick end, so the card's variables are not looked at straight
    // after the call.
    advanceMs(2);
    // These are the same values a registration writes into the library's table, as opposed to the
    // 999 and 99 sent before.
    EXPECT_EQ(model->variables().highSpeed, 100u);
    EXPECT_EQ(model->variables().cardSetting, 10);
    EXPECT_FALSE(model->axisOptions(MotionCard6546::Y).reversed);
}

// The burst encoding the card expects: 16-bit sign and magnitude, bit 15 the sign.
uint16_t burstWord(int v) { return static_cast<uint16_t>(v < 0 ? 0x8000 | -v : v); }

TEST_F(CardMachine, bursts_move_the_recorded_path_by_their_counts_one_tick_each) {
    // The list takes in both signs, the largest magnitude of 2047 and an empty burst, which still
    // has to use up a tick.
    const std::vector<std::pair<int, int>> bursts = {{5, 0}, {-3, 7}, {2047, -2047}, {0, 0}, {-1, -1}};
    for (const auto &[dx, dy] : bursts) {
        const uint16_t wx = burstWord(dx), wy = burstWord(dy);
        // The frame is sent directly, past the interpolation functions, with the high byte of each
        // word first: -3 becomes 0x8003 and goes out as 0x80, 0x03.
        send_command_frame(0, 0x10, uint8_t(wx >> 8), uint8_t(wx), uint8_t(wy >> 8), uint8_t(wy), 0,
                           0, 0, 0);
    }
    advanceMs(10);
    const auto &path = model->path();
    // The start point and then one point per burst, the empty burst included.
    ASSERT_EQ(path.size(), bursts.size() + 1);
    int64_t px = 0, py = 0;
    EXPECT_EQ(path[0].x, 0);
    EXPECT_EQ(path[0].y, 0);
    for (size_t i = 0; i < bursts.size(); ++i) {
        px += bursts[i].first;
        py += bursts[i].second;
        EXPECT_EQ(path[i + 1].x, px) << i;
        EXPECT_EQ(path[i + 1].y, py) << i;
        EXPECT_EQ(path[i + 1].timeUs - path[i].timeUs, 1000u) << i;
    }
    // 5 - 3 + 2047 + 0 - 1 for X and 0 + 7 - 2047 + 0 - 1 for Y, written as plain numbers so they
    // do not depend on the loop's own sums.
    EXPECT_EQ(x(), 2048);
    EXPECT_EQ(y(), -2041);
    EXPECT_EQ(model->frameStats().rejected, 0u);
}

TEST_F(CardMachine, a_full_queue_of_bursts_lowers_the_ready_bit_until_the_card_takes_one) {
    // A queue of four in place of the fixture's card, so that a few frames are enough to fill it.
    model = &sim.insert<MotionCard6546>(kivo::sim::MotionCardOptions{4});
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    // A frame of 28 bytes takes 84 requests, three per byte, hence 168 us. Seven take 1176 us, and
    // with at most two bursts taken in that time five would be left for four places, so the
    // library has to wait.
    sim.setRequestCost(2);  // a frame in 168 us: seven frames reach at most two tick ends
    clearTrace();
    for (int i = 0; i < 7; ++i) send_command_frame(0, 0x10, 0, 1, 0, 1, 0, 0, 0, 0);
    EXPECT_GT(sleepsOf(sim.trace(), 5), 0u);
    advanceMs(10);
    // Each burst moves both axes by one pulse, so the position counts the bursts that were carried
    // out: none lost and none doubled.
    EXPECT_EQ(x(), 7);
    EXPECT_EQ(y(), 7);
    EXPECT_EQ(model->frameStats().overflowed, 0u);
}

// 32-bit sign and magnitude, big-endian, for the card-side line.
std::array<uint8_t, 4> lineWord(int32_t v) {
    // For example, -1000 becomes 0x800003E8 and is sent as 0x80, 0x00, 0x03, 0xE8. Two's
    // complement would give the card a wrong magnitude.
    const uint32_t w = v < 0 ? 0x80000000u | static_cast<uint32_t>(-v) : static_cast<uint32_t>(v);
    return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

TEST_F(CardMachine, a_card_side_line_runs_at_the_high_speed_and_ends_on_its_end_point) {
    // X is the longer axis and sets the pace. The 301 of Y does not divide evenly over the ten
    // ticks, so the test shows that rounding on the way does not spoil the end point.
    const auto wx = lineWord(-1000), wy = lineWord(301);
    send_command_frame(0, 0x11, wx[0], wx[1], wx[2], wx[3], wy[0], wy[1], wy[2], wy[3]);
    advanceMs(6);  // started at the first tick end, then five ticks of 100 along X
    EXPECT_EQ(x(), -500);
    EXPECT_EQ(y(), 150);  // 301 * 500 / 1000, truncated
    i6546_WAIT_X(0);
    EXPECT_EQ(x(), -1000);
    EXPECT_EQ(y(), 301);
    ASSERT_EQ(model->path().size(), 2u);
    // 1000 pulses along X at 100 per tick make 10 ticks, whatever the length of Y.
    EXPECT_EQ(model->path()[1].timeUs - model->path()[0].timeUs, 10000u);
}

TEST_F(CardMachine, a_long_continuous_move_is_exact_and_records_only_its_corners) {
    i6546_CSP_MOVE(0, 1, 2, 7);
    advanceMs(5);
    // Taken once the move is running, so the start-up delay stays out of the exact difference
    // checked below.
    const int64_t before = y();
    // The suffix makes this a 64-bit product, as 36000000000 us do not fit into 32 bits. At one
    // tick per ms it is 36000000 ticks of 7 pulses.
    sim.advance(10ull * 3600 * 1000000);  // ten hours
    EXPECT_EQ(y(), before - 7 * 36000000ll);
    // Just the start point: a steady move adds nothing to the path until it ends, so its length
    // does not cost memory.
    EXPECT_EQ(model->path().size(), 1u);
    i6546_STOP_Y(0);
    advanceMs(2);
    EXPECT_EQ(model->path().size(), 2u);
}

}  // namespace
