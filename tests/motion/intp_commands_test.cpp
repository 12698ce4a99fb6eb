// The burst (0x10) and the card-side line (0x11): encodings and refusals.
#include <cstdint>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "intp_test_support.h"

namespace {

using namespace kivo::test;
using kivo::motion::intpState;
using kivo::motion::motionState;
namespace MoveKind = kivo::motion::MoveKind;

// Calls the burst and card-side line commands with ordinary, limiting and oversized counts, and
// compares the frames sent and the pending move left in intpState. The two differ in their side
// effect: a burst leaves a pending move as it was, while a card-side line clears it before any
// refusal. The smallest 32-bit value is among the inputs because its magnitude does not fit in an
// int32_t.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

class IntpCommands : public IntpTest {
protected:
    // The frames that one call sent, numbered from 1.
    std::vector<Frame> framesOf(const std::function<void()> &call) {
        clearTrace();
        // Restarting the numbering lets each case expect a whole frame with sequence 1, whatever
        // ran before it.
        motionState.frameSeq = 0;
        call();
        return commandFrames(sim.trace());
    }
};

// Counts and the parameter bytes expected for them. Bytes left out of an initializer are zero, so
// a burst row lists only its four.
struct Encoded {
    int32_t dx, dy;
    std::array<uint8_t, 8> p;
};

TEST_F(IntpCommands, a_burst_carries_both_counts_as_sign_and_magnitude) {
    // Each count takes two bytes, high byte first, with the sign in the top bit: 300 is 0x012C,
    // and -5 is 0x8005 rather than the two's complement 0xFFFB. Zero carries no sign bit.
    const Encoded cases[] = {
        {-5, 300, {0x80, 0x05, 0x01, 0x2C}},
        {2047, -2047, {0x07, 0xFF, 0x87, 0xFF}},
        {0, 0, {0x00, 0x00, 0x00, 0x00}},
        {-1, 1, {0x80, 0x01, 0x00, 0x01}},
    };
    for (const Encoded &c : cases)
        EXPECT_EQ(framesOf([&] { i6546_INTP_PULSE(0, c.dx, c.dy); }),
                  (std::vector<Frame>{frame(0x10, c.p, 1)}))
            << c.dx << ", " << c.dy;
}

TEST_F(IntpCommands, a_burst_beyond_2047_on_either_axis_sends_nothing) {
    // One axis out of range drops the whole burst; the valid axis is not sent alone and nothing is
    // clamped.
    const int32_t cases[][2] = {{2048, 0}, {0, -2048}, {kMin32, 0}, {0, kMin32}, {5000, 5000}};
    for (const auto &c : cases) i6546_INTP_PULSE(0, c[0], c[1]);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(IntpCommands, a_burst_leaves_the_pending_move_alone) {
    intpState.intpKind = MoveKind::Line;
    i6546_INTP_PULSE(0, 1, 1);
    i6546_INTP_PULSE(0, 3000, 1);
    EXPECT_EQ(intpState.intpKind, MoveKind::Line);
    EXPECT_EQ(commandFrames(sim.trace()).size(), 1u);
}

TEST_F(IntpCommands, a_card_side_line_carries_32_bit_sign_and_magnitude_big_endian) {
    const Encoded cases[] = {
        {-1, 0x7FFFF, {0x80, 0x00, 0x00, 0x01, 0x00, 0x07, 0xFF, 0xFF}},
        {0x12345, 0, {0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x00, 0x00}},
        {0, -0x7FFFF, {0x00, 0x00, 0x00, 0x00, 0x80, 0x07, 0xFF, 0xFF}},
    };
    for (const Encoded &c : cases)
        EXPECT_EQ(framesOf([&] { i6546_INTP_LINE(0, c.dx, c.dy); }),
                  (std::vector<Frame>{frame(0x11, c.p, 1)}))
            << c.dx << ", " << c.dy;
}

TEST_F(IntpCommands, a_card_side_line_cancels_the_pending_move_even_when_refused) {
    // The largest magnitude accepted is 0x7FFFF, so 0x80000 is one too many. A line of no length
    // is refused too, which leaves (100, 100) as the one row that sends a frame.
    const int32_t cases[][2] = {
        {0x80000, 0}, {0, -0x80000}, {0, 0}, {kMin32, 1}, {1, kMin32}, {100, 100}};
    for (const auto &c : cases) {
        // Set again for each row, since the previous call has already cleared it.
        intpState.intpKind = MoveKind::Circle;
        const size_t sent = framesOf([&] { i6546_INTP_LINE(0, c[0], c[1]); }).size();
        EXPECT_EQ(intpState.intpKind, MoveKind::None) << c[0] << ", " << c[1];
        EXPECT_EQ(sent, c[0] == 100 ? 1u : 0u) << c[0] << ", " << c[1];
    }
}

TEST_F(IntpCommands, neither_command_reaches_a_card_that_is_not_registered) {
    unregister(1);
    unregister(19);
    for (uint8_t cardNumber : {uint8_t{1}, uint8_t{19}, uint8_t{20}, uint8_t{255}}) {
        intpState.intpKind = MoveKind::Line;
        // The burst has to come first: the line call clears intpKind, and the check that a burst
        // keeps it would then fail.
        i6546_INTP_PULSE(cardNumber, 1, 1);
        EXPECT_EQ(intpState.intpKind, MoveKind::Line);
        i6546_INTP_LINE(cardNumber, 1, 1);
        EXPECT_EQ(intpState.intpKind, MoveKind::None);
    }
    EXPECT_TRUE(portTrace(sim).empty());
}

}  // namespace
