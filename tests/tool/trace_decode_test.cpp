// The decoder turns port accesses into what they mean. The event sequences are
// built from the modules' wire protocols, access by access.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "trace_decode.h"

namespace kivo::test {
namespace {

using kivo::tool::TraceDecoder;

// Offsets passed to w and r are added to this base, so w(32, v) is recorded at address 0xBCA00020,
// the form in which the decoder receives addresses.
constexpr uint32_t kBase = 0xBCA00000u;

// Records port accesses and sleeps as a simulated trace, then decodes them. The recording methods
// return the object itself, so a chain such as e.w(...).r(...) reads in the order in which the
// hardware would see it.
class Events {
public:
    Events &w(uint32_t offset, uint8_t value) { return add(KIVOSIM_PORT_WRITE, offset, value); }
    Events &r(uint32_t offset, uint8_t value) { return add(KIVOSIM_PORT_READ, offset, value); }
    // The clock moves on before the event is stamped, so a sleep carries the time of its end: the
    // first sleep(5) gives 1005000. The product is computed in 32 bits, so ms must not exceed
    // 4294967.
    Events &sleep(uint32_t ms) {
        KivoSimEvent e{};
        e.kind = KIVOSIM_SLEEP;
        e.value = ms;
        e.time_us = time_ += ms * 1000;
        list.push_back(e);
        return *this;
    }
    // Each call feeds a new decoder, so decoding leaves the recorded list unchanged and carries
    // nothing over from an earlier call. finish() follows the last event and comes before the
    // lines are read.
    std::vector<std::string> decode(const std::string &module) const {
        TraceDecoder d(module);
        for (const KivoSimEvent &e : list) d.feed(e);
        d.finish();
        std::vector<std::string> lines;
        for (const auto &l : d.lines()) lines.push_back(l.text);
        return lines;
    }
    // Public because the wrong-copy test alters one recorded event before decoding.
    std::vector<KivoSimEvent> list;

private:
    Events &add(int kind, uint32_t offset, uint8_t value) {
        KivoSimEvent e{};
        e.kind = kind;
        e.address = kBase + offset;
        e.value = value;
        e.time_us = time_ += 10;
        list.push_back(e);
        return *this;
    }
    // Microseconds, starting at one second. Port accesses add 10 and sleeps their length, so time
    // stamps rise in list order.
    uint64_t time_ = 1000000;
};

// 93C46 lines on port +2: bit 0 chip select, bit 1 clock, bit 2 data in.
void eepStart(Events &e) { e.w(2, 0x04).w(2, 0x05).w(2, 0x07).w(2, 0x05); }
// Sends a byte highest bit first, three writes per bit: clock low with the old data level, clock
// low with the new one, clock high. Data thus settles before the rising edge that takes it. The
// first bit of 0x30, a 0 after a 1, gives 0x05, 0x01, 0x03.
void eepSend(Events &e, uint8_t byte) {
    // eepStart leaves the data line high, and the bytes that are followed by another byte in these
    // tests end in a 1 bit, so the first low phase keeps the level already on the line.
    int previous = 1;
    for (int k = 7; k >= 0; --k) {
        const int b = (byte >> k) & 1;
        e.w(2, static_cast<uint8_t>(0x01 + 4 * previous)).w(2, static_cast<uint8_t>(0x01 + 4 * b));
        e.w(2, static_cast<uint8_t>(0x03 + 4 * b));
        previous = b;
    }
}

TEST(CounterTrace, a_latched_counter_read_shows_as_one_word_of_its_channel) {
    Events e;
    e.w(2, 0xEF).w(32, 0x40).w(2, 0xFF);  // latch counter 1 of chip A
    // The low byte comes first: 0x34 and then 0x12 make 0x12 * 256 + 0x34 = 4660. Both reads must
    // fold into one line.
    e.w(2, 0x5F).r(32, 0x34).w(2, 0xFF);
    e.w(2, 0x5F).r(32, 0x12).w(2, 0xFF);
    const auto lines = e.decode("6472");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "chip A control <- 0x40 (counter 1: latch)");
    EXPECT_EQ(lines[1], "counter A1 (channel 1) -> 0x1234 (4660)");
}

TEST(CounterTrace, a_counter_restart_shows_its_mode_and_the_loaded_word) {
    Events e;
    e.w(2, 0xEF).w(40, 0xB0).w(2, 0xFF);  // chip B counter 2: low then high, mode 0
    e.w(2, 0xAF).w(40, 0xFF).w(2, 0xFF);
    e.w(2, 0xAF).w(40, 0xFF).w(2, 0xFF);
    const auto lines = e.decode("6472");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "chip B control <- 0xb0 (counter 2: low then high byte, mode 0, binary)");
    EXPECT_EQ(lines[1], "counter B2 (channel 7) <- 0xffff (65535)");
}

