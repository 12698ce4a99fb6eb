// The move request, the dispatcher, the calling protocol and the shared tick
// loop: refusals at set-up, the queue-full return, and the ways a move ends.
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;
namespace MoveKind = kivo::motion::MoveKind;
namespace Phase = kivo::motion::Phase;

// Line (7, 3) at constant speed 2: bursts (2, 0), (2, 1), (2, 1), (1, 1).
const std::vector<Burst> kShortLine = {{2, 0}, {2, 1}, {2, 1}, {1, 1}};
// Starts interpolated moves, advances them with i6546_INTP_STOP and compares the bursts in the
// trace with the expected ones. A start only fills intpState; each advance then sends bursts until
// a frame had to wait for the card, which returns 1, or until the move is over, which returns 0.
// Scripted busy reads choose the frame at which an advance hands back. Move kind, phase and active
// flag are shared state, so other commands can end a move between advances or even during one.
void startShortLine() { i6546_INTP_LINE02(0, 7, 3, 2, 1); }

// Frame n starts at read (n - 1) * 56 + 1, so read 57 opens the second frame. This holds only up
// to the first busy read, which adds one read and shifts all later frames.
constexpr size_t kReadsPerFrame = 56;  // two ready reads per byte when the card keeps up

class IntpDriver : public IntpTest {
protected:
    // The status port shows the ready bit, except on the reads whose number
    // (1-based, counted from now) `busy` picks; each such read marks its frame
    // as having waited. `onRead` runs before every read is answered.
    void scriptStatus(std::function<bool(size_t)> busy, std::function<void(size_t)> onRead = {}) {
        // Counting restarts with each script, so frame positions are relative to this call and not
        // to the start of the test.
        reads = 0;
        card->script(kivo::motion::Reg::Status1, [this, busy, onRead]() -> uint8_t {
            ++reads;
            // Runs after the count went up and before the answer, so a callback can change the
            // shared state in the middle of a frame.
            if (onRead) onRead(reads);
            return busy(reads) ? 0x00 : kReady;
        });
    }
    size_t reads = 0;
};

TEST_F(IntpDriver, a_start_only_sets_the_move_up_and_the_next_advance_sends_the_bursts) {
    startShortLine();
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(intpState.intpKind, MoveKind::Line);
    EXPECT_EQ(intpState.intpPhase, Phase::Run);
    EXPECT_EQ(i6546_INTP_STOP(), 0);  // the card kept up: the whole line went out
    EXPECT_EQ(bursts(sim.trace()), kShortLine);
    EXPECT_EQ(intpState.intpKind, MoveKind::None);
    EXPECT_EQ(intpState.intpPhase, Phase::SetUp);
}

