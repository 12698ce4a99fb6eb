// A stop from a second thread: one thread drives a long circle with
// i6546_INTP_STOP, another calls i6546_STOP_ALL at a chosen request of the
// driving thread. The move ends at its next tick, the card receives every frame
// whole, and the simulator, called from both threads, stays consistent.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "motion/motion_state.h"
#include "motion_fixture.h"
#include "thread_moment.h"

namespace {

using kivo::motion::intpState;
using kivo::motion::motionState;
using kivo::sim::MotionCard6546;

class StopFromThread : public kivo::test::ModelCardTest,
                       public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ModelCardTest::SetUp();
        sim.trace().setEnabled(false);
    }
};

// The stop lands at a different request of a different frame in each case.
TEST_P(StopFromThread, ends_the_move_at_its_next_tick_and_every_frame_arrives_good) {
    const uint64_t requests = 1500 + 97 * static_cast<uint64_t>(GetParam());
    i6546_INTP_CIRCLE02(0, 20000, 0, 0, 100, 0);  // 125663 pulses: over a thousand ticks
    const uint32_t epoch = motionState.stopEpoch.load();
    int result = -1;
    int callsAfterStop = 0;
    std::atomic<bool> stopped{false};
    const bool landed = kivo::test::interruptFromAnotherThread(
        sim, sim.nowUs() + requests * sim.requestCost() + 1,
        [&] {
            int r = 1;
            while (r == 1) {
                if (stopped) ++callsAfterStop;
                r = i6546_INTP_STOP();
            }
            result = r;
        },
        [&] { i6546_STOP_ALL(0); },
        [&] {
            // The stop has begun once it moved the epoch on.
            if (motionState.stopEpoch.load() == epoch) return false;
            stopped = true;
            return true;
        });
    ASSERT_TRUE(landed) << "the move ended before the stop";

    EXPECT_EQ(result, 0);
    EXPECT_EQ(intpState.intpKind, kivo::motion::MoveKind::None);
    EXPECT_EQ(intpState.intpActive.load(), 0);
    // The advance under way when the stop came ended; no further one began.
    EXPECT_EQ(callsAfterStop, 0);
    advanceMs(2);  // the card takes the stop at the end of its tick
    for (int i = 0; i < 100 && (model->moving(MotionCard6546::X) || model->moving(MotionCard6546::Y)); ++i)
        advanceMs(1);
    EXPECT_FALSE(model->moving(MotionCard6546::X));
    EXPECT_FALSE(model->moving(MotionCard6546::Y));
    EXPECT_EQ(model->queued(), 0u);
    kivo::test::expectNoFrameDropped(*model);
    // The card's last command was the stop: the path stands still after it.
    const size_t points = model->path().size();
    advanceMs(50);
    EXPECT_EQ(model->path().size(), points);
}

INSTANTIATE_TEST_SUITE_P(Moments, StopFromThread, ::testing::Range(0, 12));

// A platform layer may itself call a stop while the library writes a frame
// byte (here the simulator's scheduled action, inside that write's request):
// the stop goes through on the same thread instead of waiting for itself.
TEST_F(StopFromThread, a_stop_made_inside_a_frame_write_on_the_same_thread_does_not_wait_for_itself) {
    i6546_INTP_CIRCLE02(0, 20000, 0, 0, 100, 0);
    bool stopped = false;
    sim.at(sim.nowUs() + 50 * sim.requestCost() + 1, [&](kivo::sim::Controller &) {
        i6546_STOP_ALL(0);
        stopped = true;
    });
    int calls = 0;
    while (i6546_INTP_STOP() == 1 && calls < 1000) ++calls;
    EXPECT_TRUE(stopped);
    EXPECT_LT(calls, 1000);
    EXPECT_EQ(intpState.intpKind, kivo::motion::MoveKind::None);
}

}  // namespace

namespace {

// Many applications start their emergency-stop thread before they register the
// card. Stops made before registration find no card and send nothing; once
// registration has published the card, the next stop reaches it. Under the
// thread sanitizer this shows that the two threads share nothing unsynchronised.
class StopThreadBeforeRegistration : public kivo::test::SimTest {
protected:
    uint64_t framesTaken() {
        std::lock_guard<std::recursive_mutex> lock(sim.mutex());
        return model->frameStats().good;
    }
    kivo::sim::MotionCard6546 *model = &sim.insert<kivo::sim::MotionCard6546>();
};

TEST_F(StopThreadBeforeRegistration, stops_reach_the_card_once_it_is_registered_and_none_before) {
    sim.trace().setEnabled(false);
    kivo::test::unregister(0);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> stops{0};
    std::thread stopper([&] {
        while (!done) {
            i6546_STOP_ALL(0);
            ++stops;
        }
    });
    while (stops < 100) std::this_thread::yield();
    EXPECT_EQ(framesTaken(), 0u);  // an unregistered card is not touched
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    while (framesTaken() < 3) std::this_thread::yield();
    done = true;
    stopper.join();
    kivo::test::expectNoFrameDropped(*model);
    EXPECT_EQ(intpState.intpActive.load(), 0);
}

}  // namespace
