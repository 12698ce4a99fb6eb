// Registration and the queue functions: flush, stop all, reset, emergency stop.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using namespace kivo::test;
using kivo::motion::MotionCard;
namespace MoveKind = kivo::motion::MoveKind;
using kivo::motion::intpState;
using kivo::motion::motionState;

// The eight parameter bytes of a frame that carries no parameters.
const std::array<uint8_t, 8> kNone{};

// The flush the three stops begin with: queue clear, then fifteen zeros past
// the handshake.
Steps flush() {
    Steps steps{W(4, 0), W(4, 0)};
    // The zeros stand as bare writes, with no status read before them, because a flush must get
    // through even when the card is not ready.
    for (int i = 0; i < 15; ++i) steps.push_back(W(2, 0));
    return steps;
}

// Runs against scripted ports that only give back set values, so these tests compare the exact
// order of reads, writes and sleeps and not what a card makes of them.
class QueueFunctions : public ScriptedCardTest {};

TEST_F(QueueFunctions, stop_all_flushes_then_sends_the_stop_frame) {
    motionState.frameSeq = 41;
    i6546_STOP_ALL(0);
    // The frame takes the number after 41. With all parameters zero the check byte equals the
    // command 0x32, and the second block carries its complement 0xCD.
    const std::vector<uint8_t> stop = {0x00, 0x55, 0xAA, 0x32, 0, 0, 0, 0, 0, 0, 0, 0, 0x32, 42,
                                       0x00, 0x55, 0xAA, 0x32, 0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 42};
    EXPECT_EQ(portTrace(sim), flush() + handshaken(stop));
}

TEST_F(QueueFunctions, emergency_stop_writes_the_stop_frame_without_handshake_or_sleep) {
    card->set(2, 0x00);  // never ready: the emergency stop must not care
    motionState.frameSeq = 80;
    // Set as if a frame were just being sent. The emergency stop neither waits for this flag nor
    // clears it, as the check at the end shows.
    motionState.frameBusy = 1;
    i6546_EMG_STOP(0);
    Steps expected = flush();
    for (uint8_t b : {0x00, 0x55, 0xAA, 0x32, 0, 0, 0, 0, 0, 0, 0, 0, 0x32, 1,
                      0x00, 0x55, 0xAA, 0x32, 0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 1})
        expected.push_back(W(2, b));
    EXPECT_EQ(portTrace(sim), expected);
    // The number after 80 is 1, not 81, and the frame above already carries it.
    EXPECT_EQ(motionState.frameSeq, 1);
    EXPECT_EQ(motionState.frameBusy, 1);
}

TEST_F(QueueFunctions, reset_system_sends_stop_all_then_reset_after_the_flush) {
    motionState.frameSeq = 3;
    i6546_RESET_SYSTEM(0);
    // One flush serves both frames, which take consecutive numbers so the card does not drop the
    // second as a repeat.
    EXPECT_EQ(portTrace(sim), flush() + handshaken(wireBytes(0x32, kNone, 4)) +
                                  handshaken(wireBytes(0x30, kNone, 5)));
}

TEST_F(QueueFunctions, reset_fifo_clears_the_queue_sends_the_null_frame_and_keeps_the_move) {
    motionState.frameSeq = 0;
    intpState.intpKind = MoveKind::Circle;
    intpState.intpActive = 1;
    i6546_reset_fifo(0);
    // Two zeros to port 4 and no fifteen zeros after them: this function clears the queue but does
    // not do the full flush of the stops.
    EXPECT_EQ(portTrace(sim), (Steps{W(4, 0), W(4, 0)} + handshaken(wireBytes(0x00, kNone, 1))));
    // Unlike the three stops, the queue reset leaves a pending interpolated move to go on.
    EXPECT_EQ(intpState.intpKind, MoveKind::Circle);
    EXPECT_EQ(intpState.intpActive, 1);
}

TEST_F(QueueFunctions, the_stops_cancel_the_move_also_for_refused_cards_which_get_nothing) {
    unregister(7);
    const std::vector<std::pair<const char *, std::function<void(uint8_t)>>> stops = {
        {"STOP_ALL", i6546_STOP_ALL}, {"RESET_SYSTEM", i6546_RESET_SYSTEM},
        {"EMG_STOP", i6546_EMG_STOP}};
    for (const auto &[name, stop] : stops) {
        // 0 is registered, 7 lies in the table but is not registered, 20 is the first number past
        // the table and 255 the largest possible.
        for (uint8_t number : {0, 7, 20, 255}) {
            clearTrace();
            intpState.intpKind = MoveKind::Arc;
            intpState.intpActive = 1;
            stop(number);
            // Checked for the refused numbers too: the move is cancelled before the card number is
            // looked at, since its state belongs to the module and not to one card.
            EXPECT_EQ(intpState.intpKind, MoveKind::None) << name << " card " << int(number);
            EXPECT_EQ(intpState.intpActive, 0) << name << " card " << int(number);
            if (number != 0) {
                EXPECT_TRUE(portTrace(sim).empty()) << name << " card " << int(number);
            }
        }
    }
    clearTrace();
    // The queue reset refuses the same two kinds of card number without touching a port.
    i6546_reset_fifo(7);
    i6546_reset_fifo(20);
    EXPECT_TRUE(portTrace(sim).empty());
}

