// Registration, card initialisation, 16-bit reads, counter clears, index bits
// and the refusals, as exact port traces against a scripted module.
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "encoder_card_fixture.h"

namespace {

using namespace kivo::test;
using kivo::encoder::CardEntry;
using kivo::encoder::encoderCardTable;
using kivo::encoder::EncoderCardTable;

class EncoderRegistration : public SimTest {
protected:
    // Returns a reference into the global card table, so a test can prepare an entry and see what
    // a call wrote to it.
    CardEntry &entry(uint8_t card) { return encoderCardTable.cards[card]; }
};

// The module answers 13 at port 0, and that one read is the whole port traffic of a registration.
// The entry is emptied first, so the base address found afterwards must come from this call.
TEST_F(EncoderRegistration, reads_the_identification_byte_and_binds_the_card_to_the_slot) {
    script(13);
    entry(3) = CardEntry{};
    EXPECT_EQ(i6535_REGISTRATION(3, 1), 1);
    EXPECT_EQ(portTrace(sim), (Steps{R(0, 13)}));
    EXPECT_EQ(entry(3).slotBase, 0xBCA00000u);
}

TEST_F(EncoderRegistration, a_module_with_another_identification_is_refused_and_the_entry_kept) {
    script(13);
    // A successful registration first gives the entry a real base address, so a refusal that
    // cleared or rewrote it would show in the comparison.
    ASSERT_EQ(i6535_REGISTRATION(4, 1), 1);
    const CardEntry before = entry(4);
    for (uint8_t id : {14, 97, 0, 0xFF}) {
        script(id);
        EXPECT_EQ(i6535_REGISTRATION(4, 1), 0) << int(id);
        EXPECT_EQ(std::memcmp(&entry(4), &before, sizeof before), 0) << int(id);
    }
}

TEST_F(EncoderRegistration, registering_again_replaces_the_base_address_only) {
    script(13);
    CardEntry &card = entry(5);
    // The base starts at 0 while every other field holds a distinct non-zero value. A registration
    // that also reset control bytes, readings or totals would therefore differ from the expected
    // entry.
    card = CardEntry{0, {0x5F, 0x07, 0xFF}, {1, 2, 3}, {4, 5, 6}, {-7, 8, 9}};
    EXPECT_EQ(i6535_REGISTRATION(5, 1), 1);
    const CardEntry expected{0xBCA00000u, {0x5F, 0x07, 0xFF}, {1, 2, 3}, {4, 5, 6}, {-7, 8, 9}};
    EXPECT_EQ(std::memcmp(&card, &expected, sizeof expected), 0);
}

TEST_F(EncoderRegistration, card_numbers_above_19_are_refused_before_any_port_access) {
    script(13);
    // The table's last index is 19, so 20 is the first number refused. A valid module sits in the
    // slot, which leaves the card number as the only ground for refusal.
    for (uint8_t card : {20, 21, 128, 255}) EXPECT_EQ(i6535_REGISTRATION(card, 1), 0) << int(card);
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(EncoderRegistration, a_slot_without_hardware_reads_no_port_and_is_refused) {
    script(13);
    entry(6) = CardEntry{};
    // The scripted module is in slot 1. The other numbers include both sides of it and values such
    // as -1, and none may lead to a port read or a stored base.
    for (int slot : {0, 2, 7, 8, -1}) EXPECT_EQ(i6535_REGISTRATION(6, slot), 0) << slot;
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(entry(6).slotBase, 0u);
}

TEST_F(EncoderCard, initialisation_writes_the_modes_with_the_clear_active_then_releases_it) {
    i6535_INIT_CARD(kCard, 0xFF, 0x00, 0x5A);
    // Each mode has its low three bits set: 0x00 becomes 0x07 and 0x5A becomes 0x5F. The first
    // round writes these with bit 2 off, 0x5F giving 0x5B, and the second with bit 2 on. All three
    // counters are thus held at 0 before the first one is released.
    EXPECT_EQ(portTrace(sim), (Steps{W(0, 0xFB), W(2, 0x03), W(4, 0x5B),  //
                                     W(0, 0xFF), W(2, 0x07), W(4, 0x5F)}));
    EXPECT_EQ(entry().axisControl[0], 0xFF);
    EXPECT_EQ(entry().axisControl[1], 0x07);
    EXPECT_EQ(entry().axisControl[2], 0x5F);
}

TEST_F(EncoderCard, a_16_bit_read_selects_low_then_high_byte_and_returns_to_idle) {
    struct Case {
        uint8_t axis;
        uint8_t control;
        uint32_t controlPort;
        uint32_t readPort;
    };
    for (const Case &c : {Case{1, 0xFF, 0, 2}, Case{2, 0x5F, 2, 4}, Case{3, 0x07, 4, 6}}) {
        entry().axisControl[c.axis - 1] = c.control;
        // The low byte is queued first because the read fetches it first: 0x34, then 0x12, gives
        // 0x1234.
        module->queue(c.readPort, {0x34, 0x12});
        clearTrace();
        EXPECT_EQ(i6535_GET_ENCODER(kCard, c.axis), 0x1234) << int(c.axis);
        EXPECT_EQ(portTrace(sim), counterRead(c.controlPort, c.readPort, c.control)) << int(c.axis);
        // The control byte is stored in its idle form, with bits 0 and 1 set, so the upper mode
        // bits survive the read.
        EXPECT_EQ(entry().axisControl[c.axis - 1], c.control | 0x03) << int(c.axis);
    }
}

TEST_F(EncoderCard, the_documented_read_of_axis_2_with_control_byte_0x5f) {
    entry().axisControl[1] = 0x5F;
    module->queue(4, {0x34, 0x12});
    EXPECT_EQ(i6535_GET_ENCODER(kCard, 2), 0x1234);
    // Unlike the table above, the bytes are spelled out here: 0x5F & 0xFC is 0x5C, | 0x01 gives
    // 0x5D and | 0x03 restores 0x5F.
    EXPECT_EQ(portTrace(sim), (Steps{W(2, 0x5C), R(4, 0x34), W(2, 0x5D), R(4, 0x12), W(2, 0x5F)}));
}

TEST_F(EncoderCard, a_counter_clear_pulses_bit_2_on_the_axis_control_port) {
    struct Case {
        uint8_t axis;
        uint8_t control;
        Steps expected;
    };
    // The clear is active while bit 2 is 0, so the pulse is a write without it and a write with
    // it: 0x5F goes out as 0x5B, then 0x5F.
    const Case cases[] = {
        {1, 0xFF, {W(0, 0xFB), W(0, 0xFF)}},
        {2, 0x07, {W(2, 0x03), W(2, 0x07)}},
        {3, 0x5F, {W(4, 0x5B), W(4, 0x5F)}},
    };
    for (const Case &c : cases) {
        entry().axisControl[c.axis - 1] = c.control;
        // A non-zero total shows that clearing the hardware counter leaves the 32-bit software
        // total alone.
        entry().total[c.axis - 1] = 1234;
        clearTrace();
        i6535_RESET_ENCODER(kCard, c.axis);
        EXPECT_EQ(portTrace(sim), c.expected) << int(c.axis);
        EXPECT_EQ(entry().axisControl[c.axis - 1], c.control) << int(c.axis);
        EXPECT_EQ(entry().total[c.axis - 1], 1234) << "the total stays";
    }
}

TEST_F(EncoderCard, axis_numbers_other_than_1_to_3_touch_no_port) {
    // The counter ports hold a non-zero value, so a stray read of one of them would not pass as
    // the expected 0.
    module->set(2, 0x34).set(4, 0x34).set(6, 0x34);
    const CardEntry before = entry();
    for (uint8_t axis : {0, 4, 5, 255}) {
        EXPECT_EQ(i6535_GET_ENCODER(kCard, axis), 0) << int(axis);
        i6535_RESET_ENCODER(kCard, axis);
    }
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(std::memcmp(&entry(), &before, sizeof before), 0);
}

TEST_F(EncoderCard, the_index_bits_are_bits_0_to_2_of_port_8) {
    // Bits 3 to 7 must be masked off: 0xFD gives 5, and 0xF8 gives 0 although the port is not 0.
    for (const auto &[port, bits] : std::vector<std::pair<uint8_t, uint8_t>>{
             {0xFD, 5}, {0x07, 7}, {0xF8, 0}, {0x02, 2}}) {
        module->set(8, port);
        clearTrace();
        EXPECT_EQ(i6535_GET_INDEX(kCard), bits) << int(port);
        EXPECT_EQ(portTrace(sim), (Steps{R(8, port)}));
    }
}

// Every operation on a card outside the table or never registered: no port
// access, queries give 0, and nothing in the card table changes.
TEST_F(EncoderCard, cards_above_19_and_unregistered_cards_are_refused_without_port_access) {
    module->set(2, 0x34).set(4, 0x56).set(6, 0x78).set(8, 0x07);
    const uint8_t unregistered = 19;
    // Index 19 is inside the table, so only the base address of 0 marks this card as unregistered.
    // The totals are non-zero, so a query that returned the stored 4 instead of 0 would fail.
    encoderCardTable.cards[unregistered] =
        CardEntry{0, {0x07, 0x07, 0x07}, {1, 2, 3}, {}, {4, 5, 6}};
    // All seven calls get one signature so that a single loop can run them. The void ones return a
    // fixed 0, so for them the port trace and the table comparison carry the check.
    const std::vector<std::pair<const char *, std::function<long(uint8_t)>>> operations = {
        {"INIT_CARD", [](uint8_t c) { i6535_INIT_CARD(c, 0xFF, 0xFF, 0xFF); return 0L; }},
        {"GET_ENCODER", [](uint8_t c) { return long{i6535_GET_ENCODER(c, 1)}; }},
        {"RESET_ENCODER", [](uint8_t c) { i6535_RESET_ENCODER(c, 1); return 0L; }},
        {"GET_INDEX", [](uint8_t c) { return long{i6535_GET_INDEX(c)}; }},
        {"ENCODER32_ISR", [](uint8_t c) { i6535_ENCODER32_ISR(c); return 0L; }},
        {"RESET_ENCODER32", [](uint8_t c) { i6535_RESET_ENCODER32(c, 1); return 0L; }},
        {"GET_ENCODER32", [](uint8_t c) { return long{i6535_GET_ENCODER32(c, 1)}; }},
    };
    EncoderCardTable before;
    // A byte copy takes any padding along, which the memcmp below compares too.
    std::memcpy(&before, &encoderCardTable, sizeof before);
    for (uint8_t card : {unregistered, uint8_t{20}, uint8_t{255}}) {
        for (const auto &[name, operation] : operations) {
            EXPECT_EQ(operation(card), 0) << name << " card " << int(card);
        }
    }
    EXPECT_TRUE(portTrace(sim).empty());
    EXPECT_EQ(std::memcmp(&encoderCardTable, &before, sizeof before), 0);
}

}  // namespace
