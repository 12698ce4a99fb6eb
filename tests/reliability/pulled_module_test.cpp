// The module pulled out of the slot in the middle of an operation: from that
// request on every read gives 0xFF (pulled-up data lines) and writes reach
// nothing. The operation runs to its end with what the bus showed, nothing
// waits for ever, and no table entry other than the operation's own changes.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "analog/analog_state.h"
#include "analog_input_6253a.h"
#include "encoder/encoder_state.h"
#include "encoder_6535.h"
#include "motion/motion_state.h"
#include "motion_card_6546.h"
#include "sim_fixture.h"

namespace {

using kivo::analog::analogState;
using kivo::encoder::encoderCardTable;

class PulledModule : public kivo::test::SimTest {
protected:
    // The module leaves the slot just before request n + 1 of what follows.
    void pullAfterRequests(uint64_t n) {
        sim.at(sim.nowUs() + n * sim.requestCost() + 1,
               [](kivo::sim::Controller &c) { c.removeModule(); });
    }
};

TEST_F(PulledModule, an_analog_initialisation_keeps_the_words_read_before_and_all_ones_after) {
    const uint16_t gainWord0 = sim.insert<kivo::sim::AnalogInput6253A>().calibration().word(0);
    const kivo::analog::Input6253AState before = analogState.input;
    // One calibration word costs 70 requests: the first word, gain word 0,
    // comes from the memory, every later one from the empty bus.
    pullAfterRequests(70);
    Init_6253A(1);
    const auto &in = analogState.input;
    EXPECT_EQ(in.gainTable[1][0], gainWord0);
    EXPECT_EQ(in.offsetTable[1][0], -1);
    for (int g = 1; g < 5; ++g) {
        EXPECT_EQ(in.gainTable[1][g], 0xFFFF) << g;
        EXPECT_EQ(in.offsetTable[1][g], -1) << g;
    }
    for (int slot = 0; slot < 8; ++slot) {
        if (slot == 1) continue;
        EXPECT_EQ(std::memcmp(in.gainTable[slot], before.gainTable[slot], sizeof in.gainTable[slot]), 0);
        EXPECT_EQ(std::memcmp(in.offsetTable[slot], before.offsetTable[slot],
                              sizeof in.offsetTable[slot]), 0);
    }
    EXPECT_EQ(std::memcmp(&in.selected, &before.selected, sizeof in.selected), 0);
}

TEST_F(PulledModule, a_block_acquisition_stores_the_true_codes_then_all_ones_and_nothing_past_count) {
    for (uint64_t pullAt : {12u, 30u, 55u}) {
        SCOPED_TRACE(pullAt);
        auto &model = sim.insert<kivo::sim::AnalogInput6253A>();
        model.setVolts(0, 3.0);
        const int32_t code = model.rawCode(3.0, 0);
        int32_t buffer[12];
        for (int32_t &v : buffer) v = 12345;
        pullAfterRequests(pullAt);
        // Once the slot is empty, the status read shows the ready bit and the
        // result bytes read 0xFF: raw code -1, stored like any other.
        EXPECT_EQ(I6253A_AD_POLLING(1, 0, 0, 10, buffer), 0);
        int i = 0;
        while (i < 10 && buffer[i] == code) ++i;
        EXPECT_LT(i, 10) << "the module left before the end";
        // Pulled between the two result reads: the low byte is the module's.
        const int32_t torn = static_cast<int16_t>(0xFF00 | (code & 0xFF));
        if (i < 10 && buffer[i] == torn) ++i;
        for (; i < 10; ++i) EXPECT_EQ(buffer[i], -1) << i;
        EXPECT_EQ(buffer[10], 12345);
        EXPECT_EQ(buffer[11], 12345);
    }
}

TEST_F(PulledModule, an_encoder_accumulation_adds_the_true_step_then_the_step_to_0xffff) {
    constexpr uint8_t kCard = 11;
    auto &model = sim.insert<kivo::sim::Encoder6535>();
    ASSERT_EQ(i6535_REGISTRATION(kCard, 1), 1);
    i6535_INIT_CARD(kCard, 0, 0, 0);
    for (uint8_t axis = 1; axis <= 3; ++axis) i6535_RESET_ENCODER32(kCard, axis);
    model.setPosition(1, 100);
    model.setPosition(2, 200);
    model.setPosition(3, 300);
    const kivo::encoder::EncoderCardTable before = encoderCardTable;
    // Axis 1's read costs five requests; axes 2 and 3 read the empty bus.
    pullAfterRequests(5);
    i6535_ENCODER32_ISR(kCard);
    const auto &entry = encoderCardTable.cards[kCard];
    EXPECT_EQ(entry.total[0], 100);
    EXPECT_EQ(entry.total[1], -1);
    EXPECT_EQ(entry.total[2], -1);
    EXPECT_EQ(entry.previousReading[1], 0xFFFF);
    for (int card = 0; card < kivo::kCardCount; ++card) {
        if (card == kCard) continue;
        EXPECT_EQ(std::memcmp(&encoderCardTable.cards[card], &before.cards[card],
                              sizeof before.cards[card]), 0) << card;
    }
    // An empty slot identifies as nothing, and the card cannot register again.
    EXPECT_EQ(GetModuleType(1), 0);
    EXPECT_EQ(i6535_REGISTRATION(kCard, 1), 0);
}

TEST_F(PulledModule, a_motion_frame_cut_off_by_the_pull_ends_and_later_frames_pass_without_waiting) {
    constexpr uint8_t kCard = 4;
    sim.insert<kivo::sim::MotionCard6546>();
    ASSERT_EQ(i6546_REGISTRATION(kCard, 1), 1);
    const uint8_t sequence = kivo::motion::motionState.frameSeq;
    // Half of the frame's 84 requests reach the card.
    pullAfterRequests(42);
    i6546_HSP_PULSE_MOVE(kCard, 1, 5000);
    EXPECT_EQ(sim.module(), nullptr);
    // The empty bus shows the ready bit: the next frames go out at once, to nothing.
    clearTrace();
    i6546_STOP_ALL(kCard);
    i6546_SET_NC(kCard, 1);
    for (const kivo::sim::Event &e : sim.trace().events()) EXPECT_NE(e.kind, kivo::sim::EventKind::Sleep);
    EXPECT_EQ(kivo::motion::motionState.frameSeq, (sequence + 3 - 1) % 80 + 1);
    // It also shows busy, so no axis counts as stopped.
    EXPECT_EQ(i6546_IS_X_STOP(kCard), 0);
    EXPECT_EQ(i6546_LIMIT_X(kCard), 0xFF);
}

}  // namespace
