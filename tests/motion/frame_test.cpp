// The byte handshake and the checked command frame.
#include <gtest/gtest.h>

#include "kivo_motion.h"
#include "motion_frames.h"
#include "motion/motion_state.h"
#include "sim_fixture.h"

namespace {

using namespace kivo::test;
using kivo::motion::motionState;
using kivo::motion::send_command_frame;

class CommandFrame : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = &script(14);
        card->set(2, 0x40);  // always ready
        ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
        clearTrace();
    }
    kivo::sim::ScriptedModule *card = nullptr;
};

TEST_F(CommandFrame, carries_the_check_byte_and_its_complement_in_the_copy) {
    motionState.frameSeq = 0;
    send_command_frame(0, 0x31, 1, 0, 0, 0, 0, 0, 0, 0);
    const std::vector<uint8_t> bytes = commandBytes(sim.trace());
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(bytes[12], 0x30);
    EXPECT_EQ(bytes[26], 0xCF);
    EXPECT_EQ(commandFrames(sim.trace()), (std::vector<Frame>{frame(0x31, {1}, 1)}));
}

TEST_F(CommandFrame, sequence_numbers_run_from_1_to_80_and_start_again) {
    motionState.frameSeq = 0;
    for (int i = 0; i < 81; ++i) send_command_frame(0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0);
    const std::vector<Frame> frames = commandFrames(sim.trace());
    ASSERT_EQ(frames.size(), 81u);
    EXPECT_EQ(frames[0].sequence, 1);
    EXPECT_EQ(frames[79].sequence, 80);
    EXPECT_EQ(frames[80].sequence, 1);
}

}  // namespace
