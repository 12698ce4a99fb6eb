// Slot base addresses, identification by the byte at offset 0, catalogue texts
// and the switch to the serial module family.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "sim_fixture.h"

namespace {

using namespace kivo::test;

class Slots : public kivo::test::SimTest {};

// Uses no simulator fixture, since the address is looked up without touching a port.
TEST(SlotAddress, only_slot_one_has_hardware) {
    EXPECT_EQ(GetSlotAddr(1), 0xBCA00000u);
    for (int slot : {0, 2, 7, 8, -1, 1000}) EXPECT_EQ(GetSlotAddr(slot), 0u) << slot;
}

TEST_F(Slots, module_class_follows_the_identification_byte) {
    // Maps identification byte to class. The last four rows are bytes without a class, which must
    // give 0; 255 is also what an empty slot reads.
    const std::map<int, int> expected = {
        {97, 0x80}, {3, 0x80},  {197, 0x80}, {13, 0x80}, {14, 0x80}, {20, 0xC0}, {45, 0xC0},
        {21, 0xC2}, {55, 0xC2}, {23, 0xC3},  {24, 0xC3}, {47, 0xE0}, {46, 0xE2}, {44, 0xE3},
        {2, 0},     {0, 0},     {200, 0},    {255, 0},
    };
    for (const auto &[id, moduleClass] : expected) {
        script(static_cast<uint8_t>(id));
        EXPECT_EQ(GetModuleType(1), moduleClass) << "identification byte " << id;
    }
}

TEST_F(Slots, every_identification_reads_offset_zero_once) {
    script(97);
    char text[8];
    GetModuleType(1);
    GetNameOfModule(1, text);
    // One scripted byte serves both calls. Two reads in the trace show that each call does its own
    // read at offset 0 and takes nothing from the other.
    EXPECT_EQ(portTrace(sim), (Steps{R(0, 97), R(0, 97)}));
}

TEST_F(Slots, catalogue_texts_of_the_library_modules) {
    // The text is 6410 plus the returned number: byte 97 gives 62 and so 6472. Bytes without a
    // class give number 0 and the text 6410.
    const std::map<int, std::pair<int, std::string>> expected = {
        {97, {62, "6472"}}, {32, {62, "6472"}}, {13, {125, "6535"}},
        {14, {136, "6546"}}, {200, {0, "6410"}}, {2, {0, "6410"}},
    };
    for (const auto &[id, name] : expected) {
        script(static_cast<uint8_t>(id));
        // Filled with x so that the terminator must come from the function.
        char text[8] = "xxxxxxx";
        EXPECT_EQ(GetNameOfModule(1, text), name.first) << id;
        EXPECT_EQ(std::string(text), name.second) << id;
    }
}

TEST_F(Slots, catalogue_numbers_are_shared_only_by_the_grouped_bytes) {
    // The sets of identification bytes that may share a catalogue number; any other sharing fails
    // below.
    const std::set<std::set<int>> groups = {{3, 7, 8, 9}, {5, 133, 197}, {32, 97}, {34, 35}};
    std::map<int, std::set<int>> byNumber;
    for (int id = 0; id < 256; ++id) {
        script(static_cast<uint8_t>(id));
        char text[8];
        const int number = GetNameOfModule(1, text);
        if (GetModuleType(1) == 0) {
            EXPECT_EQ(number, 0) << id;
            continue;
        }
        // Numbers 17 to 144 give texts from 6427 to 6554, four digits plus a terminator, which fit
        // the eight-character buffer.
        EXPECT_GE(number, 17) << id;
        EXPECT_LE(number, 144) << id;
        EXPECT_EQ(std::string(text), std::to_string(6410 + number)) << id;
        byNumber[number].insert(id);
    }
    size_t listed = 0;
    for (const auto &[number, ids] : byNumber) {
        listed += ids.size();
        if (ids.size() > 1) {
            EXPECT_EQ(groups.count(ids), 1u) << "number " << number;
        }
    }
    // The totals tie together: the four groups hold 11 bytes under 4 numbers, and the other 31
    // bytes have a number each, so 42 bytes give 35 numbers. A new module changes these totals.
    EXPECT_EQ(listed, 42u);
    EXPECT_EQ(byNumber.size(), 35u);
}

TEST_F(Slots, nothing_is_cached_between_identifications) {
    script(97);
    EXPECT_EQ(GetModuleType(1), 0x80);
    script(44);
    EXPECT_EQ(GetModuleType(1), 0xE3);
    sim.removeModule();  // an empty slot reads 0xFF
    EXPECT_EQ(GetModuleType(1), 0);
}

TEST_F(Slots, slots_outside_the_table_or_without_hardware_read_no_port) {
    script(97);
    // Slots -1, 8 and 100 lie outside the table, while 0, 2 and 7 have the base address 0. Both
    // kinds must be turned away before a port is read.
    for (int slot : {-1, 8, 100, 0, 2, 7}) {
        char text[8] = "xxxxxxx";
        EXPECT_EQ(GetModuleType(slot), 0) << slot;
        EXPECT_EQ(GetNameOfModule(slot, text), 0) << slot;
        EXPECT_EQ(std::string(text), "6410") << slot;
    }
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(Slots, the_bounded_variant_cuts_the_text_to_the_buffer) {
    script(97);
    char text[8] = "xxxxxxx";
    // The size limits only the text, never the returned number. Size 3 keeps two characters and
    // the zero, size 1 only the zero, and size 0 or a null buffer writes nothing.
    EXPECT_EQ(GetNameOfModuleEx(1, text, 3), 62);
    EXPECT_EQ(std::string(text), "64");
    EXPECT_EQ(GetNameOfModuleEx(1, text, 1), 62);
    EXPECT_EQ(std::string(text), "");
    text[0] = 'x';
    EXPECT_EQ(GetNameOfModuleEx(1, text, 0), 62);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(GetNameOfModuleEx(1, nullptr, 8), 62);
}

TEST_F(Slots, serial_family_switch_writes_one_bit_per_slot_to_the_board_port) {
    // Slots 1, 2, 3 and 7 set the bit with their own number, so slot 3 gives 0x08. 258 gives the
    // bit of slot 2, which matches its low byte, and 0, 9 and -1 fall back to the bit of slot 1.
    const std::map<int, int> expected = {{1, 0x02}, {2, 0x04}, {3, 0x08}, {7, 0x80}, {9, 0x02},
                                         {0, 0x02}, {258, 0x04}, {-1, 0x02}};
    for (const auto &[slot, value] : expected) {
        // Cleared for each slot so that the comparison also proves there was exactly one write and
        // no read.
        clearTrace();
        ChangeSlotTo53M(slot);
        EXPECT_EQ(portTrace(sim), (Steps{WriteAt(0xABB00700u, value)})) << slot;
    }
}

}  // namespace
