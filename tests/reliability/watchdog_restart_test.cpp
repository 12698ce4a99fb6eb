// A watchdog that expires in the middle of an interpolated move restarts the
// simulated controller: the motion card comes back at power-on (queue and
// receiver empty, axes standing where they were). The library goes on with
// the move it holds and ends it; no call hangs, the frame cut off by the
// restart is the only one the card drops, and once the application registers
// the card again its moves land where they should.
#include <cstdint>

#include <gtest/gtest.h>

#include "board_services.h"
#include "kivo_board.h"
#include "motion_fixture.h"

namespace {

using kivo::sim::MotionCard6546;

class WatchdogRestart : public kivo::test::ModelCardTest,
                        public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        sim.installBoard<kivo::sim::BoardServices>();
        ModelCardTest::SetUp();
        sim.trace().setCapacity(16);
    }
    void settle() {
        for (int i = 0; i < 2000 && (model->queued() > 0 || model->moving(MotionCard6546::X) ||
                                     model->moving(MotionCard6546::Y));
             ++i)
            advanceMs(1);
    }
};

TEST_P(WatchdogRestart, in_the_middle_of_a_move_ends_the_move_and_loses_only_the_frame_under_way) {
    const uint32_t timeoutMs = GetParam();
    ASSERT_NE(EnableWDT(timeoutMs), 0);
    i6546_INTP_CIRCLE02(0, 3000, 0, 1, 100, 0);  // 18849 pulses: about 200 ticks
    int calls = 0;
    while (i6546_INTP_STOP() == 1 && calls < 100000) {
        ++calls;
        advanceMs(1);
    }
    EXPECT_LT(calls, 100000) << "the move never ended";
    EXPECT_EQ(sim.restarts(), 1u);
    EXPECT_EQ(WatchDogSWEven(), 1u);
    settle();
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    const kivo::sim::MotionFrameStats &stats = model->frameStats();
    EXPECT_LE(stats.bad, 2u) << "a frame cut off by the restart shows as one broken block or two";
    EXPECT_EQ(stats.repeated, 0u);
    EXPECT_EQ(stats.overflowed, 0u);
    for (const kivo::sim::FrameRecord &r : model->frameRecords())
        EXPECT_LT(r.timeUs - model->frameRecords().front().timeUs, 10000u) << "a bad frame long after the restart";

    // The application comes back up: registers the card again and moves on.
    ASSERT_EQ(DisableWDT(), 1);
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    const int64_t x0 = x(), y0 = y();
    i6546_INTP_LINE02(0, 1200, -500, 100, 0);
    while (i6546_INTP_STOP() == 1) advanceMs(1);
    settle();
    EXPECT_EQ(x() - x0, 1200);
    EXPECT_EQ(y() - y0, -500);
}

// The restart comes before the first burst, early in the move, late in it.
INSTANTIATE_TEST_SUITE_P(Timeouts, WatchdogRestart, ::testing::Values(1u, 7u, 40u, 95u, 160u),
                         [](const auto &info) { return std::to_string(info.param) + "_ms"; });

}  // namespace
