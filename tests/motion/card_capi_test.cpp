// The simulator's C API for the motion card, used as an application's test would.
#include <vector>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "kivo_motion.h"
#include "capi_fixture.h"
#include "kivosim.h"

namespace {

using MotionCapi = kivo::test::CApiSimTest;

// Card number 0 is registered for slot 1. The move commands number the axes from 1: the state read
// back shows axis 1 as X and axis 2 as Y.
TEST_F(MotionCapi, shows_the_positions_the_path_and_the_frame_counts) {
    ASSERT_EQ(kivosim_insert_motion_card(sim, 0), 1);
    EXPECT_STREQ(kivosim_module_name(sim), "6546");
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    i6546_LSP_PULSE_MOVE(0, 1, -1000);
    i6546_HSP_PULSE_MOVE(0, 2, 2000);
    // Each wait covers one axis, so both must return before the end positions and the empty queue
    // can be checked.
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);

    KivoSimMotionState state;
    ASSERT_EQ(kivosim_motion_state(sim, &state), 1);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, 2000);
    EXPECT_EQ(state.moving_x, 0);
    EXPECT_EQ(state.queued, 0u);

    const size_t n = kivosim_motion_path_size(sim);
    // A path with fewer points ends the test here, since points[n - 1] below needs at least one.
    ASSERT_GE(n, 2u);
    // Five spare elements make the request larger than the path: the call then returns n, not the
    // capacity. Starting at n it copies nothing, at n - 1 just the last point.
    std::vector<KivoSimMotionPoint> points(n + 5);
    EXPECT_EQ(kivosim_motion_path(sim, 0, points.data(), points.size()), n);
    EXPECT_EQ(points[n - 1].x, -1000);
    EXPECT_EQ(points[n - 1].y, 2000);
    EXPECT_EQ(kivosim_motion_path(sim, n, points.data(), 1), 0u);
    EXPECT_EQ(kivosim_motion_path(sim, n - 1, points.data(), 1), 1u);

    KivoSimMotionFrames frames;
    ASSERT_EQ(kivosim_motion_frames(sim, &frames), 1);
    // One frame for each of the two moves; registering the card and waiting add none.
    EXPECT_EQ(frames.good, 2u);
    EXPECT_EQ(frames.bad, 0u);
    EXPECT_EQ(frames.repeated, 0u);
    EXPECT_EQ(kivosim_motion_frame_record_count(sim), 0u);

    kivosim_motion_clear_path(sim);
    EXPECT_EQ(kivosim_motion_path_size(sim), 0u);
}

TEST_F(MotionCapi, inputs_stop_a_search_and_a_stall_makes_the_handshake_sleep) {
    ASSERT_EQ(kivosim_insert_motion_card(sim, 8), 1);
    ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    EXPECT_EQ(kivosim_motion_set_inputs(sim, KIVOSIM_AXIS_Y, KIVOSIM_MOTION_ORIGIN), 1);
    // The simulator refuses axis 2 here although the move commands take 2 for Y, so the two
    // numberings must not be mixed.
    EXPECT_EQ(kivosim_motion_set_inputs(sim, 2, 0), 0);
    EXPECT_EQ(kivosim_motion_set_inputs(sim, KIVOSIM_AXIS_X, 0x08), 0);
    EXPECT_EQ(i6546_LIMIT_Y(0) & 0x07, KIVOSIM_MOTION_ORIGIN);
    ASSERT_EQ(kivosim_motion_stall_us(sim, 50000), 1);
    const uint64_t before = kivosim_now_us(sim);
    i6546_LSP_ORG(0, 0, 2);
    // At least 50000 + 27 * 5000 = 185000 us of simulated time: the stall, then 27 sleeps of 5000
    // us, one fewer than the 28 bytes of a frame sent twice.
    EXPECT_GE(kivosim_now_us(sim) - before, 50000u + 27 * 5000u);
    i6546_WAIT_Y(0);
    KivoSimMotionState state;
    ASSERT_EQ(kivosim_motion_state(sim, &state), 1);
    EXPECT_EQ(state.y, 0);  // the origin showed already: the search ends at once
    EXPECT_EQ(kivosim_motion_set_byte_interval_us(sim, 40), 1);
}

TEST_F(MotionCapi, refuses_without_a_motion_card_in_the_slot) {
    KivoSimMotionState state;
    KivoSimMotionFrames frames;
    KivoSimFrameRecord record;
    EXPECT_EQ(kivosim_motion_state(sim, &state), 0);
    EXPECT_EQ(kivosim_motion_frames(sim, &frames), 0);
    EXPECT_EQ(kivosim_motion_frame_record(sim, 0, &record), 0);
    EXPECT_EQ(kivosim_motion_set_inputs(sim, KIVOSIM_AXIS_X, 0), 0);
    EXPECT_EQ(kivosim_motion_stall_us(sim, 1), 0);
    // With another module in the slot the calls must fail on its type, not just on an empty slot.
    // The path size has no error value: it reads 0, as for an empty path.
    ASSERT_EQ(kivosim_insert_plain(sim, 14), 1);
    EXPECT_EQ(kivosim_motion_path_size(sim), 0u);
    EXPECT_EQ(kivosim_motion_set_byte_interval_us(sim, 1), 0);
    EXPECT_EQ(kivosim_motion_state(nullptr, &state), 0);
    EXPECT_EQ(kivosim_insert_motion_card(nullptr, 0), 0);
    EXPECT_EQ(kivosim_insert_motion_card(sim, 5000), 0);
}

TEST_F(MotionCapi, records_bad_frames_with_their_fault) {
    ASSERT_EQ(kivosim_insert_motion_card(sim, 0), 1);
    const uint32_t base = 0xBCA00000u;
    // Two groups of 14 bytes that differ in the thirteenth byte alone. Together they count as one
    // frame, hence a single record below.
    const uint8_t bad[28] = {0x00, 0x55, 0xAA, 0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0x31, 5,
                             0x00, 0x55, 0xAA, 0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0xCF, 5};
    // Written straight to the port without registering a card, so the driver has no part in
    // building the frame.
    for (uint8_t b : bad) IoWriteByte(base + 2, b);
    ASSERT_EQ(kivosim_motion_frame_record_count(sim), 1u);
    KivoSimFrameRecord record;
    ASSERT_EQ(kivosim_motion_frame_record(sim, 0, &record), 1);
    EXPECT_EQ(record.fault, KIVOSIM_FRAME_CHECK_BYTE);
    EXPECT_EQ(record.command, 0x31);
    EXPECT_EQ(record.sequence, 5);
}

}  // namespace
