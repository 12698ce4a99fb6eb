// The simulated card's side of the wire: frame checks, repeats, the queue
// with its ready and busy bits, the queue clear, a slow or stalled card.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "motion_fixture.h"

namespace {

using namespace kivo::test;
using kivo::sim::FrameFault;
using kivo::sim::MotionCard6546;

// Writes bytes straight to the ports without the library, so a test can send frames that are
// damaged, cut short or repeated. The queue holds only three commands, which lets a test fill it
// by hand.
class CardReceiver : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        model = &sim.insert<MotionCard6546>(kivo::sim::MotionCardOptions{3});
    }
    static void send(const std::vector<uint8_t> &bytes) {
        // No look at the ready bit before a byte, unlike the library's handshake. Tests of pacing
        // and overflow depend on that.
        for (uint8_t b : bytes) IoWriteByte(kBase + 2, b);
    }
    // Port 2 has two roles: a write hands the card a frame byte, a read gives its status with the
    // ready and busy bits.
    static uint8_t status1() { return static_cast<uint8_t>(IoReadByte(kBase + 2)); }
    const kivo::sim::MotionFrameStats &stats() const { return model->frameStats(); }

    // The simulator owns the card. A test that inserts another one must also replace this pointer,
    // or it would look at the old card.
    MotionCard6546 *model = nullptr;
};

TEST_F(CardReceiver, shows_identification_byte_14) { EXPECT_EQ(IoReadByte(kBase), 14); }

TEST_F(CardReceiver, counts_and_records_each_kind_of_bad_frame_and_still_finds_the_next_good_one) {
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        FrameFault fault;
    };
    // A frame is two blocks of 14 bytes: 0x00, 0x55, 0xAA, command, eight parameters, check byte,
    // sequence number. So byte 12 is the check byte, 15 lies in the second header, 18 is the
    // second copy of the first parameter, 26 the complemented check byte and 27 the second
    // sequence number.
    const std::vector<Case> cases = {
        {"check byte", [](auto &b) { b[12] ^= 0x01; }, FrameFault::CheckByte},
        {"complement", [](auto &b) { b[26] = b[12]; }, FrameFault::Complement},
        {"copies differ", [](auto &b) { b[18] ^= 0x04; }, FrameFault::CopiesDiffer},
        {"sequence numbers", [](auto &b) { b[27] = 9; }, FrameFault::SequenceMismatch},
        {"second header", [](auto &b) { b[15] = 0x56; }, FrameFault::BrokenBlock},
    };
    uint8_t sequence = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new card has no last sequence number and empty counters, so a number used in the round
        // before is not taken for a repeat.
        model = &sim.insert<MotionCard6546>();
        std::vector<uint8_t> bytes = wireBytes(0x31, {1}, sequence);
        c.spoil(bytes);
        send(bytes);
        // The good frame follows directly, without a flush between, so the card has to find its
        // start again unaided.
        send(wireBytes(0x31, {2}, ++sequence));
        EXPECT_EQ(stats().bad, 1u);
        EXPECT_EQ(stats().good, 1u);
        ASSERT_EQ(model->frameRecords().size(), 1u);
        EXPECT_EQ(model->frameRecords()[0].fault, c.fault);
        // Only the good frame reached the queue.
        EXPECT_EQ(model->queued(), 1u);
    }
}

TEST_F(CardReceiver, drops_a_frame_that_repeats_the_last_sequence_number) {
    send(wireBytes(0x00, {}, 7));
    // Another command under the same number is dropped too: the number alone decides, not the
    // content.
    send(wireBytes(0x32, {}, 7));
    send(wireBytes(0x00, {}, 8));
    EXPECT_EQ(stats().good, 2u);
    // A repeat is counted on its own and is not a bad frame, as its bytes are in order.
    EXPECT_EQ(stats().repeated, 1u);
    EXPECT_EQ(stats().bad, 0u);
    ASSERT_EQ(model->frameRecords().size(), 1u);
    EXPECT_EQ(model->frameRecords()[0].fault, FrameFault::Repeated);
    EXPECT_EQ(model->frameRecords()[0].command, 0x32);
}

TEST_F(CardReceiver, a_corrupted_frame_is_reported_once_and_the_frame_after_it_is_taken) {
    std::vector<uint8_t> bytes = wireBytes(0x04, {1, 0, 0, 0, 5}, 1);
    // Byte 8 is the fifth parameter in the first block only. The two copies now differ as well,
    // but the card gives one fault for the frame, that of the check byte.
    bytes[8] ^= 0x40;
    send(bytes);
    send(wireBytes(0x04, {1, 0, 0, 0, 6}, 2));
    EXPECT_EQ(stats().bad, 1u);
    EXPECT_EQ(stats().good, 1u);
    ASSERT_EQ(model->frameRecords().size(), 1u);
    EXPECT_EQ(model->frameRecords()[0].fault, FrameFault::CheckByte);
    EXPECT_EQ(model->frameRecords()[0].sequence, 1);
}

