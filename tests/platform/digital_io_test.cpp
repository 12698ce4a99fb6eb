// Digital I/O: port order of every whole-width operation, the board commands
// that follow the port writes, read-backs, single bits and their message box,
// and slots without hardware.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::Board;
using kivo::sim::EventKind;
using Lines = std::vector<std::string>;

// A board that keeps the output record, answers the read-back with it and
// accepts or refuses each record command as told.
class RecordBoard : public Board {
public:
    // The value is stored even when acceptRecord is false, because the flags affect only the
    // returned result. Commands other than the two LED ones, the read-back included, answer with
    // acceptRecord.
    bool record(const PlatformRequest &request, PlatformReply &reply) override {
        if (request.command == KIVO_CMD_DIO_READ_BACK) reply.longResult = recorded;
        if (request.command == KIVO_CMD_DIO_RECORD) recorded = request.longValue;
        const bool led = request.command == KIVO_CMD_LED16 || request.command == KIVO_CMD_LED32;
        return led ? acceptLed : acceptRecord;
    }
    uint32_t recorded = 0;
    // Two separate flags let a test refuse the LED command while the record command succeeds,
    // which shows whose result a caller gets.
    bool acceptRecord = true;
    bool acceptLed = true;
};

std::string hex(uint64_t value) {
    // The longest text is "0x", 16 digits and the terminator, 19 characters. Digits are lowercase
    // and unpadded, so 0x0F prints as 0xf.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The trace as lines: port accesses by slot offset, board records with their
// words, message boxes.
Lines busTrace(const kivo::sim::Trace &trace) {
    // Lines keep the order of the events, so comparing two lists checks the sequence of accesses
    // as well as their values.
    Lines lines;
    for (const kivo::sim::Event &e : trace.events()) {
        const std::string offset = "+" + std::to_string(e.address - kivo::test::kBase);
        switch (e.kind) {
        case EventKind::PortRead: lines.push_back("R " + offset); break;
        case EventKind::PortWrite: lines.push_back("W " + offset + " " + hex(e.value)); break;
        case EventKind::BoardRecord:
            // words[2], the byteValue field, is left out of the line and has its own check in the
            // board command test.
            lines.push_back("record " + hex(e.words[0]) + " slot " + std::to_string(e.words[1]) +
                            " word " + hex(e.words[3]) + " long " + hex(e.words[4]));
            break;
        case EventKind::MessageBox: lines.push_back("box " + e.text); break;
        // Other events, such as AfterRequest, leave no line, so a test that cares about them must
        // look at the trace itself.
        default: break;
        }
    }
    return lines;
}

// Expected lines go through the same hex() as the recorded ones, so both sides share one number
// format.
std::string W(int offset, uint32_t value) {
    return "W +" + std::to_string(offset) + " " + hex(value);
}
std::string R(int offset) { return "R +" + std::to_string(offset); }
std::string record(uint32_t command, uint32_t word, uint32_t longValue, int slot = 1) {
    // The cast makes slot -1 print as 4294967295, matching the unsigned slot word in the trace.
    return "record " + hex(command) + " slot " + std::to_string(static_cast<uint32_t>(slot)) +
           " word " + hex(word) + " long " + hex(longValue);
}
std::string readBack(int slot = 1) { return record(0x0F, 0, 0, slot); }
std::string box(const char *caption) {
    // This text is compared letter for letter with what the message box shows, so its spelling has
    // to stay as it is.
    return std::string("box ") + caption + ": illegle bit order";
}

class DigitalIo : public kivo::test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The board and module are created here rather than as reference members, so both pointers
        // are null until SetUp has run.
        board = &sim.installBoard<RecordBoard>();
        module = &script(6);
    }
    // Returns everything since the last clearTrace(), so tests clear the trace just before the
    // call they examine.
    Lines bus() { return busTrace(sim.trace()); }

    RecordBoard *board = nullptr;
    kivo::sim::ScriptedModule *module = nullptr;
};