TEST(CounterTrace, an_eeprom_read_shows_the_word_it_carried) {
    Events e;
    eepStart(e);
    // The top two bits are the opcode, binary 10 for READ, and the lower six the word address, so
    // 0x85 reads word 5. The start bit was already sent by eepStart.
    eepSend(e, 0x80 | 5);
    e.w(2, 0x03).w(2, 0x01).w(2, 0x03).w(2, 0x01);  // the dummy bit
    const unsigned word = 0x1234;
    // The word arrives highest bit first in bit 0 of port +0. The constant 0x60 fills other bits
    // that the decoder must ignore: bit 12 of 0x1234 is set, so the fourth read gives 0x61.
    for (int k = 15; k >= 0; --k) e.w(2, 0x05).r(0, static_cast<uint8_t>(0x60 | ((word >> k) & 1))).w(2, 0x07);
    e.w(2, 0x01).w(2, 0x00);
    EXPECT_EQ(e.decode("6472"), (std::vector<std::string>{"EEPROM: READ word 5 -> 0x1234"}));
}

TEST(CounterTrace, an_eeprom_write_shows_the_word_and_how_long_the_chip_was_busy) {
    Events e;
    eepStart(e);
    // Opcode 00 has its meaning in the next two bits; 11 there is EWEN, and the last four bits
    // carry nothing.
    eepSend(e, 0x30);
    e.w(2, 0x05).w(2, 0x04).w(2, 0x00);
    eepStart(e);
    // Opcode 01 is WRITE, so 0x7F addresses word 63; the two data bytes follow high byte first.
    eepSend(e, 0x40 | 63);
    eepSend(e, 0xAB);
    eepSend(e, 0xCD);
    e.w(2, 0x05).w(2, 0x04).w(2, 0x00);
    // Writes with chip select low must add no line, since the expected list is compared in full.
    for (int k = 0; k < 10; ++k) e.w(2, 0x00);
    e.w(2, 0x01);
    // With chip select high again, bit 0 of port +0 tells whether the chip is done. It is 0 in two
    // polls and 1 in the third, hence "after 3 polls".
    for (int poll = 0; poll < 3; ++poll) e.w(2, 0x03).r(0, poll == 2 ? 0x61 : 0x60).w(2, 0x01);
    e.w(2, 0x00);
    EXPECT_EQ(e.decode("6472"), (std::vector<std::string>{"EEPROM: EWEN (writes enabled)",
                                                          "EEPROM: WRITE word 63 <- 0xabcd",
                                                          "EEPROM: ready after 3 polls"}));
}

