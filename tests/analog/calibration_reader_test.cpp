// The bit-serial read of one calibration memory word, shared by both analog modules.
#include <gtest/gtest.h>

#include "analog/calibration_reader.h"
#include "calibration_frames.h"
#include "sim_fixture.h"

namespace {

using namespace kivo::test;
using kivo::analog::ReadCalibrationWord;

// Checks the exact port sequence and the assembled value of a calibration word read, using a
// scripted module that records accesses and plays back queued bytes. The expected traffic is built
// from a fixed preamble, six address bits, a clock-low write, the data phase and the idle write.
// Some tests spell these steps out, others compare with calibrationFrame. Scripting a slot again
// replaces its module, so references and queued answers belong to one script call.
class CalibrationReader : public SimTest {};

// The sixteen clocked reads around the data port, with the data line held at `s`.
Steps dataPhase(uint32_t s, uint32_t dataPort) {
    // The data port is read while the clock is high, between its rising and falling writes.
    return repeat(16, {W(0, s + 4), R(dataPort), W(0, s)});
}
// The command bits 0 1 1 0, each written with the clock low and then high: 0x12 and 0x16 for a 0,
// 0x1A and 0x1E for a 1.
const Steps kPreamble = {W(0, 0x12), W(0, 0x16), W(0, 0x1A), W(0, 0x1E),
                         W(0, 0x1A), W(0, 0x1E), W(0, 0x12), W(0, 0x16)};

TEST_F(CalibrationReader, address_0_sends_six_zero_bits_and_clocks_with_the_data_line_low) {
    script(25);
    ReadCalibrationWord(1, 0, 6);
    const Steps expected = kPreamble + repeat(6, {W(0, 0x12), W(0, 0x16)}) + Steps{W(0, 0x12)} +
                           dataPhase(0x12, 6) + Steps{W(0, 0x10)};
    EXPECT_EQ(portTrace(sim), expected);
}

// The data line keeps the level of the last address bit sent, bit 5, which is 1 for address 63.
TEST_F(CalibrationReader, address_63_keeps_the_data_line_high_through_the_data_phase) {
    script(25);
    ReadCalibrationWord(1, 63, 6);
    const Steps expected = kPreamble + repeat(6, {W(0, 0x1A), W(0, 0x1E)}) + Steps{W(0, 0x1A)} +
                           dataPhase(0x1A, 6) + Steps{W(0, 0x10)};
    EXPECT_EQ(portTrace(sim), expected);
}

TEST_F(CalibrationReader, address_5_goes_out_least_significant_bit_first) {
    script(25);
    ReadCalibrationWord(1, 5, 6);
    // 5 is 000101 in binary, so the order on the line is 1 0 1 0 0 0.
    const Steps address = {W(0, 0x1A), W(0, 0x1E), W(0, 0x12), W(0, 0x16), W(0, 0x1A), W(0, 0x1E),
                           W(0, 0x12), W(0, 0x16), W(0, 0x12), W(0, 0x16), W(0, 0x12), W(0, 0x16)};
    EXPECT_EQ(portTrace(sim), kPreamble + address + Steps{W(0, 0x12)} + dataPhase(0x12, 6) +
                                  Steps{W(0, 0x10)});
}

TEST_F(CalibrationReader, one_word_costs_54_writes_and_16_reads_of_the_data_port_only) {
    for (uint32_t dataPort : {6u, 2u}) {
        auto &module = script(25);
        clearTrace();
        ReadCalibrationWord(1, 37, dataPort);
        // Ten command and address bits take 20 writes, the clock-low write 1, sixteen data clocks
        // 32 and the idle write 1: 54.
        EXPECT_EQ(module.writesTo(0).size(), 54u) << dataPort;
        EXPECT_EQ(module.readsOf(dataPort), 16u) << dataPort;
        EXPECT_EQ(module.accesses().size(), 70u) << dataPort;
        EXPECT_EQ(portTrace(sim), calibrationFrame(37, dataPort)) << dataPort;
    }
}

TEST_F(CalibrationReader, both_data_ports_see_the_same_control_traffic) {
    auto &six = script(25);
    ReadCalibrationWord(1, 45, 6);
    // Copied, so the comparison does not depend on the module replaced below.
    const std::vector<uint8_t> viaSix = six.writesTo(0);
    EXPECT_EQ(six.readsOf(2), 0u);
    auto &two = script(26);  // replaces the first module
    ReadCalibrationWord(1, 45, 2);
    EXPECT_EQ(two.writesTo(0), viaSix);
    EXPECT_EQ(two.readsOf(6), 0u);
}

TEST_F(CalibrationReader, the_first_bit_read_is_bit_0_and_the_last_bit_15) {
    // The queued byte answers the first read and the set value all later ones.
    script(25).queue(6, {0x40}).set(6, 0x00);
    EXPECT_EQ(ReadCalibrationWord(1, 0, 6), 0x0001);
    std::vector<uint8_t> lastOnly(15, 0x00);
    lastOnly.push_back(0x40);
    script(26).queue(2, lastOnly);
    EXPECT_EQ(ReadCalibrationWord(1, 0, 2), 0x8000);
}

TEST_F(CalibrationReader, only_bit_6_of_the_data_port_counts) {
    // Noise 0xBF sets every bit except bit 6.
    script(25).queue(6, calibrationAnswer({0xA5C3}, 0xBF));
    EXPECT_EQ(ReadCalibrationWord(1, 9, 6), 0xA5C3);
    script(25).set(6, 0xFF);
    EXPECT_EQ(ReadCalibrationWord(1, 9, 6), 0xFFFF);
}

// Only address bits 0 to 5 are sent, and all six are 0 in 64.
TEST_F(CalibrationReader, address_64_reads_word_0) {
    script(25);
    ReadCalibrationWord(1, 64, 6);
    EXPECT_EQ(portTrace(sim), calibrationFrame(0, 6));
}

TEST_F(CalibrationReader, a_slot_without_hardware_reads_0_without_any_port_access) {
    // A stray read would return ones, so a result of 0 cannot come from the port.
    script(25).set(6, 0xFF);
    for (int slot : {0, 2, 7, -1, 8}) EXPECT_EQ(ReadCalibrationWord(slot, 3, 6), 0) << slot;
    EXPECT_TRUE(portTrace(sim).empty());
}

}  // namespace
