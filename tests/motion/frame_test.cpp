// The byte handshake and the checked command frame.
#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using namespace kivo::test;
using kivo::motion::motionState;
using kivo::motion::send_command_frame;

// Sends commands through send_command_frame and send_command_byte and compares the recorded port
// steps with hand-built sequences. Port 2 serves both ways: status is read from it and command
// bytes are written to it. motionState.frameSeq and motionState.frameBusy outlive a call, so the
// tests that depend on one set it first.
class CommandFrame : public ScriptedCardTest {};

TEST_F(CommandFrame, carries_the_check_byte_and_its_complement_in_the_copy) {
    motionState.frameSeq = 0;
    send_command_frame(0, 0x31, 1, 0, 0, 0, 0, 0, 0, 0);
    const std::vector<uint8_t> bytes = commandBytes(sim.trace());
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(bytes[12], 0x30);
    // The second copy starts at byte 14, so its check byte is 12 + 14 = 26, and 0x30 inverted is
    // 0xCF.
    EXPECT_EQ(bytes[26], 0xCF);
    EXPECT_EQ(commandFrames(sim.trace()), (std::vector<Frame>{frame(0x31, {1}, 1)}));
}

TEST_F(CommandFrame, sequence_numbers_run_from_1_to_80_and_start_again) {
    motionState.frameSeq = 0;
    // frameSeq holds the last number used: from 0, the 80th frame carries 80 and the 81st wraps to
    // 1, never to 0.
    for (int i = 0; i < 81; ++i) send_command_frame(0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0);
    const std::vector<Frame> frames = commandFrames(sim.trace());
    ASSERT_EQ(frames.size(), 81u);
    EXPECT_EQ(frames[0].sequence, 1);
    EXPECT_EQ(frames[79].sequence, 80);
    EXPECT_EQ(frames[80].sequence, 1);
}

TEST_F(CommandFrame, a_byte_waits_for_the_ready_bit_and_then_for_a_further_read_showing_it) {
    motionState.frameBusy = 0;
    // The first two values satisfy the first wait, the last three the second. Having met a busy
    // read, the byte also sleeps 5 ms before its write.
    card->queue(2, {0x00, kReady, 0x00, 0x00, kReady});
    kivo::motion::send_command_byte(0, 0x5A);
    EXPECT_EQ(portTrace(sim), (Steps{R(2, 0x00), R(2, kReady), R(2, 0x00), R(2, 0x00),
                                     R(2, kReady), Sleep(5), W(2, 0x5A)}));
    EXPECT_EQ(motionState.frameBusy, 1);
}

TEST_F(CommandFrame, once_a_byte_waited_every_later_byte_of_the_frame_sleeps_and_the_next_frame_does_not) {
    // Not ready once, when byte 2 is due.
    bool waited = false;
    card->script(2, [&] {
        // The count stays at 2 until byte 2 is written, so without the waited flag the port would
        // stay busy and the send would never finish.
        if (card->writesTo(2).size() == 2 && !waited) {
            waited = true;
            return uint8_t{0};
        }
        return kReady;
    });
    motionState.frameSeq = 9;
    send_command_frame(0, 0x31, 1, 0, 0, 0, 0, 0, 0, 0);
    send_command_frame(0, 0x31, 1, 0, 0, 0, 0, 0, 0, 0);

    const std::vector<uint8_t> first = wireBytes(0x31, {1}, 10);
    const std::vector<uint8_t> second = wireBytes(0x31, {1}, 11);
    Steps expected = handshaken({first[0], first[1]});
    expected = expected + Steps{R(2, 0), R(2, kReady), R(2, kReady), Sleep(5), W(2, first[2])};
    for (size_t i = 3; i < first.size(); ++i)
        expected = expected + Steps{R(2, kReady), R(2, kReady), Sleep(5), W(2, first[i])};
    expected = expected + handshaken(second);
    EXPECT_EQ(portTrace(sim), expected);
}

TEST_F(CommandFrame, an_unregistered_card_gets_no_byte_and_uses_no_sequence_number) {
    unregister(7);
    motionState.frameSeq = 5;
    send_command_frame(7, 0x32, 0, 0, 0, 0, 0, 0, 0, 0);
    // Card 20 is refused although nothing here unregistered it.
    send_command_frame(20, 0x32, 0, 0, 0, 0, 0, 0, 0, 0);
    kivo::motion::send_command_byte(7, 0x55);
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(motionState.frameSeq, 5);
}

}  // namespace