TEST_F(DigitalIo, inputs_are_read_highest_port_first_and_complemented_over_32_bits) {
    struct Case {
        const char *name;
        uint32_t (*read)(int);
        uint8_t ports[4];  // bytes at +2, +4, +6, +8
        uint32_t expected;
        Lines trace;
    };
    // DI_8 cuts its complement to 8 bits: 0xFE gives 0x01. DI_16 does not: 0x7FFE gives
    // 0xFFFF8001. DI_32 joins its ports to 0x00FFF00F, with +8 as the top byte, and returns
    // 0xFF000FF0.
    const Case cases[] = {
        {"DI_8", DI_8, {0xFE, 0x7F, 0, 0}, 0x01, {R(2)}},
        {"DI_16", DI_16, {0xFE, 0x7F, 0, 0}, 0xFFFF8001u, {R(4), R(2)}},
        {"DI_32", DI_32, {0x0F, 0xF0, 0xFF, 0x00}, 0xFF000FF0u, {R(8), R(6), R(4), R(2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Input bytes sit at the even offsets +2 to +8, lowest byte first.
        for (int i = 0; i < 4; ++i) module->set(2 + 2 * i, c.ports[i]);
        clearTrace();
        EXPECT_EQ(c.read(1), c.expected);
        EXPECT_EQ(bus(), c.trace);
    }
}

TEST_F(DigitalIo, outputs_write_their_ports_before_the_board_commands) {
    struct Case {
        const char *name;
        int (*write)(int, uint32_t);
        uint32_t value;
        Lines trace;
    };
    // Ports are written from the lowest byte up, the reverse of the input order. The 8-bit calls
    // cut the value first, so 0x1FF reaches both the port and the record as 0xFF. The 16-LED
    // command carries its value in the word field, the 32-LED and record commands in the long
    // field.
    const Case cases[] = {
        {"DO_8", DO_8, 0x1FF, {W(0, 0xFF), record(0x10, 0, 0xFF)}},
        {"DIO_DO_8", DIO_DO_8, 0x1A5, {W(0, 0xA5), record(0x10, 0, 0xA5)}},
        {"DO_16", DO_16, 0x1234,
         {W(0, 0x34), W(2, 0x12), record(0x11, 0x1234, 0), record(0x10, 0, 0x1234)}},
        // the whole value goes to the board commands, not only the bits written
        {"DO_16 wide", DO_16, 0xABCD1234u,
         {W(0, 0x34), W(2, 0x12), record(0x11, 0xABCD1234u, 0), record(0x10, 0, 0xABCD1234u)}},
        {"DIO_DO_16 without LEDs", DIO_DO_16, 0x51234,
         {W(0, 0x34), W(2, 0x12), record(0x10, 0, 0x51234)}},
        {"DO_32", DO_32, 0x89ABCDEFu,
         {W(0, 0xEF), W(2, 0xCD), W(4, 0xAB), W(6, 0x89), record(0x12, 0, 0x89ABCDEFu),
          record(0x10, 0, 0x89ABCDEFu)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearTrace();
        EXPECT_EQ(c.write(1, c.value), 1);
        EXPECT_EQ(bus(), c.trace);
    }
}

TEST_F(DigitalIo, outputs_return_the_result_of_the_last_board_command) {
    board->acceptLed = false;
    // The record command 0x10 comes last in the sequence, so its acceptance decides the result and
    // a refused LED command goes unnoticed by the caller.
    EXPECT_EQ(DO_16(1, 1), 1);  // the LED refusal is not the last call
    EXPECT_EQ(DO_32(1, 1), 1);
    board->acceptRecord = false;
    board->acceptLed = true;
    // Now the LED commands succeed and the record command fails, which turns the result of all
    // five writers to 0.
    for (int (*write)(int, uint32_t) : {DO_8, DO_16, DO_32, DIO_DO_8, DIO_DO_16}) {
        EXPECT_EQ(write(1, 1), 0);
    }
}

TEST_F(DigitalIo, read_backs_ask_the_platform_record_and_touch_no_port) {
    board->recorded = 0x89ABCDEFu;
    struct Case {
        const char *name;
        uint32_t (*readBack)(int);
        uint32_t expected;
    };
    // Only the 8-bit read-backs cut the record to their width. The 16-bit ones return all 32 bits,
    // so a caller who wants 16 has to mask them.
    const Case cases[] = {
        {"DO_8_RB", DO_8_RB, 0xEF},           {"DIO_DO_8_RB", DIO_DO_8_RB, 0xEF},
        {"DO_16_RB", DO_16_RB, 0x89ABCDEFu},  {"DO_32_RB", DO_32_RB, 0x89ABCDEFu},
        {"DIO_DO_16_RB", DIO_DO_16_RB, 0x89ABCDEFu}, {"GetDIOData32", GetDIOData32, 0x89ABCDEFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearTrace();
        EXPECT_EQ(c.readBack(1), c.expected);
        // One read-back record and nothing else: the value comes from the board, not from the
        // output ports.
        EXPECT_EQ(bus(), (Lines{readBack()}));
    }
}

TEST_F(DigitalIo, board_commands_carry_slot_and_value_in_their_fields) {
    // ShowLED16 passes 0x12345 on uncut, although it has more than 16 bits.
    EXPECT_EQ(ShowLED16(3, 0x12345), 1);
    EXPECT_EQ(ShowLED32(4, 0x89ABCDEFu), 1);
    EXPECT_EQ(WriteDIOData32(5, 0xFEDCBA98u), 1);
    EXPECT_EQ(bus(), (Lines{record(0x11, 0x12345, 0, 3), record(0x12, 0, 0x89ABCDEFu, 4),
                            record(0x10, 0, 0xFEDCBA98u, 5)}));
    for (const kivo::sim::Event &e : sim.trace().events()) {
        EXPECT_EQ(e.words[2], 0u);  // byteValue unused
        EXPECT_NE(e.kind, EventKind::AfterRequest);  // board records get no follow-up call
    }
}

TEST_F(DigitalIo, output_bits_change_one_bit_of_the_recorded_value) {
    struct Case {
        const char *name;
        void (*writeBit)(int, int, int);
        uint32_t recorded;
        int bit;
        int on;
        Lines trace;
    };
    // A bit call reads the record, changes the bit and writes the full width again: 0x0F with bit
    // 7 set becomes 0x8F. Any nonzero "on" sets the bit, as the 5 shows: 0x1F0 is cut to 0xF0 and
    // becomes 0xF1. In the DIO_DO_16_BW case bit 4 of 0x12345 is already 0, yet both ports and
    // both board commands are still sent.
    const Case cases[] = {
        {"DO_8_BW set", DO_8_BW, 0x0F, 7, 1, {readBack(), W(0, 0x8F), record(0x10, 0, 0x8F)}},
        {"DO_8_BW clear", DO_8_BW, 0x0F, 0, 0, {readBack(), W(0, 0x0E), record(0x10, 0, 0x0E)}},
        // only the low 8 bits of the record take part
        {"DO_8_BW wide record", DO_8_BW, 0x1F0, 0, 5,
         {readBack(), W(0, 0xF1), record(0x10, 0, 0xF1)}},
        {"DIO_DO_8_BW", DIO_DO_8_BW, 0x80, 7, 0, {readBack(), W(0, 0x00), record(0x10, 0, 0x00)}},
        {"DO_16_BW", DO_16_BW, 0x0001, 15, 1,
         {readBack(), W(0, 0x01), W(2, 0x80), record(0x11, 0x8001, 0), record(0x10, 0, 0x8001)}},
        // written with DO_16, so the 16-LED display follows
        {"DIO_DO_16_BW", DIO_DO_16_BW, 0x12345, 4, 0,
         {readBack(), W(0, 0x45), W(2, 0x23), record(0x11, 0x12345, 0), record(0x10, 0, 0x12345)}},
        {"DO_32_BW", DO_32_BW, 0, 31, 1,
         {readBack(), W(0, 0), W(2, 0), W(4, 0), W(6, 0x80), record(0x12, 0, 0x80000000u),
          record(0x10, 0, 0x80000000u)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, because the record command of the previous case has
        // overwritten it.
        board->recorded = c.recorded;
        clearTrace();
        c.writeBit(1, c.bit, c.on);
        EXPECT_EQ(bus(), c.trace);
    }
}

TEST_F(DigitalIo, an_output_bit_outside_the_width_shows_the_box_after_the_read_back_only) {
    struct Case {
        const char *name;
        void (*writeBit)(int, int, int);
        int width;
    };
    const Case cases[] = {{"DO_8_BW", DO_8_BW, 8},       {"DO_16_BW", DO_16_BW, 16},
                          {"DO_32_BW", DO_32_BW, 32},    {"DIO_DO_8_BW", DIO_DO_8_BW, 8},
                          {"DIO_DO_16_BW", DIO_DO_16_BW, 16}};
    for (const Case &c : cases) {
        // The width itself is the first bit number out of range, since bits count from 0.
        for (int bit : {c.width, -1, 1000}) {
            SCOPED_TRACE(std::string(c.name) + " bit " + std::to_string(bit));
            clearTrace();
            c.writeBit(1, bit, 1);
            // The range check comes after the read-back and before any output, so a bad bit number
            // leaves both the ports and the record as they were.
            EXPECT_EQ(bus(), (Lines{readBack(), box(c.name)}));
        }
    }
    // The trace still holds the last call of the loop, DIO_DO_16_BW with bit 1000, whose final
    // event is the box.
    const kivo::sim::Event shown = sim.trace().events().back();
    EXPECT_EQ(shown.value, 0u);  // a plain box with an OK button
}

TEST_F(DigitalIo, input_bits_read_the_inputs_then_pick_the_bit) {
    // Zero bits are active: bit 0 at +2, bit 15 at +4 and bit 31 at +8. Port +6 has none, so bit
    // 16 reads 0.
    module->set(2, 0xFE).set(4, 0x7F).set(6, 0xFF).set(8, 0x7F);
    EXPECT_EQ(DI_16_BW(1, 15), 1);
    EXPECT_EQ(DI_16_BW(1, 14), 0);
    EXPECT_EQ(DI_8_BW(1, 0), 1);
    EXPECT_EQ(DI_8_BW(1, 1), 0);
    EXPECT_EQ(DI_32_BW(1, 31), 1);
    EXPECT_EQ(DI_32_BW(1, 16), 0);
    clearTrace();
    DI_16_BW(1, 3);
    // Bit 3 lies in the port at +2 alone, but the whole 16-bit input is read, high port first,
    // before the bit is picked.
    EXPECT_EQ(bus(), (Lines{R(4), R(2)}));
}

TEST_F(DigitalIo, an_input_bit_outside_the_width_shows_the_box_and_gives_zero) {
    // With every input active, a bit inside the width would read 1, so the 0 below can only come
    // from the range check.
    module->set(2, 0x00).set(4, 0x00).set(6, 0x00).set(8, 0x00);  // every input active
    struct Case {
        const char *name;
        int (*readBit)(int, int);
        int width;
        Lines reads;
    };
    const Case cases[] = {{"DI_8_BW", DI_8_BW, 8, {R(2)}},
                          {"DI_16_BW", DI_16_BW, 16, {R(4), R(2)}},
                          {"DI_32_BW", DI_32_BW, 32, {R(8), R(6), R(4), R(2)}}};
    for (const Case &c : cases) {
        for (int bit : {c.width, -1}) {
            SCOPED_TRACE(std::string(c.name) + " bit " + std::to_string(bit));
            clearTrace();
            EXPECT_EQ(c.readBit(1, bit), 0);
            // The ports are read before the bit number is checked, so the box follows the full set
            // of reads.
            Lines expected = c.reads;
            expected.push_back(box(c.name));
            EXPECT_EQ(bus(), expected);
        }
    }
}

TEST_F(DigitalIo, slots_without_hardware_get_no_port_access_and_no_output_command) {
    board->recorded = 0x1234;
    // The scripted module answers in slot 1. These numbers cover empty slots as well as a negative
    // one.
    for (int slot : {0, 2, 7, 8, -1}) {
        SCOPED_TRACE(slot);
        clearTrace();
        EXPECT_EQ(DI_8(slot), 0u);
        EXPECT_EQ(DI_16(slot), 0u);
        EXPECT_EQ(DI_32(slot), 0u);
        // Bit 3 is within the width, so no box appears and the trace can stay empty.
        EXPECT_EQ(DI_16_BW(slot, 3), 0);
        EXPECT_EQ(DO_8(slot, 1), 0);
        EXPECT_EQ(DO_16(slot, 1), 0);
        EXPECT_EQ(DO_32(slot, 1), 0);
        EXPECT_EQ(DIO_DO_8(slot, 1), 0);
        EXPECT_EQ(DIO_DO_16(slot, 1), 0);
        // The outputs above returned 0 without sending an LED or record command, so the recorded
        // value is still 0x1234 for the read-back that follows.
        EXPECT_TRUE(bus().empty());
        // read-backs still ask the platform's record of that slot
        EXPECT_EQ(DO_16_RB(slot), 0x1234u);
        DO_8_BW(slot, 2, 1);
        // The first read-back belongs to DO_16_RB, the second to DO_8_BW, which reads the record
        // before its write comes to nothing. Bit 2 is valid, so there is no box either.
        EXPECT_EQ(bus(), (Lines{readBack(slot), readBack(slot)}));
    }
}

}  // namespace
