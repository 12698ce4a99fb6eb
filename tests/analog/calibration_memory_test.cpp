// The simulated calibration memory seen from its control-port lines, and the
// non-volatile contents of both analog models.
#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "calibration_memory.h"

namespace {

using kivo::sim::AnalogInput6253A;
using kivo::sim::AnalogOutput6361;
using kivo::sim::CalibrationMemory;
using kivo::sim::NonVolatile;

constexpr uint8_t kSel = CalibrationMemory::kSelect, kClk = CalibrationMemory::kClock,
                  kDin = CalibrationMemory::kDataIn;

// Drives the lines by hand: each bit presented with the clock low, then raised.
class MemoryLines {
public:
    explicit MemoryLines(CalibrationMemory &memory) : memory_(memory) {}
    void bits(std::initializer_list<int> values) {
        for (int b : values) {
            memory_.controlWrite(static_cast<uint8_t>(kSel | (b ? kDin : 0)));
            memory_.controlWrite(static_cast<uint8_t>(kSel | kClk | (b ? kDin : 0)));
        }
    }
    void address(uint32_t a) {
        for (int k = 0; k < 6; ++k) bits({static_cast<int>((a >> k) & 1)});
    }
    // Clocks out n bits, first bit into bit 0.
    uint32_t clockOut(int n) {
        uint32_t value = 0;
        for (int k = 0; k < n; ++k) {
            memory_.controlWrite(kSel);
            memory_.controlWrite(kSel | kClk);
            value |= static_cast<uint32_t>(memory_.dataOut()) << k;
        }
        return value;
    }
    void deselect() { memory_.controlWrite(0x10); }

private:
    CalibrationMemory &memory_;
};

TEST(CalibrationMemoryModel, a_read_command_answers_least_significant_bit_first_and_runs_on) {
    CalibrationMemory memory;
    memory.setWord(5, 0x8001);
    memory.setWord(6, 0x1234);
    MemoryLines lines(memory);
    memory.controlWrite(0x10);
    lines.bits({0, 0, 1, 1, 0});  // leading zeros are ignored until the start bit
    lines.address(5);
    memory.controlWrite(kSel);
    EXPECT_FALSE(memory.dataOut());  // the dummy 0 ahead of the data
    EXPECT_EQ(lines.clockOut(16), 0x8001u);
    EXPECT_EQ(lines.clockOut(16), 0x1234u);  // sequential read into the next word
    lines.deselect();
    EXPECT_FALSE(memory.dataOut());
}

TEST(CalibrationMemoryModel, a_clock_edge_in_the_write_that_selects_is_not_taken) {
    CalibrationMemory memory;
    memory.setWord(0, 0xBEEF);
    memory.setWord(32, 0x0BAD);
    MemoryLines lines(memory);
    memory.controlWrite(0x00);
    memory.controlWrite(0xFF);  // select, clock and data rise together
    lines.bits({0, 1, 1, 0});
    lines.address(0);
    EXPECT_EQ(lines.clockOut(16), 0xBEEFu);
}

TEST(CalibrationMemoryModel, other_opcodes_leave_the_output_low_until_deselected) {
    CalibrationMemory memory;
    memory.setWord(3, 0xFFFF);
    MemoryLines lines(memory);
    memory.controlWrite(0x10);
    lines.bits({1, 0, 1});  // start bit, write opcode 0 1
    lines.address(3);
    EXPECT_EQ(lines.clockOut(16), 0u);
    lines.deselect();
    lines.bits({1, 1, 0});
    lines.address(3);
    EXPECT_EQ(lines.clockOut(16), 0xFFFFu);
}

TEST(CalibrationMemoryModel, contents_survive_a_restart_and_travel_in_named_blocks) {
    AnalogInput6253A input;
    input.calibration().setWord(63, 0x5AA5);
    input.restart();
    EXPECT_EQ(input.calibration().word(63), 0x5AA5);
    NonVolatile saved;
    input.saveNonVolatile(saved);
    AnalogOutput6361 output;
    output.calibration().setWord(0, 0x0042);
    output.saveNonVolatile(saved);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.count("6253A.calibration"), 1u);
    EXPECT_EQ(saved.count("6361.calibration"), 1u);

    AnalogInput6253A otherInput;
    AnalogOutput6361 otherOutput;
    otherInput.loadNonVolatile(saved);
    otherOutput.loadNonVolatile(saved);
    EXPECT_EQ(otherInput.calibration().word(63), 0x5AA5);
    EXPECT_EQ(otherOutput.calibration().word(0), 0x0042);
    EXPECT_EQ(otherOutput.calibration().word(56), output.calibration().word(56));

    NonVolatile damaged = {{"6253A.calibration", {1, 2, 3}}};
    otherInput.loadNonVolatile(damaged);  // a block of the wrong size is ignored
    EXPECT_EQ(otherInput.calibration().word(63), 0x5AA5);
}

TEST(AnalogInputModel, a_conversion_is_ready_a_set_time_after_the_start_edge) {
    AnalogInput6253A input;
    input.advanceTo(1000);
    input.setConversionTimeUs(30);
    input.setVolts(3, 5.0);
    input.write(2, 0x03);  // channel 3, 10 V range
    input.write(0, 0x80);
    input.advanceTo(1029);
    EXPECT_EQ(input.read(6) & 0x80, 0);
    input.write(0, 0x80);  // level held: no new start
    input.advanceTo(1030);
    EXPECT_EQ(input.read(6) & 0x80, 0x80);
    const int16_t raw = static_cast<int16_t>(input.read(2) | (input.read(4) << 8));
    EXPECT_EQ(raw, input.rawCode(5.0, 0));
    EXPECT_NEAR(raw, 16384 * 0.9931 + 23.4, 1.0);
    EXPECT_EQ(input.conversionsStarted(), 1u);
}

}  // namespace
