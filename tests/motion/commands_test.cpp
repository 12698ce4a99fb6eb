// The direct commands' parameter packing, their refusals, the cancelling of a
// pending interpolated move, and the limit, stop and wait queries.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using namespace kivo::test;
namespace MoveKind = kivo::motion::MoveKind;
using kivo::motion::intpState;
using kivo::motion::motionState;

using Params = std::array<uint8_t, 8>;

// A frame without its sequence number and check byte, so an expected value can be written down
// without knowing how many frames went before.
struct Sent {
    uint8_t command;
    Params p;
    bool operator==(const Sent &o) const { return command == o.command && p == o.p; }
};

// Found by the test library through the argument's namespace and used when a comparison fails, so
// the output shows hex bytes in place of a raw memory dump.
void PrintTo(const Sent &s, std::ostream *os) {
    *os << std::hex << "cmd " << int(s.command) << " p";
    // Without the conversion a uint8_t would be printed as a character.
    for (uint8_t v : s.p) *os << ' ' << int(v);
}

class Commands : public ScriptedCardTest {
protected:
    // The frames sent since the last clear, each checked to be well formed.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        // The sequence number and check byte are left out of the result, so they are checked here,
        // once for every test that uses this function.
        for (const Frame &f : commandFrames(sim.trace())) {
            EXPECT_TRUE(f.copiesAgree);
            // The check byte is compared with one computed by the test's own helper from the same
            // command, parameters and number.
            EXPECT_EQ(f.check, frame(f.command, f.p, f.sequence).check);
            out.push_back({f.command, f.p});
        }
        return out;
    }
};

// The call is stored and not made at once, so the loop can clear the trace directly before it.
// Parameters left out of the expected list are zero.
struct PackingCase {
    const char *what;
    std::function<void()> call;
    Sent expected;
};

TEST_F(Commands, pack_their_parameters_as_the_card_expects) {
    // The first parameter of a move carries the axis in its low bits and the direction in bit 4,
    // so 0x11 is X negative. A pulse count follows as a big-endian magnitude: -1000 gives 0x11 and
    // 0x000003E8. The most negative count has the magnitude 0x80000000, which fits only unsigned.
    // Arguments are cut to their bits without being refused: direction 3 and axis 6 become 1 and
    // 2, hence 0x12.
    const std::vector<PackingCase> cases = {
        {"low-speed pulse move -1000 on X", [] { i6546_LSP_PULSE_MOVE(0, 1, -1000); },
         {0x04, {0x11, 0x00, 0x00, 0x03, 0xE8}}},
        {"pulse count 0 sets the direction bit", [] { i6546_LSP_PULSE_MOVE(0, 2, 0); },
         {0x04, {0x12}}},
        {"high-speed pulse move 70000 on Y", [] { i6546_HSP_PULSE_MOVE(0, 2, 70000); },
         {0x05, {0x02, 0x00, 0x01, 0x11, 0x70}}},
        {"most negative pulse count", [] { i6546_HSP_PULSE_MOVE(0, 1, INT32_MIN); },
         {0x05, {0x11, 0x80, 0x00, 0x00, 0x00}}},
        {"largest pulse count", [] { i6546_LSP_PULSE_MOVE(0, 1, INT32_MAX); },
         {0x04, {0x01, 0x7F, 0xFF, 0xFF, 0xFF}}},
        {"pulse move uses the low 2 bits of the axis", [] { i6546_LSP_PULSE_MOVE(0, 5, 1); },
         {0x04, {0x01, 0, 0, 0, 1}}},
        {"constant speed 2047", [] { i6546_CSP_MOVE(0, 0, 1, 2047); }, {0x08, {0x01, 0x07, 0xFF}}},
        {"constant speed 0, negative, Y", [] { i6546_CSP_MOVE(0, 1, 2, 0); }, {0x08, {0x12}}},
        {"variables 10, 1, 10, 100", [] { i6546_SET_VAR(0, 10, 1, 10, 100); },
         {0x20, {0x0A, 0x01, 0x00, 0x0A, 0x00, 0x64}}},
        {"variables at their upper ends", [] { i6546_SET_VAR(0, 254, 200, 200, 2047); },
         {0x20, {0xFE, 0xC8, 0x00, 0xC8, 0x07, 0xFF}}},
        {"variables use the low 8 bits of the first two", [] { i6546_SET_VAR(0, 0x10A, 0x301, 1, 2); },
         {0x20, {0x0A, 0x01, 0x00, 0x01, 0x00, 0x02}}},
        {"default direction 3, 2", [] { i6546_SET_DEFDIR(0, 3, 2); }, {0x21, {0x01}}},
        {"mode 1, 1", [] { i6546_SET_MODE(0, 1, 1); }, {0x22, {0x03}}},
        {"servo on 0, 3", [] { i6546_SET_SERVO_ON(0, 0, 3); }, {0x23, {0x02}}},
        {"nc uses the low 8 bits", [] { i6546_SET_NC(0, 0x1A5); }, {0x25, {0xA5}}},
        {"stop X", [] { i6546_STOP_X(0); }, {0x31, {0x01}}},
        {"stop Y", [] { i6546_STOP_Y(0); }, {0x31, {0x02}}},
        {"low-speed origin, negative, X", [] { i6546_LSP_ORG(0, 1, 1); }, {0x01, {0x11}}},
        {"high-speed origin, positive, Y", [] { i6546_HSP_ORG(0, 0, 2); }, {0x02, {0x02}}},
        {"HSD origin uses bit 0 of direction and 2 bits of axis", [] { i6546_HSD_ORG(0, 3, 6); },
         {0x03, {0x12}}},
        {"low-speed move, X", [] { i6546_LSP_MOVE(0, 0, 1); }, {0x06, {0x01}}},
        {"high-speed move, negative, Y", [] { i6546_HSP_MOVE(0, 1, 2); }, {0x07, {0x12}}},
        {"slow down X", [] { i6546_SLOW_DOWN(0, 1); }, {0x09, {0x01}}},
        {"slow stop uses the low 2 bits of the axis", [] { i6546_SLOW_STOP(0, 6); }, {0x0A, {0x02}}},
    };
    for (const PackingCase &c : cases) {
        clearTrace();
        c.call();
        // Comparing the whole list also shows that each call sends exactly one frame.
        EXPECT_EQ(sent(), (std::vector<Sent>{c.expected})) << c.what;
    }
}

