// The chip models of the simulated 6472 on their own: the 8254 and the 93C46
// driven as their data sheets describe.
#include <vector>

#include <gtest/gtest.h>

#include "chip_8254.h"
#include "eeprom_93c46.h"

namespace {

using kivo::sim::Chip8254;
using kivo::sim::Eeprom93C46;

constexpr int kControl = 3;

void loadCount(Chip8254 &chip, int counter, uint8_t mode, uint16_t count) {
    chip.write(kControl, static_cast<uint8_t>(counter << 6 | 0x30 | mode << 1));
    chip.write(counter, static_cast<uint8_t>(count & 0xFF));
    chip.write(counter, static_cast<uint8_t>(count >> 8));
}

uint16_t latchAndRead(Chip8254 &chip, int counter) {
    chip.write(kControl, static_cast<uint8_t>(counter << 6));
    const uint8_t low = chip.read(counter);
    const uint8_t high = chip.read(counter);
    return static_cast<uint16_t>(high << 8 | low);
}

TEST(Chip8254Model, mode_0_loads_the_count_on_the_first_edge_and_counts_down_after_it) {
    Chip8254 chip;
    loadCount(chip, 1, 0, 0x0005);
    chip.clock(1, 1);
    EXPECT_EQ(latchAndRead(chip, 1), 0x0005);
    EXPECT_FALSE(chip.output(1));
    chip.clock(1, 4);
    EXPECT_EQ(latchAndRead(chip, 1), 0x0001);
    chip.clock(1, 1);
    EXPECT_EQ(latchAndRead(chip, 1), 0x0000);
    EXPECT_TRUE(chip.output(1));  // terminal count
    chip.clock(1, 3);
    EXPECT_EQ(latchAndRead(chip, 1), 0xFFFD);  // it goes on counting through 0
    chip.clock(1, 65536u * 3 + 2);             // whole turns by arithmetic
    EXPECT_EQ(latchAndRead(chip, 1), 0xFFFB);
}

TEST(Chip8254Model, a_latched_value_holds_until_both_bytes_are_read) {
    Chip8254 chip;
    loadCount(chip, 2, 0, 0x1234);
    chip.clock(2, 1);
    chip.write(kControl, 0x80);  // latch counter 2
    chip.clock(2, 0x100);
    chip.write(kControl, 0x80);  // ignored: the first latch is not read yet
    EXPECT_EQ(chip.read(2), 0x34);
    chip.clock(2, 0x100);
    EXPECT_EQ(chip.read(2), 0x12);
    EXPECT_EQ(latchAndRead(chip, 2), 0x1034);
    EXPECT_EQ(chip.count(0), 0);  // the other counters are apart
}

TEST(Chip8254Model, the_first_byte_of_a_new_mode_0_count_stops_the_counting) {
    Chip8254 chip;
    loadCount(chip, 0, 0, 0x0100);
    chip.clock(0, 11);
    chip.write(0, 0x00);  // low byte only
    chip.clock(0, 50);
    EXPECT_EQ(latchAndRead(chip, 0), 0x00F6);
    chip.write(0, 0x20);  // high byte: new count 0x2000, loaded by the next edge
    chip.clock(0, 3);
    EXPECT_EQ(latchAndRead(chip, 0), 0x1FFE);
    EXPECT_EQ(chip.read(kControl), 0xFF);  // the control register does not read
}

TEST(Chip8254Model, mode_3_runs_a_square_wave_of_the_loaded_period) {
    Chip8254 chip;
    loadCount(chip, 0, 3, 2000);
    chip.clock(0, 1);
    EXPECT_TRUE(chip.output(0));
    chip.clock(0, 999);
    EXPECT_TRUE(chip.output(0));
    chip.clock(0, 1);
    EXPECT_FALSE(chip.output(0));
    chip.clock(0, 1000);
    EXPECT_TRUE(chip.output(0));  // reloaded for the next period
    chip.clock(0, 2000u * 1000 + 500);
    EXPECT_EQ(latchAndRead(chip, 0), 1000);  // half way down the first half
}

// Drives the EEPROM lines as its data sheet draws them, one bus step at a time.
class EepromLines {
public:
    explicit EepromLines(Eeprom93C46 &chip) : chip_(chip) {}
    void select() { set(true, false, false); }
    void deselect() { set(false, false, false); }
    void bit(bool b) {
        set(true, false, b);
        set(true, true, b);
        set(true, false, b);
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Start bit, opcode and address, then any data.
    void command(uint8_t opcode, uint8_t address) {
        select();
        bit(true);
        bits(opcode, 2);
        bits(address, 6);
    }
    uint16_t readWord(uint8_t address) {
        command(2, address);
        EXPECT_FALSE(chip_.dataOut(now)) << "the dummy zero";
        uint16_t word = 0;
        for (int i = 0; i < 16; ++i) {
            bit(false);
            word = static_cast<uint16_t>(word << 1 | (chip_.dataOut(now) ? 1 : 0));
        }
        deselect();
        return word;
    }
    // An instruction without data (EWEN, EWDS, ERASE, ERAL), ended by deselecting.
    void instruction(uint8_t opcode, uint8_t address) {
        command(opcode, address);
        deselect();
    }
    void enableWrites() { instruction(0, 0x30); }
    void writeWord(uint8_t address, uint16_t word) {
        command(1, address);
        bits(word, 16);
        deselect();
    }
    void set(bool cs, bool clk, bool di) {
        now += 1;
        chip_.setLines(cs, clk, di, now);
    }
    uint64_t now = 0;

private:
    Eeprom93C46 &chip_;
};

TEST(Eeprom93C46Model, writes_are_refused_until_enabled) {
    Eeprom93C46 chip;
    EepromLines lines(chip);
    chip.setWord(3, 0x1111);
    lines.writeWord(3, 0x2222);
    EXPECT_EQ(chip.word(3), 0x1111);
    lines.select();
    EXPECT_TRUE(chip.dataOut(lines.now)) << "no cycle ran: nothing to show";
    lines.deselect();
    lines.enableWrites();
    lines.writeWord(3, 0x2222);
    EXPECT_EQ(chip.word(3), 0x2222);
    lines.now += Eeprom93C46::kWriteCycleUs;
    lines.instruction(0, 0x00);  // EWDS
    lines.writeWord(3, 0x3333);
    EXPECT_EQ(chip.word(3), 0x2222);
}

TEST(Eeprom93C46Model, the_write_cycle_shows_busy_then_ready_and_takes_no_instruction) {
    Eeprom93C46 chip;
    EepromLines lines(chip);
    lines.enableWrites();
    chip.setWord(9, 0xAAAA);
    lines.writeWord(5, 0xBEEF);
    lines.select();
    EXPECT_FALSE(chip.dataOut(lines.now));
    EXPECT_TRUE(chip.busy(lines.now));
    lines.deselect();
    lines.instruction(3, 9);  // ERASE while busy: no start bit is taken
    EXPECT_EQ(chip.word(9), 0xAAAA);
    lines.now += Eeprom93C46::kWriteCycleUs;
    lines.select();
    EXPECT_TRUE(chip.dataOut(lines.now));
    lines.deselect();
    EXPECT_EQ(lines.readWord(5), 0xBEEF);
}

TEST(Eeprom93C46Model, erase_and_the_whole_array_instructions) {
    Eeprom93C46 chip;
    EepromLines lines(chip);
    lines.enableWrites();
    lines.command(0, 0x10);  // WRAL
    lines.bits(0x5A5A, 16);
    lines.deselect();
    lines.now += Eeprom93C46::kWriteCycleUs;
    for (int a : {0, 31, 63}) EXPECT_EQ(chip.word(a), 0x5A5A) << a;
    lines.instruction(3, 31);  // ERASE
    lines.now += Eeprom93C46::kWriteCycleUs;
    EXPECT_EQ(chip.word(31), 0xFFFF);
    EXPECT_EQ(chip.word(30), 0x5A5A);
    lines.instruction(0, 0x20);  // ERAL
    lines.now += Eeprom93C46::kWriteCycleUs;
    EXPECT_EQ(chip.word(0), 0xFFFF);
    chip.powerOn();
    lines.writeWord(0, 0x0000);  // power-on: writing disabled again
    EXPECT_EQ(chip.word(0), 0xFFFF);
}

TEST(Eeprom93C46Model, data_in_changed_with_the_rising_clock_misses_its_set_up_time) {
    Eeprom93C46 chip;
    EepromLines lines(chip);
    // EWEN with each bit put on data in by the same write that raises the clock:
    // every edge takes the level before it, so the instruction never completes.
    lines.select();
    bool previous = false;
    for (bool b : {true, false, false, true, true, false, false, false, false}) {
        lines.set(true, false, previous);
        lines.set(true, true, b);
        previous = b;
    }
    lines.deselect();
    EXPECT_FALSE(chip.writeEnabled());
    lines.enableWrites();
    EXPECT_TRUE(chip.writeEnabled());
}

TEST(Eeprom93C46Model, a_stuck_write_cycle_stays_busy) {
    Eeprom93C46 chip;
    EepromLines lines(chip);
    chip.setStayBusy(true);
    lines.enableWrites();
    lines.writeWord(1, 0x1234);
    lines.now += 1000u * Eeprom93C46::kWriteCycleUs;
    lines.select();
    EXPECT_FALSE(chip.dataOut(lines.now));
    chip.setStayBusy(false);
    EXPECT_TRUE(chip.dataOut(lines.now));
}

}  // namespace