TEST(AnalogTrace, a_calibration_transfer_shows_the_address_and_the_word) {
    // Preamble 0 1 1 0, address 5 least significant bit first, then 16 data
    // bits from bit 6 of the data port, first bit read = bit 0.
    for (const auto &[module, dataPort] : {std::pair<const char *, uint32_t>{"6253a", 6}, {"6361", 2}}) {
        Events e;
        // Bit 3 carries the data and bit 2 the clock: 0x12, 0x16 clocks in a 0 and 0x1A, 0x1E a 1.
        for (uint8_t v : {0x12, 0x16, 0x1A, 0x1E, 0x1A, 0x1E, 0x12, 0x16}) e.w(0, v);
        const unsigned address = 5;
        for (int k = 0; k < 6; ++k) {
            // Address 5 leaves as 1, 0, 1, 0, 0, 0.
            const uint8_t b = static_cast<uint8_t>((address >> k) & 1);
            e.w(0, static_cast<uint8_t>(0x12 + 8 * b)).w(0, static_cast<uint8_t>(0x16 + 8 * b));
        }
        e.w(0, 0x12);
        // Only the first and the last bit are set, so a transfer that lost or gained a bit would
        // give another number.
        const unsigned word = 0x8001;
        for (int k = 0; k < 16; ++k)
            e.w(0, 0x16).r(dataPort, static_cast<uint8_t>(((word >> k) & 1) ? 0x40 : 0x00)).w(0, 0x12);
        // Bit 1 was set in each write so far; its fall ends the transfer.
        e.w(0, 0x10);
        EXPECT_EQ(e.decode(module), (std::vector<std::string>{"calibration memory: word 5 -> 0x8001 (32769)"}))
            << module;
    }
}

// The 28 bytes of a frame written through the handshake: two status reads before each.
void frame(Events &e, uint8_t command, std::array<uint8_t, 8> p, uint8_t seq, bool waitFirst = false) {
    const std::vector<uint8_t> bytes = wireBytes(command, p, seq);
    bool busy = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (waitFirst && i == 0) {
            // These reads lack the 0x40 that stands for ready, so the decoder counts them as
            // waiting.
            e.r(2, 0x20).r(2, 0x20);
            busy = true;
        }
        e.r(2, 0x40).r(2, 0x40);
        // Once set, busy stays set for the whole frame, so each of the 28 bytes is preceded by a
        // sleep: 28 * 5 ms = 140 ms.
        if (busy) e.sleep(5);
        e.w(2, bytes[i]);
    }
}

TEST(MotionTrace, frames_show_as_commands_with_parameters_and_check_status) {
    Events e;
    // Steps are sign and magnitude, high byte first: 0x80 0x05 is -5, while 0x01 0x2C is 256 + 44
    // = +300.
    frame(e, 0x10, {0x80, 0x05, 0x01, 0x2C, 0, 0, 0, 0}, 7);
    frame(e, 0x04, {0x11, 0x00, 0x00, 0x03, 0xE8, 0, 0, 0}, 8, true);
    const auto lines = e.decode("6546");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "frame #7 INTP_PULSE burst dx -5 dy +300 [check ok]");
    EXPECT_EQ(lines[1],
              "frame #8 LSP_PULSE_MOVE X negative, 1000 pulses [check ok], card busy: waited 2 status reads, 28 "
              "sleeps (140 ms)");
}

TEST(MotionTrace, a_frame_with_a_wrong_check_byte_or_copy_is_reported) {
    Events e;
    frame(e, 0x32, {}, 1);
    int writes = 0;
    // The kind is tested first, so the counter moves on port writes only and the status reads
    // between them don't shift it. Index 20 is the 21st byte sent.
    for (KivoSimEvent &ev : e.list)
        if (ev.kind == KIVOSIM_PORT_WRITE && writes++ == 20) ev.value ^= 0x01;  // p3 of the second copy
    const auto lines = e.decode("6546");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("copies disagree"), std::string::npos) << lines[0];
}

TEST(MotionTrace, the_queue_flush_shows_its_clear_writes_and_stray_zeros) {
    Events e;
    e.w(4, 0).w(4, 0);
    // These zeros come without the status reads that precede frame bytes. They must be counted in
    // one line and must not hide the start of the frame that follows.
    for (int k = 0; k < 15; ++k) e.w(2, 0);
    frame(e, 0x32, {}, 3);
    EXPECT_EQ(e.decode("6546"),
              (std::vector<std::string>{"write +4 queue clear <- 0x00", "write +4 queue clear <- 0x00",
                                        "15 bytes outside frames to the data port (queue flush)",
                                        "frame #3 STOP_ALL [check ok]"}));
}