TEST_F(Commands, stop_x_sends_the_whole_frame_with_check_byte_and_complement) {
    // The frame takes the next number, 7. Its check byte is 0x31 ^ 0x01 = 0x30 and the complement
    // 0xCF.
    motionState.frameSeq = 6;
    i6546_STOP_X(0);
    EXPECT_EQ(commandBytes(sim.trace()),
              (std::vector<uint8_t>{0x00, 0x55, 0xAA, 0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0x30, 7,
                                    0x00, 0x55, 0xAA, 0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0xCF, 7}));
}

TEST_F(Commands, set_var_stores_the_values_it_sends) {
    // 0x1C8 is cut to 0xC8 before it is stored, so the table and the card hold the same value.
    i6546_SET_VAR(0, 0x1C8, 7, 20, 300);
    const kivo::motion::MotionCard &entry = motionState.cards[0];
    EXPECT_EQ(entry.cardSetting, 0xC8);
    EXPECT_EQ(entry.accelStep, 7);
    EXPECT_EQ(entry.lowSpeed, 20u);
    EXPECT_EQ(entry.highSpeed, 300u);
}

TEST_F(Commands, set_var_out_of_range_stores_and_sends_nothing_but_cancels_the_move) {
    struct Values {
        uint32_t setting, accel, low, high;
    };
    // The low speed must be 1 to 200 and below the high speed, which may reach 2047; the step must
    // be 1 to 200, and the setting may be neither 0 nor 255. Setting and step are judged by their
    // low 8 bits, so 0x100 counts as 0. The speeds are judged whole: 0x1000000A is refused
    // although its low bits are 10.
    const std::vector<Values> refused = {
        {10, 1, 10, 10},  {10, 1, 0, 100},   {10, 1, 201, 300}, {10, 0, 10, 100},
        {10, 201, 10, 100}, {0, 1, 10, 100}, {255, 1, 10, 100}, {10, 1, 10, 2048},
        {10, 1, 20, 19},  {0x100, 1, 10, 100}, {10, 0x100, 10, 100}, {10, 1, 0x1000000A, 0x1000000B},
    };
    for (const Values &v : refused) {
        clearTrace();
        // Set anew for each row, because the call before has already cancelled the move.
        intpState.intpKind = MoveKind::Line;
        i6546_SET_VAR(0, v.setting, v.accel, v.low, v.high);
        const std::string what = std::to_string(v.setting) + ", " + std::to_string(v.accel) + ", " +
                                 std::to_string(v.low) + ", " + std::to_string(v.high);
        EXPECT_TRUE(portTrace(sim).empty()) << what;
        EXPECT_EQ(intpState.intpKind, MoveKind::None) << what;
        // The table still holds the defaults of the registration, so a refused call stores none of
        // its four values, not even the valid ones.
        EXPECT_EQ(motionState.cards[0].cardSetting, 10) << what;
        EXPECT_EQ(motionState.cards[0].accelStep, 1) << what;
        EXPECT_EQ(motionState.cards[0].lowSpeed, 10u) << what;
        EXPECT_EQ(motionState.cards[0].highSpeed, 100u) << what;
    }
}

