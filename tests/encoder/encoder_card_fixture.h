// A registered encoder card on a scripted module, and the port steps of one
// 16-bit counter read, for the unit tests of the encoder module.
#pragma once

#include <gtest/gtest.h>

#include "encoder/encoder_state.h"
#include "kivo_encoder.h"
#include "sim_fixture.h"

namespace kivo::test {

// The five accesses of one 16-bit read: select the low byte (AND 0xFC), read,
// select the high byte (OR 0x01), read, back to idle (OR 0x03).
inline Steps counterRead(uint32_t controlPort, uint32_t readPort, uint8_t control) {
    const uint8_t low = control & 0xFC;
    return {W(controlPort, low), R(readPort), W(controlPort, low | 0x01), R(readPort),
            W(controlPort, low | 0x03)};
}

// Card 2 registered in slot 1 and initialised with modes 0xFF, 0x00 and 0x5A
// (control bytes 0xFF, 0x07 and 0x5F); readings and totals zero.
class EncoderCard : public SimTest {
protected:
    static constexpr uint8_t kCard = 2;

    void SetUp() override {
        SimTest::SetUp();
        module = &script(13);
        ASSERT_EQ(i6535_REGISTRATION(kCard, 1), 1);
        i6535_INIT_CARD(kCard, 0xFF, 0x00, 0x5A);
        kivo::encoder::CardEntry &card = entry();
        for (int i = 0; i < kivo::encoder::kAxisCount; ++i) {
            card.previousReading[i] = 0;
            card.latestReading[i] = 0;
            card.total[i] = 0;
        }
        clearTrace();
    }
    kivo::encoder::CardEntry &entry() { return kivo::encoder::encoderCardTable.cards[kCard]; }

    // The fifteen accesses of one accumulation with the fixture's control bytes.
    static Steps accumulation() {
        return counterRead(0, 2, 0xFF) + counterRead(2, 4, 0x07) + counterRead(4, 6, 0x5F);
    }

    kivo::sim::ScriptedModule *module = nullptr;
};

}  // namespace kivo::test
