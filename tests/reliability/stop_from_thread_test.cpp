// A stop from a second thread: one thread drives a long circle with
// i6546_INTP_STOP, another calls i6546_STOP_ALL at a chosen request of the
// driving thread. The move ends at its next tick, the card receives every frame
// whole, and the simulator, called from both threads, stays consistent.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kivo_platform.h"
#include "kivo_protocol.h"
#include "motion/motion_state.h"
#include "motion/registers.h"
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
        std::lock_guard<kivo::sim::SimMutex> lock(sim.mutex());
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

namespace {

// A platform that may take long over a request (a slow bus, a debugger, a
// remote controller): one status read of the card, chosen by the test, does not
// return until a stop from another thread has begun writing to the card (its
// queue clear), or until the test gives up waiting for that stop. Every request
// then goes on to the simulator.
class StallingStatusRead {
public:
    StallingStatusRead(const KivoPlatform &inner, uint32_t base) : inner_(inner), base_(base) {
        active_ = this;
        KivoPlatform table = inner;
        table.ioControl = &ioControl;
        KivoSetPlatform(&table);
    }
    ~StallingStatusRead() {
        KivoSetPlatform(&inner_);
        active_ = nullptr;
    }
    StallingStatusRead(const StallingStatusRead &) = delete;
    StallingStatusRead &operator=(const StallingStatusRead &) = delete;

    void stallRead(int n) { readsToStall_ = n; }  // the n-th status read from now

    std::atomic<bool> stalled{false};   // the chosen read has begun
    std::atomic<bool> stopWrote{false};
    std::atomic<bool> givenUp{false};   // the test stopped waiting for the stop

private:
    static int ioControl(void *context, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
        StallingStatusRead &self = *active_;
        if (inSize == sizeof(PlatformRequest)) {
            const auto &request = *static_cast<const PlatformRequest *>(in);
            if (request.command == KIVO_CMD_IO_WRITE_BYTE &&
                request.longValue == self.base_ + kivo::motion::Reg::QueueClear)
                self.stopWrote = true;
            if (request.command == KIVO_CMD_IO_READ_BYTE &&
                request.longValue == self.base_ + kivo::motion::Reg::Status1 &&
                self.readsToStall_.fetch_sub(1) == 1) {
                self.stalled = true;
                while (!self.stopWrote && !self.givenUp) std::this_thread::yield();
            }
        }
        return self.inner_.ioControl(context, code, in, inSize, out, outSize, returned);
    }

    static inline StallingStatusRead *active_ = nullptr;
    const KivoPlatform inner_;
    const uint32_t base_;
    std::atomic<int> readsToStall_{0};
};

// The writes of a trace, in order: reads and sleeps left out.
kivo::test::Steps writesOf(const kivo::test::Steps &steps) {
    kivo::test::Steps writes;
    for (const kivo::test::Step &s : steps)
        if (s.kind == kivo::test::Step::Write) writes.push_back(s);
    return writes;
}

class StopDuringStatusRead : public kivo::test::ScriptedCardTest {};

// One thread sends a burst frame; its fifth byte's second status read stalls
// until a stop from another thread writes. The stop does not wait for that
// read: it writes at once, and the frame sends no byte after it. Waiting for
// the stop is bounded, so a stop that waits on the read fails the test.
TEST_F(StopDuringStatusRead, a_stop_from_another_thread_does_not_wait_for_the_frame_threads_read) {
    using kivo::test::W;
    StallingStatusRead platform(sim.platform(), motionState.cards[0].portBase.load());
    platform.stallRead(10);  // bytes 0 to 3 are written, byte 4 has had one read
    std::atomic<bool> frameDone{false};
    std::thread frame([&] {
        i6546_INTP_PULSE(0, 5, -5);
        frameDone = true;
    });
    while (!platform.stalled && !frameDone) std::this_thread::yield();
    const bool stalled = platform.stalled;

    std::atomic<bool> stopDone{false};
    std::thread stopper([&] {
        if (stalled) i6546_STOP_ALL(0);
        stopDone = true;
    });
    // A sound stop needs no step of the stalled thread: it ends as soon as it
    // runs. Ten seconds stand for "never" here; only a stop that waits reaches them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopDone && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    const bool stopWaited = !stopDone;
    platform.givenUp = true;  // lets the stalled read go on if the stop waited for it
    stopper.join();
    frame.join();
    ASSERT_TRUE(stalled) << "the frame ended before its fifth byte";
    EXPECT_FALSE(stopWaited) << "the stop waited for the other thread's status read";

    const std::vector<uint8_t> burst = kivo::test::wireBytes(0x10, {0, 5, 0x80, 5, 0, 0, 0, 0}, 1);
    kivo::test::Steps expected;
    for (int i = 0; i < 4; ++i) expected.push_back(W(2, burst[i]));
    expected = expected + kivo::test::Steps{W(4, 0), W(4, 0)} + kivo::test::repeat(15, {W(2, 0)});
    for (uint8_t b : kivo::test::wireBytes(kivo::motion::Command::StopAll, {}, 2))
        expected.push_back(W(2, b));
    EXPECT_EQ(writesOf(kivo::test::portTrace(sim)), expected);
}

}  // namespace