TEST_F(Commands, constant_speed_above_2047_sends_nothing_but_cancels_the_move) {
    // 65536 + 100 would be a valid 100 if only its low 16 bits were looked at, so the check has to
    // come before the value is cut to two bytes.
    for (uint32_t speed : {2048u, 65536u + 100u, 0xFFFFFFFFu}) {
        intpState.intpKind = MoveKind::Circle;
        i6546_CSP_MOVE(0, 0, 1, speed);
        EXPECT_EQ(intpState.intpKind, MoveKind::None) << speed;
    }
    // The trace is not cleared between the calls, so this one check covers all three speeds.
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Commands, every_command_cancels_the_pending_move_also_when_its_card_is_refused) {
    // The other arguments are within range for each command, so the card number alone decides
    // whether a frame goes out.
    const std::vector<std::pair<const char *, std::function<void(uint8_t)>>> commands = {
        {"LSP_ORG", [](uint8_t c) { i6546_LSP_ORG(c, 0, 1); }},
        {"HSP_ORG", [](uint8_t c) { i6546_HSP_ORG(c, 0, 1); }},
        {"HSD_ORG", [](uint8_t c) { i6546_HSD_ORG(c, 0, 1); }},
        {"LSP_PULSE_MOVE", [](uint8_t c) { i6546_LSP_PULSE_MOVE(c, 1, 5); }},
        {"HSP_PULSE_MOVE", [](uint8_t c) { i6546_HSP_PULSE_MOVE(c, 1, 5); }},
        {"LSP_MOVE", [](uint8_t c) { i6546_LSP_MOVE(c, 0, 1); }},
        {"HSP_MOVE", [](uint8_t c) { i6546_HSP_MOVE(c, 0, 1); }},
        {"CSP_MOVE", [](uint8_t c) { i6546_CSP_MOVE(c, 0, 1, 50); }},
        {"SLOW_DOWN", [](uint8_t c) { i6546_SLOW_DOWN(c, 1); }},
        {"SLOW_STOP", [](uint8_t c) { i6546_SLOW_STOP(c, 1); }},
        {"SET_VAR", [](uint8_t c) { i6546_SET_VAR(c, 10, 1, 10, 100); }},
        {"SET_DEFDIR", [](uint8_t c) { i6546_SET_DEFDIR(c, 1, 0); }},
        {"SET_MODE", [](uint8_t c) { i6546_SET_MODE(c, 1, 0); }},
        {"SET_SERVO_ON", [](uint8_t c) { i6546_SET_SERVO_ON(c, 1, 0); }},
        {"SET_NC", [](uint8_t c) { i6546_SET_NC(c, 1); }},
        {"STOP_X", [](uint8_t c) { i6546_STOP_X(c); }},
        {"STOP_Y", [](uint8_t c) { i6546_STOP_Y(c); }},
    };
    unregister(9);
    for (const auto &[name, command] : commands) {
        // A registered card, one in the table without registration, the first number past the
        // table and the largest possible one.
        for (uint8_t number : {0, 9, 20, 255}) {
            clearTrace();
            intpState.intpKind = MoveKind::Line;
            command(number);
            // The cancelling comes before the check of the card number, so a caller cannot tell
            // from the pending move whether the command was accepted.
            EXPECT_EQ(intpState.intpKind, MoveKind::None) << name << " card " << int(number);
            // Card 0 shows that the command works at all; without it, a function that never sends
            // would pass for the refused cards.
            EXPECT_EQ(sent().size(), number == 0 ? 1u : 0u) << name << " card " << int(number);
            if (number != 0) {
                EXPECT_TRUE(portTrace(sim).empty()) << name << " card " << int(number);
            }
        }
    }
}

class StatusQueries : public ScriptedCardTest {};

TEST_F(StatusQueries, limits_return_the_whole_status_bytes_and_keep_the_move) {
    // Two different values with bits set beyond the limit inputs, so a mask or a mixed-up port
    // would show.
    card->set(2, 0x5B).set(4, 0xC7);
    intpState.intpKind = MoveKind::Line;
    EXPECT_EQ(i6546_LIMIT_X(0), 0x5B);
    EXPECT_EQ(i6546_LIMIT_Y(0), 0xC7);
    // One read each, port 2 for X and port 4 for Y.
    EXPECT_EQ(portTrace(sim), (Steps{R(2), R(4)}));
    EXPECT_EQ(intpState.intpKind, MoveKind::Line);
}

