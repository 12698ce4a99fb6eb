// The bit-level EEPROM transfers: exact line sequences on the chip select port
// and the ready poll.
#include <vector>

#include "counter_fixture.h"

namespace {

using namespace kivo::test;

// 0x01 selects the chip, 0x02 is the clock and 0x04 the data line to the EEPROM, as the expected
// sequences use them. The tests compare whole sequences of levels, so an extra or missing write
// fails them even when the bits sent are right.
class CounterEeprom : public CounterUnit {
protected:
    static constexpr uint32_t kLines = kBase + 2;
    // Writes to +2 only.
    std::vector<uint8_t> lineWrites() const { return module->writesTo(2); }
    // The three writes of each bit, most significant first, as the line levels go.
    static std::vector<uint8_t> bitsOf(uint8_t byte, bool before = true) {
        // p is the data level left by the previous bit. The start bit leaves it high, hence the
        // default. For 0x80 the first bit gives 05 05 07, the second 05 01 03 and the third 01 01
        // 03.
        std::vector<uint8_t> out;
        bool p = before;
        for (int bit = 7; bit >= 0; --bit) {
            const bool b = (byte >> bit) & 1;
            out.insert(out.end(), {static_cast<uint8_t>(0x01 + 4 * p), static_cast<uint8_t>(0x01 + 4 * b),
                                   static_cast<uint8_t>(0x03 + 4 * b)});
            p = b;
        }
        return out;
    }
    static std::vector<uint8_t> join(std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(CounterEeprom, send_byte_changes_data_only_while_the_clock_is_low) {
    kivo::counter::EepSendByte(kLines, 0x80);
    const std::vector<uint8_t> expected = {0x05, 0x05, 0x07, 0x05, 0x01, 0x03, 0x01, 0x01, 0x03,
                                           0x01, 0x01, 0x03, 0x01, 0x01, 0x03, 0x01, 0x01, 0x03,
                                           0x01, 0x01, 0x03, 0x01, 0x01, 0x03};
    EXPECT_EQ(lineWrites(), expected);
    // Eight bits of three writes each, with no read and no access to another port.
    EXPECT_EQ(module->accesses().size(), 24u);
}

TEST_F(CounterEeprom, read_word_sends_start_and_command_then_passes_the_dummy_bit) {
    // 0x1234, most significant bit first, on bit 0 of +0.
    std::vector<uint8_t> bits;
    // The upper bits of each reading hold 0x60, so the word comes out right only if the driver
    // masks bit 0.
    for (int bit = 15; bit >= 0; --bit) bits.push_back(static_cast<uint8_t>(0x60 | ((0x1234 >> bit) & 1)));
    module->queue(0, bits);
    uint16_t high = 0, low = 0;
    ASSERT_EQ(i6472_EepReadWord(1, 5, &high, &low), 0);
    EXPECT_EQ(high, 0x12);
    EXPECT_EQ(low, 0x34);

    Steps expected;
    for (uint8_t v : {0x04, 0x05, 0x07, 0x05}) expected.push_back(W(2, v));
    // These 24 writes are the command byte 0x85: the read opcode 10 followed by address 5 in six
    // bits.
    for (uint8_t v : {0x05, 0x05, 0x07, 0x05, 0x01, 0x03, 0x01, 0x01, 0x03, 0x01, 0x01, 0x03,
                      0x01, 0x01, 0x03, 0x01, 0x05, 0x07, 0x05, 0x01, 0x03, 0x01, 0x05, 0x07})
        expected.push_back(W(2, v));
    for (uint8_t v : {0x03, 0x01, 0x03, 0x01}) expected.push_back(W(2, v));
    // Each bit is read while the clock is low, and the rising clock after it brings up the next
    // one.
    for (int bit = 0; bit < 16; ++bit) expected = expected + Steps{W(2, 0x05), R(0), W(2, 0x07)};
    expected = expected + Steps{W(2, 0x01), W(2, 0x00)};
    EXPECT_EQ(portTrace(sim), expected);
    EXPECT_EQ(expected.size(), 82u);
}

TEST_F(CounterEeprom, write_enable_and_disable_are_one_command_and_a_deselect) {
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    EXPECT_EQ(lineWrites(), join({{0x04, 0x05, 0x07, 0x05}, bitsOf(0x30), {0x05, 0x04, 0x00}}));
    // Without this the second comparison would also see the writes of the enable command.
    module->clearAccesses();
    ASSERT_EQ(i6472_EepWriteDisable(1), 0);
    EXPECT_EQ(lineWrites(), join({{0x04, 0x05, 0x07, 0x05}, bitsOf(0x00), {0x05, 0x04, 0x00}}));
    EXPECT_EQ(module->accesses().size(), 31u);
}

TEST_F(CounterEeprom, write_word_polls_until_the_data_line_shows_ready) {
    module->queue(0, {0x60, 0x60, 0x61});  // busy, busy, ready
    ASSERT_EQ(i6472_EepWriteWord(1, 63, 0x1AB, 0x2CD), 0);
    const std::vector<uint8_t> frame =
        join({{0x04, 0x05, 0x07, 0x05}, bitsOf(0x7F), bitsOf(0xAB), bitsOf(0xCD),
              {0x05, 0x04, 0x00}, std::vector<uint8_t>(10, 0x00), {0x01}});
    EXPECT_EQ(frame.size(), 90u);
    // One clock pulse for each of the three polls, then the deselect.
    const std::vector<uint8_t> polls = {0x03, 0x01, 0x03, 0x01, 0x03, 0x01, 0x00};
    EXPECT_EQ(lineWrites(), join({frame, polls}));
    EXPECT_EQ(module->readsOf(0), 3u);
}

}  // namespace