TEST_F(CardReceiver, passes_over_bytes_between_frames_and_counts_a_cut_off_frame_once) {
    std::vector<uint8_t> bytes(15, 0x00);  // the zeros of a flush
    // 0x55 and 0xAA without the 0x00 in front are not a header, so these bytes start no frame and
    // count as no fault.
    bytes.insert(bytes.end(), {0x77, 0x55, 0xAA, 0x12});
    send(bytes);
    const std::vector<uint8_t> cut = wireBytes(0x04, {1, 0, 0, 0, 9}, 1);
    // The frame breaks off among its parameters, so the header of the next frame arrives where the
    // rest of this one is expected. The card must still take that next frame whole.
    send(std::vector<uint8_t>(cut.begin(), cut.begin() + 10));
    send(wireBytes(0x05, {2, 0, 0, 1, 0}, 2));
    EXPECT_EQ(stats().good, 1u);
    EXPECT_EQ(stats().bad, 1u);
    ASSERT_EQ(model->frameRecords().size(), 1u);
    EXPECT_EQ(model->frameRecords()[0].fault, FrameFault::BrokenBlock);
}

TEST_F(CardReceiver, a_full_queue_lowers_the_ready_bit_and_a_further_frame_is_lost) {
    // No time passes for a request, so no tick end can empty the queue while it is being filled.
    sim.setRequestCost(0);  // everything within one tick
    EXPECT_EQ(status1(), kReady);
    for (uint8_t s = 1; s <= 3; ++s) send(wireBytes(0x00, {}, s));
    EXPECT_EQ(status1(), kBusy);  // not ready, busy
    send(wireBytes(0x00, {}, 4));
    EXPECT_EQ(stats().overflowed, 1u);
    // Both blocks of the fourth frame, 2 * 14 bytes, came while the ready bit was down.
    EXPECT_EQ(stats().unpacedBytes, 28u);
    EXPECT_EQ(model->frameRecords().back().fault, FrameFault::QueueFull);
    sim.advance(1000);  // the tick end takes the settings and stops at once
    EXPECT_EQ(status1(), kReady);
    EXPECT_EQ(model->queued(), 0u);
}

TEST_F(CardReceiver, two_zero_writes_in_a_row_to_port_4_clear_the_queue_and_a_partial_frame) {
    sim.setRequestCost(0);
    send(wireBytes(0x00, {}, 1));
    IoWriteByte(kBase + 4, 0);
    IoWriteByte(kBase + 4, 1);
    IoWriteByte(kBase + 4, 0);
    EXPECT_EQ(model->queued(), 1u);  // not two zeros in a row
    const std::vector<uint8_t> next = wireBytes(0x00, {}, 2);
    // 20 of 28 bytes: the whole first block and part of the second, which the clear has to forget
    // along with the queue.
    send(std::vector<uint8_t>(next.begin(), next.begin() + 20));
    IoWriteByte(kBase + 4, 0);
    IoWriteByte(kBase + 4, 0);
    EXPECT_EQ(model->queued(), 0u);
    // The remaining eight bytes complete nothing, so the count of good frames stays at the one
    // from the start.
    send(std::vector<uint8_t>(next.begin() + 20, next.end()));
    EXPECT_EQ(stats().good, 1u);
    EXPECT_EQ(model->queued(), 0u);
    send(wireBytes(0x00, {}, 3));
    EXPECT_EQ(model->queued(), 1u);
}

TEST_F(CardReceiver, a_slow_card_is_ready_only_some_time_after_each_byte) {
    model->setByteIntervalUs(50);
    IoWriteByte(kBase + 2, 0x00);  // each request costs 10 us
    EXPECT_EQ(status1() & kReady, 0);
    // With the status reads of 10 us on either side, 50 us have gone by since the byte.
    sim.advance(30);
    EXPECT_EQ(status1() & kReady, kReady);
    IoWriteByte(kBase + 2, 0x00);
    IoWriteByte(kBase + 2, 0x00);
    // The first of the two bytes found the card ready; the second came 10 us later, within the
    // interval.
    EXPECT_EQ(stats().unpacedBytes, 1u);
}

TEST_F(CardReceiver, a_stalled_card_is_not_ready_for_the_time_given) {
    model->stallFor(2000);
    EXPECT_EQ(status1() & kReady, 0);
    // The status reads use up the rest of the 2000 us.
    sim.advance(1990);
    EXPECT_EQ(status1() & kReady, kReady);
}

TEST_F(CardReceiver, rejects_commands_whose_parameters_the_card_cannot_carry_out) {
    // The fixture's queue of three could not hold these five frames, and an overflow would hide
    // the rejections.
    model = &sim.insert<MotionCard6546>();
    send(wireBytes(0x08, {0x01, 0x00, 0x00}, 1));        // constant speed 0
    send(wireBytes(0x08, {0x01, 0x08, 0x00}, 2));        // constant speed 2048
    send(wireBytes(0x10, {0x08, 0x00, 0x00, 0x01}, 3));  // burst with bit 11 set
    send(wireBytes(0x20, {10, 1, 0, 10, 0, 10}, 4));     // lowSpeed not below highSpeed
    send(wireBytes(0x7E, {}, 5));                        // no such command
    sim.advance(10000);
    // The frames count as good and as rejected: the first counter judges the form of a frame, the
    // second whether its command can be carried out.
    EXPECT_EQ(stats().good, 5u);
    EXPECT_EQ(stats().rejected, 5u);
    EXPECT_EQ(model->position(MotionCard6546::X), 0);
    EXPECT_EQ(model->position(MotionCard6546::Y), 0);
    // The refused variables changed nothing, not even in part: the high speed is still the
    // power-on value.
    EXPECT_EQ(model->variables().highSpeed, 100u);
}

}  // namespace