TEST_F(StatusQueries, stop_and_wait_queries_keep_the_pending_move) {
    // With no moving bit set the waits end after their first pair of reads and the queries answer
    // 1.
    card->set(4, 0x00);
    const std::vector<std::pair<const char *, std::function<void()>>> queries = {
        {"IS_X_STOP", [] { EXPECT_EQ(i6546_IS_X_STOP(0), 1); }},
        {"IS_Y_STOP", [] { EXPECT_EQ(i6546_IS_Y_STOP(0), 1); }},
        {"WAIT_X", [] { i6546_WAIT_X(0); }},
        {"WAIT_Y", [] { i6546_WAIT_Y(0); }},
    };
    for (const auto &[name, query] : queries) {
        // Set before each query, so one that cancelled the move could not hide behind the query
        // before it.
        intpState.intpKind = MoveKind::Arc;
        intpState.intpActive = 1;
        query();
        EXPECT_EQ(intpState.intpKind, MoveKind::Arc) << name;
        EXPECT_EQ(intpState.intpActive, 1) << name;
    }
}

TEST_F(StatusQueries, an_axis_is_stopped_when_two_reads_10_ms_apart_show_it_still) {
    // Y's moving bit does not count for X, nor X's for Y.
    card->set(4, 0x80);
    EXPECT_EQ(i6546_IS_X_STOP(0), 1);
    // The busy bit is read first, since an axis may stand still while a command for it waits in
    // the queue. Then come two reads of the moving bits with the sleep between them.
    EXPECT_EQ(portTrace(sim), (Steps{R(2, kReady), R(4, 0x80), Sleep(10), R(4, 0x80)}));
    card->set(4, 0x40);
    EXPECT_EQ(i6546_IS_Y_STOP(0), 1);
}

TEST_F(StatusQueries, moving_in_either_read_or_a_busy_card_is_not_stopped) {
    // Still in the first read and moving in the second: one read alone would have reported a stop
    // between two moves.
    card->queue(4, {0x00, 0x40});
    EXPECT_EQ(i6546_IS_X_STOP(0), 0);
    card->queue(4, {0x80, 0x00});
    EXPECT_EQ(i6546_IS_Y_STOP(0), 0);
    clearTrace();
    card->set(2, kReady | kBusy);
    EXPECT_EQ(i6546_IS_X_STOP(0), 0);
    // A busy card settles the answer after one read, so the query neither sleeps nor touches port
    // 4.
    EXPECT_EQ(portTrace(sim), (Steps{R(2, kReady | kBusy)}));
}

TEST_F(StatusQueries, wait_reads_until_not_busy_then_until_a_still_interval) {
    // The second value is ready and busy at once: the ready bit only says that the card takes
    // bytes, so the wait goes on until busy is off.
    card->queue(2, {kBusy, kBusy | kReady, kReady});
    // Three pairs of reads: X moves in the first read of pair one and in the second read of pair
    // two, and only Y moves in pair three. The second read of pair one and the first of pair two
    // are both still, yet this does not end the wait, because a still interval must lie within one
    // pair, across the sleep.
    card->queue(4, {0x40, 0x00, 0x00, 0x40, 0x80, 0x80});
    i6546_WAIT_X(0);
    EXPECT_EQ(portTrace(sim), (Steps{R(2, kBusy), R(2, kBusy | kReady), R(2, kReady),
                                     R(4, 0x40), Sleep(10), R(4, 0x00),
                                     R(4, 0x00), Sleep(10), R(4, 0x40),
                                     R(4, 0x80), Sleep(10), R(4, 0x80)}));
}

TEST_F(StatusQueries, wait_y_watches_bit_7) {
    // Bit 7 is set in the first read, so that pair fails. The second pair shows only bit 6, which
    // belongs to X, and ends the wait for Y.
    card->queue(4, {0x80, 0x40, 0x40, 0x40});
    i6546_WAIT_Y(0);
    EXPECT_EQ(portTrace(sim), (Steps{R(2), R(4, 0x80), Sleep(10), R(4, 0x40), R(4, 0x40),
                                     Sleep(10), R(4, 0x40)}));
}

TEST_F(StatusQueries, refused_cards_read_no_port_and_give_0) {
    unregister(11);
    // Zero would mean that both axes stand, so a query that read the port would answer 1. The 0
    // expected below therefore comes from the refusal.
    card->set(4, 0x00);
    for (uint8_t number : {11, 20, 255}) {
        EXPECT_EQ(i6546_LIMIT_X(number), 0);
        EXPECT_EQ(i6546_LIMIT_Y(number), 0);
        EXPECT_EQ(i6546_IS_X_STOP(number), 0);
        EXPECT_EQ(i6546_IS_Y_STOP(number), 0);
        // For a refused card the wait returns at once, so returning does not tell the caller that
        // an axis has stopped.
        i6546_WAIT_X(number);
        i6546_WAIT_Y(number);
    }
    EXPECT_TRUE(portTrace(sim).empty());
}

}  // namespace