TEST_F(IntpDriver, advancing_with_no_move_pending_returns_0_and_sends_nothing) {
    // A phase left at Run with no move pending must not survive the call, so the advance has to
    // put it back to SetUp.
    intpState.intpPhase = Phase::Run;
    EXPECT_EQ(i6546_INTP_STOP(), 0);
    EXPECT_EQ(intpState.intpPhase, Phase::SetUp);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(IntpDriver, refused_moves_leave_nothing_pending_and_send_nothing) {
    unregister(1);
    // Each row fails for one reason. The arc has a chord of 2000 but a diameter of only 2 * 999 =
    // 1998, so no circle joins its ends. The last circle has a radius of about 2.83e9 and a
    // circumference of about 1.78e10 pulses, beyond the 4.29e9 that 32 bits hold.
    const struct {
        const char *what;
        std::function<void()> start;
    } cases[] = {
        {"line at speed 0", [] { i6546_INTP_LINE02(0, 100, 0, 0, 0); }},
        {"line at constant speed 0", [] { i6546_INTP_LINE02(0, 100, 0, 0, 1); }},
        {"circle at speed 0", [] { i6546_INTP_CIRCLE02(0, 100, 0, 0, 0, 0); }},
        {"arc at constant speed 0", [] { i6546_INTP_ARC02(0, 100, 0, 100, 0, 0, 1); }},
        {"line of length 0", [] { i6546_INTP_LINE02(0, 0, 0, 100, 0); }},
        {"circle around its start", [] { i6546_INTP_CIRCLE02(0, 0, 0, 0, 100, 0); }},
        {"arc of radius 0", [] { i6546_INTP_ARC02(0, 0, 0, 0, 0, 100, 0); }},
        {"arc shorter than the chord", [] { i6546_INTP_ARC02(0, 2000, 0, 999, 0, 50, 1); }},
        {"diagonal whose cruise speed scales to 0", [] { i6546_INTP_LINE02(0, 100, 100, 1, 0); }},
        {"line on an unregistered card", [] { i6546_INTP_LINE02(1, 100, 0, 100, 0); }},
        {"circle on card 20", [] { i6546_INTP_CIRCLE02(20, 100, 0, 0, 100, 0); }},
        {"arc on card 255", [] { i6546_INTP_ARC02(255, 100, 0, 100, 0, 100, 0); }},
        {"circle longer than 32 bits of pulses",
         [] { i6546_INTP_CIRCLE02(0, 2000000000, 2000000000, 0, 100, 0); }},
    };
    for (const auto &c : cases) {
        c.start();
        EXPECT_EQ(intpState.intpKind, MoveKind::None) << c.what;
        EXPECT_EQ(intpState.intpPhase, Phase::SetUp) << c.what;
        EXPECT_EQ(i6546_INTP_STOP(), 0) << c.what;
    }
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(IntpDriver, a_diagonal_at_constant_speed_1_is_not_scaled_and_runs) {
    // The refusal table has a diagonal at speed 1 without constant speed, which scales to 0 and is
    // refused. Here the speed stays 1, giving three bursts of (1, 1).
    i6546_INTP_LINE02(0, 3, 3, 1, 1);
    EXPECT_EQ(runToEnd(), (std::vector<Burst>{{1, 1}, {1, 1}, {1, 1}}));
}

TEST_F(IntpDriver, constant_speed_is_capped_at_2040_so_no_burst_is_dropped) {
    // At 3000 pulses a tick, each full burst would exceed the 2047 limit and be dropped whole.
    // Capped, the move is 2040 + 2040 + 920 = 5000.
    i6546_INTP_LINE02(0, -5000, 0, 3000, 1);
    EXPECT_EQ(runToEnd(), (std::vector<Burst>{{-2040, 0}, {-2040, 0}, {-920, 0}}));
}

TEST_F(IntpDriver, an_advance_returns_after_the_first_frame_that_had_to_wait) {
    startShortLine();
    // One read of the third frame finds the card busy.
    scriptStatus([](size_t n) { return n == 2 * kReadsPerFrame + 10; });
    // The frame that waited is still sent completely; only the burst after it is left for the next
    // call.
    EXPECT_EQ(i6546_INTP_STOP(), 1);
    EXPECT_EQ(bursts(sim.trace()), firstOf(kShortLine, 3));
    // Read 10 belongs to byte 4 of the frame: bytes 4 to 27 each waited 5 ms.
    size_t sleeps = 0;
    for (const Step &s : portTrace(sim))
        if (s.kind == Step::Sleep) {
            EXPECT_EQ(s.value, 5u);
            ++sleeps;
        }
    // Read 10 is the second read of byte 4, so the sleeping starts there: 28 - 4 = 24 bytes.
    EXPECT_EQ(sleeps, 24u);
    EXPECT_EQ(i6546_INTP_STOP(), 0);
    EXPECT_EQ(bursts(sim.trace()), kShortLine);
}

TEST_F(IntpDriver, every_advance_sends_one_burst_while_every_frame_waits) {
    startShortLine();
    // A frame takes at least 56 reads, so a multiple of 30 falls into every one of them.
    scriptStatus([](size_t n) { return n % 30 == 0; });
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(i6546_INTP_STOP());
        EXPECT_EQ(bursts(sim.trace()).size(), static_cast<size_t>(i + 1));
    }
    // The fourth frame waits as well, but it completes the line, and a finished move returns 0
    // rather than 1.
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(bursts(sim.trace()), kShortLine);
}

TEST_F(IntpDriver, a_command_or_a_stop_between_advances_cancels_the_move) {
    const struct {
        const char *what;
        std::function<void()> call;
    } cases[] = {
        {"card-side line", [] { i6546_INTP_LINE(0, 10, 10); }},
        {"speed variables", [] { i6546_SET_VAR(0, 10, 1, 10, 100); }},
        {"refused speed variables", [] { i6546_SET_VAR(0, 0, 1, 10, 100); }},
        {"refused constant speed move", [] { i6546_CSP_MOVE(0, 0, 1, 2048); }},
        {"axis stop", [] { i6546_STOP_X(0); }},
        {"stop all", [] { i6546_STOP_ALL(0); }},
        {"emergency stop", [] { i6546_EMG_STOP(0); }},
        {"reset", [] { i6546_RESET_SYSTEM(0); }},
        {"registration", [] { i6546_REGISTRATION(0, 1); }},
    };
    for (const auto &c : cases) {
        clearTrace();
        startShortLine();
        // The second frame waits on its first read, so the advance hands back with two of the four
        // bursts still to go. A move that was not cancelled would therefore show up as extra
        // bursts.
        scriptStatus([](size_t n) { return n == kReadsPerFrame + 1; });
        EXPECT_EQ(i6546_INTP_STOP(), 1) << c.what;
        c.call();
        card->script(kivo::motion::Reg::Status1, [] { return kReady; });
        // Counted after the call, so the check for 2 also proves that the cancelling command sent
        // no burst itself.
        const size_t sentBefore = bursts(sim.trace()).size();
        EXPECT_EQ(sentBefore, 2u) << c.what;
        EXPECT_EQ(i6546_INTP_STOP(), 0) << c.what;
        EXPECT_EQ(bursts(sim.trace()).size(), sentBefore) << c.what;
    }
}

TEST_F(IntpDriver, a_stop_during_a_tick_ends_the_move_before_the_next_tick) {
    startShortLine();
    // A stop from another thread lands while the second frame is being sent:
    // it clears the move and the active flag as the queue flush does.
    scriptStatus([](size_t) { return false; },
                 [](size_t n) {
                     // Read 76 lies inside the second frame. That frame still goes out whole,
                     // because the move state is looked at between ticks and not between bytes.
                     if (n == kReadsPerFrame + 20) {
                         intpState.intpKind = MoveKind::None;
                         intpState.intpActive = 0;
                     }
                 });
    EXPECT_EQ(i6546_INTP_STOP(), 0);
    EXPECT_EQ(bursts(sim.trace()), firstOf(kShortLine, 2));
    EXPECT_EQ(intpState.intpPhase, Phase::SetUp);
}

TEST_F(IntpDriver, a_cleared_active_flag_alone_ends_the_move_at_its_next_tick) {
    startShortLine();
    // The kind still says Line here, so the flag alone must be enough to stop the sending and
    // clear the kind.
    intpState.intpActive = 0;
    EXPECT_EQ(i6546_INTP_STOP(), 0);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(intpState.intpKind, MoveKind::None);
}

TEST_F(IntpDriver, a_new_start_replaces_the_running_move) {
    startShortLine();
    scriptStatus([](size_t n) { return n == kReadsPerFrame + 1; });
    EXPECT_EQ(i6546_INTP_STOP(), 1);
    i6546_INTP_CIRCLE02(0, 100, 0, 1, 100, 0);
    EXPECT_EQ(bursts(sim.trace()).size(), 2u);  // the start itself sent nothing
    const std::vector<Burst> all = runToEnd();
    ASSERT_EQ(all.size(), 2u + 50u);
    // The trace was not cleared, so the line's two bursts come first and are skipped.
    const std::vector<Burst> circle(all.begin() + 2, all.end());
    // The centre lies at +X, so direction 1, counter-clockwise, leaves the start towards -Y. The
    // first tick yields no pulse yet, but its (0, 0) burst is sent and counted.
    EXPECT_EQ(firstOf(circle, 3), (std::vector<Burst>{{0, 0}, {0, -2}, {0, -3}}));
    EXPECT_EQ(sum(circle), (Burst{0, 0}));
}

// The pulses a cut-off move had sent do not carry into the next one: a move
// started over runs exactly as it does from a fresh start.
TEST_F(IntpDriver, a_move_started_again_over_a_cut_off_one_runs_as_from_fresh) {
    const struct {
        const char *what;
        std::function<void()> start;
    } cases[] = {
        {"circle", [] { i6546_INTP_CIRCLE02(0, 100, 0, 1, 10, 1); }},
        {"arc", [] { i6546_INTP_ARC02(0, 2000, 0, 1500, 0, 50, 1); }},
        {"line", [] { i6546_INTP_LINE02(0, 700, 300, 20, 1); }},
    };
    for (const auto &c : cases) {
        clearTrace();
        c.start();
        const std::vector<Burst> fresh = runToEnd();
        c.start();
        // The sixth frame waits, so the move is cut off with six bursts sent and its running
        // totals no longer zero. A start that failed to reset them would give bursts different
        // from the fresh run.
        scriptStatus([](size_t n) { return n == 5 * kReadsPerFrame + 1; });
        EXPECT_EQ(i6546_INTP_STOP(), 1) << c.what;
        card->script(kivo::motion::Reg::Status1, [] { return kReady; });
        clearTrace();
        c.start();
        EXPECT_EQ(runToEnd(), fresh) << c.what;
    }
}

TEST_F(IntpDriver, get_card_advances_the_move_only_for_a_registered_card) {
    unregister(5);
    startShortLine();
    i6546_GET_CARD(5);
    i6546_GET_CARD(20);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(intpState.intpKind, MoveKind::Line);
    ASSERT_EQ(i6546_REGISTRATION(3, 1), 1);
    startShortLine();  // registration cancelled the move
    clearTrace();
    // The move was started for card 0; the number passed here only decides whether an advance
    // takes place.
    i6546_GET_CARD(3);  // any registered card advances the pending move
    EXPECT_EQ(bursts(sim.trace()), kShortLine);
    EXPECT_EQ(intpState.intpKind, MoveKind::None);
}

TEST_F(IntpDriver, registration_cancels_the_move_and_a_card_that_lost_it_ends_the_move) {
    startShortLine();
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    EXPECT_EQ(i6546_INTP_STOP(), 0);

    startShortLine();
    card->set(kivo::motion::Reg::Identification, 13);  // another module now answers
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 0);
    // Registration reads the card's identification, so its port steps are dropped before checking
    // that the advance makes none.
    clearTrace();
    EXPECT_EQ(i6546_INTP_STOP(), 0);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(IntpDriver, a_core_called_directly_follows_the_contract) {
    // A direct caller chooses the phase itself: SetUp makes the first call prepare the move and
    // return 1, and the next call sends the bursts.
    intpState.intpPhase = Phase::SetUp;
    EXPECT_EQ(i6546_LINE_CORE(0, 7, 3, 2, 1), 1);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(intpState.move.moveTotal, 7u);
    EXPECT_EQ(i6546_LINE_CORE(0, 7, 3, 2, 1), 0);
    EXPECT_EQ(bursts(sim.trace()), kShortLine);
    EXPECT_EQ(intpState.intpPhase, Phase::SetUp);

    clearTrace();
    // A phase that is neither SetUp nor Run makes all three cores return 0 without touching the
    // port.
    intpState.intpPhase = 3;
    EXPECT_EQ(i6546_LINE_CORE(0, 7, 3, 2, 1), 0);
    EXPECT_EQ(i6546_CIRCLE_CORE(0, 100, 0, 0, 10, 1), 0);
    EXPECT_EQ(i6546_ARC_CORE(0, 100, 0, 100, 0, 10, 1), 0);
    EXPECT_TRUE(portTrace(sim).empty());
}

// A core called directly while a move runs skips set-up, so its speed argument
// is checked there too: speed 0 ends the move with nothing sent, in either
// speed mode, where ticks of 0 pulses would never finish it. The card waits on
// the first read, so a call that did run a tick would return after it.
TEST_F(IntpDriver, a_core_called_directly_at_speed_0_during_a_move_ends_it_and_sends_nothing) {
    const struct {
        const char *what;
        std::function<void()> start;
        std::function<int(uint8_t constSpeed)> core;
    } cases[] = {
        {"line", [] { i6546_INTP_LINE02(0, -488, 1251, 100, 1); },
         [](uint8_t constSpeed) { return i6546_LINE_CORE(0, -488, 1251, 0, constSpeed); }},
        {"circle", [] { i6546_INTP_CIRCLE02(0, 100, 0, 0, 10, 1); },
         [](uint8_t constSpeed) { return i6546_CIRCLE_CORE(0, 100, 0, 0, 0, constSpeed); }},
        {"arc", [] { i6546_INTP_ARC02(0, 2000, 0, 1500, 0, 50, 1); },
         [](uint8_t constSpeed) { return i6546_ARC_CORE(0, 2000, 0, 1500, 0, 0, constSpeed); }},
    };
    for (const auto &c : cases) {
        for (uint8_t constSpeed : {1, 0}) {
            c.start();
            ASSERT_EQ(intpState.intpPhase, Phase::Run) << c.what;
            scriptStatus([](size_t n) { return n == 1; });
            clearTrace();
            EXPECT_EQ(c.core(constSpeed), 0) << c.what << ", constant speed " << int{constSpeed};
            EXPECT_TRUE(portTrace(sim).empty()) << c.what << ", constant speed " << int{constSpeed};
            EXPECT_EQ(intpState.intpPhase, Phase::SetUp) << c.what;
            EXPECT_EQ(intpState.move.runState, kivo::motion::RunState::Finished) << c.what;
        }
    }
}

}  // namespace