TEST(MotionTrace, stop_queries_show_the_status_bytes_and_the_sleep_between) {
    Events e;
    // The same value 0x40 means ready at +2 but X moving at +4, so the decoder must go by the
    // port.
    e.r(2, 0x40).r(4, 0x40).sleep(10).r(4, 0x00);
    EXPECT_EQ(e.decode("6546"),
              (std::vector<std::string>{"read  +2 status 1 -> 0x40 (ready)",
                                        "read  +4 status 2 -> 0x40 (X moving, Y stopped)", "sleep 10 ms",
                                        "read  +4 status 2 -> 0x00 (X stopped, Y stopped)"}));
}

TEST(BoardTrace, board_commands_are_named_and_debug_lines_of_port_reads_are_folded_in) {
    // Filled in by hand, because Events records only port accesses and sleeps.
    std::vector<KivoSimEvent> list(3);
    list[0].kind = KIVOSIM_DEBUG;
    std::snprintf(list[0].text, sizeof list[0].text, "IoReadByte bca00000\r\n");
    list[1].kind = KIVOSIM_PORT_READ;
    list[1].address = kBase;
    list[1].value = 14;
    list[2].kind = KIVOSIM_BOARD_CELL;
    list[2].command = 0x0D;
    list[2].accepted = 1;
    TraceDecoder d("plain");
    for (const KivoSimEvent &e : list) d.feed(e);
    d.finish();
    // Three events give two lines: the debug text only announces the port read after it, and it
    // doesn't count as a request either.
    ASSERT_EQ(d.lines().size(), 2u);
    EXPECT_EQ(d.lines()[0].text, "read  +0 identification -> 0x0e (identification byte 14)");
    EXPECT_EQ(d.lines()[1].text, "board 0x0d GetSystemSerialNumber: accepted");
    EXPECT_EQ(d.requests(), 2u);
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST(EncoderTrace, a_counter_read_shows_as_the_value_of_its_axis) {
    Events e;
    // Writes to +2 choose the byte and reads at +4 deliver it, low byte first.
    e.w(2, 0x04).r(4, 0x34).w(2, 0x05).r(4, 0x12).w(2, 0x07);  // axis 2: low, high, idle
    e.w(4, 0x03);                                              // axis 3 held clear: shown as it is
    const auto lines = e.decode("6535");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "axis 2 counter -> 0x1234 (4660)");
    EXPECT_EQ(lines[1], "write +4 axis 3 control <- 0x03 (between reads, held clear, mode 0x00)");
}

TEST(AnalogTrace, a_conversion_shows_when_it_became_ready_and_its_raw_code) {
    Events e;
    // The pulse on bit 7 starts a conversion, and bit 7 at +6 reports it ready on the third read.
    // The code is 0xFE from +2 and 0xFF from +4, so 0xFFFE, which is -2 as a signed 16-bit number.
    e.w(0, 0x80).w(0, 0x00).r(6, 0x00).r(6, 0x00).r(6, 0x80).r(2, 0xFE).r(4, 0xFF).w(0, 0x00);
    e.w(0, 0x80).w(0, 0x00);
    // Bit 7 never rises here, so the write after the loop finds the conversion still pending after
    // 10 reads.
    for (int k = 0; k < 10; ++k) e.r(6, 0x00);
    e.w(0, 0x00);
    const auto lines = e.decode("6253a");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "conversion: ready at status read 3, raw 0xfffe (-2)");
    EXPECT_EQ(lines[1], "write +0 control <- 0x00 (conversion line low)");
    EXPECT_EQ(lines[2], "conversion: not ready after 10 status reads");
    EXPECT_EQ(lines[3], "write +0 control <- 0x00 (conversion line low)");
}

}  // namespace
}  // namespace kivo::test
