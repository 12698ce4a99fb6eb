// A motion card registered as card 0 in slot 1, with a fresh simulated
// controller per test: ScriptedCardTest uses a scripted module that is always
// ready, for exact port traces.
#pragma once

#include <gtest/gtest.h>

#include "kivo_motion.h"
#include "motion/frames.h"
#include "motion/motion_state.h"
#include "motion/registers.h"
#include "motion_card_6546.h"
#include "motion_frames.h"
#include "sim_fixture.h"

namespace kivo::test {

inline constexpr uint8_t kReady = kivo::motion::Status1::Ready;
inline constexpr uint8_t kBusy = kivo::motion::Status1::Busy;

class ScriptedCardTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = &script(kivo::motion::kIdentification);
        card->set(2, kReady);
        ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
        clearTrace();
    }

    // The port steps of bytes sent through the handshake of a card that is ready.
    static Steps handshaken(const std::vector<uint8_t> &bytes) {
        Steps steps;
        for (uint8_t b : bytes) steps = steps + Steps{R(2, kReady), R(2, kReady), W(2, b)};
        return steps;
    }

    kivo::sim::ScriptedModule *card = nullptr;
};

// Leaves a card number unregistered: registration in a slot without hardware
// fails before any port access.
inline void unregister(uint8_t card) { i6546_REGISTRATION(card, 0); }

// The simulated card, registered as card 0.
class ModelCardTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        model = &sim.insert<kivo::sim::MotionCard6546>();
        ASSERT_EQ(i6546_REGISTRATION(0, 1), 1);
    }

    int64_t x() const { return model->position(kivo::sim::MotionCard6546::X); }
    int64_t y() const { return model->position(kivo::sim::MotionCard6546::Y); }
    void advanceMs(uint64_t ms) { sim.advance(ms * 1000); }

    kivo::sim::MotionCard6546 *model = nullptr;
};

// The card dropped no frame it received: none bad, repeated, overflowed or rejected.
inline void expectNoFrameDropped(const kivo::sim::MotionCard6546 &card) {
    const kivo::sim::MotionFrameStats &stats = card.frameStats();
    EXPECT_EQ(stats.bad, 0u);
    EXPECT_EQ(stats.repeated, 0u);
    EXPECT_EQ(stats.overflowed, 0u);
    EXPECT_EQ(stats.rejected, 0u);
    EXPECT_TRUE(card.frameRecords().empty());
}

// The 28 wire bytes of a frame as the card expects them.
inline std::vector<uint8_t> wireBytes(uint8_t command, std::array<uint8_t, 8> p, uint8_t sequence) {
    uint8_t check = command;
    for (uint8_t v : p) check ^= v;
    std::vector<uint8_t> bytes;
    for (int copy = 0; copy < 2; ++copy) {
        bytes.insert(bytes.end(), {0x00, 0x55, 0xAA, command});
        bytes.insert(bytes.end(), p.begin(), p.end());
        bytes.push_back(copy == 0 ? check : static_cast<uint8_t>(check ^ 0xFF));
        bytes.push_back(sequence);
    }
    return bytes;
}

}  // namespace kivo::test