// Starts with no card registered, so each test chooses the module in the slot and makes the
// registration itself.
class Registration : public SimTest {};

TEST_F(Registration, reads_only_the_identification_byte_and_sets_the_defaults) {
    script(14).set(2, kReady);
    ASSERT_EQ(i6546_REGISTRATION(3, 1), 1);
    // Values unlike the defaults, so the second registration below has something to set back.
    i6546_SET_VAR(3, 200, 50, 100, 2000);
    ASSERT_EQ(motionState.cards[3].lowSpeed, 100u);
    intpState.maxSpeed = 777;
    intpState.intpKind = MoveKind::Line;
    intpState.intpActive = 1;
    intpState.intpPhase = 2;
    clearTrace();

    EXPECT_EQ(i6546_REGISTRATION(3, 1), 1);
    // A single read of port 0 and no write: registering again resets the library's table but sends
    // the card nothing.
    EXPECT_EQ(portTrace(sim), (Steps{R(0, 14)}));
    const MotionCard &entry = motionState.cards[3];
    EXPECT_EQ(entry.registered, 1);
    EXPECT_EQ(entry.portBase, kBase);
    EXPECT_EQ(entry.cardSetting, 10);
    EXPECT_EQ(entry.accelStep, 1);
    EXPECT_EQ(entry.lowSpeed, 10u);
    EXPECT_EQ(entry.highSpeed, 100u);
    EXPECT_EQ(intpState.maxSpeed, 100u);
    EXPECT_EQ(intpState.intpKind, MoveKind::None);
    EXPECT_EQ(intpState.intpActive, 0);
    // The phase goes back to 1, not to 0 like the active flag.
    EXPECT_EQ(intpState.intpPhase, 1);
}

TEST_F(Registration, a_card_number_above_19_is_refused_without_any_change) {
    script(14);
    uint8_t before[sizeof motionState.cards];  // the table's bytes
    // Comparing the bytes of the whole table also catches a write to some other card's entry,
    // which a look at single fields would miss.
    std::memcpy(before, motionState.cards, sizeof before);
    for (uint8_t number : {20, 100, 255}) EXPECT_EQ(i6546_REGISTRATION(number, 1), 0) << int(number);
    EXPECT_EQ(std::memcmp(before, motionState.cards, sizeof before), 0);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Registration, another_module_in_the_slot_leaves_the_card_unregistered) {
    kivo::sim::ScriptedModule &module = script(14);
    ASSERT_EQ(i6546_REGISTRATION(4, 1), 1);
    // The scripted module stays in the slot and only changes what it answers, as if the hardware
    // had been swapped.
    module.set(0, 13);  // an encoder module now
    EXPECT_EQ(i6546_REGISTRATION(4, 1), 0);
    // The failed attempt also takes back the earlier registration, so commands for this number no
    // longer reach the slot.
    EXPECT_EQ(motionState.cards[4].registered, 0);
    clearTrace();
    i6546_HSP_MOVE(4, 0, 1);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Registration, a_refused_registration_leaves_the_module_wide_state_and_a_running_move_alone) {
    struct Case {
        const char *what;
        uint8_t identification;
        uint8_t card;
        int slot;
    };
    // Each case fails at another check. The last one has the right identification byte, so it can
    // only fail on the slot.
    const Case cases[] = {
        {"card number 20", 14, 20, 1},
        {"another module", 13, 6, 1},
        {"slot without hardware", 14, 6, 2},
    };
    for (const Case &c : cases) {
        script(c.identification);
        // 777 and phase 2 differ from the 100 and 1 that a successful registration sets, so a
        // reset made too early would show.
        intpState.maxSpeed = 777;
        intpState.intpKind = MoveKind::Line;
        intpState.intpActive = 1;
        intpState.intpPhase = 2;
        EXPECT_EQ(i6546_REGISTRATION(c.card, c.slot), 0) << c.what;
        EXPECT_EQ(intpState.maxSpeed, 777u) << c.what;
        EXPECT_EQ(intpState.intpKind, MoveKind::Line) << c.what;
        EXPECT_EQ(intpState.intpActive, 1) << c.what;
        EXPECT_EQ(intpState.intpPhase, 2) << c.what;
    }
}

TEST_F(Registration, a_slot_without_hardware_is_refused_before_any_port_access) {
    script(14);
    for (int slot : {0, 2, 7, -1}) EXPECT_EQ(i6546_REGISTRATION(5, slot), 0) << slot;
    EXPECT_EQ(motionState.cards[5].registered, 0);
    // Not even the identification byte is read, as there is no valid port address for such a slot.
    EXPECT_TRUE(portTrace(sim).empty());
}

}  // namespace
