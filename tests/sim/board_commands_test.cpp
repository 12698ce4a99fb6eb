// The board command table against what the library sends and the board model
// does: every command the library sends is in the table with its form, and the
// bytes the table says a command reads are what the controller records.
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "board_commands.h"
#include "capi_fixture.h"
#include "controller.h"
#include "capi_internal.h"

namespace {

using kivo::sim::BufferLength;
using kivo::sim::BufferSpec;
using kivo::sim::BufferUse;
using kivo::sim::findBoardCommand;
using kivo::sim::RequestForm;
using kivo::test::CApiSimTest;

// Walks the table entry by entry and stops at no failure, so one run names every inconsistent
// command through the scoped trace.
TEST(BoardCommands, numbers_are_unique_and_every_cell_buffer_has_a_length) {
    std::set<uint32_t> numbers;
    for (const auto &c : kivo::sim::boardCommands()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(numbers.insert(c.number).second);
        // Compares addresses, not contents: the lookup has to hand back the table's own entry,
        // which also proves that no earlier entry answers to the same number.
        EXPECT_EQ(findBoardCommand(c.number), &c);
        for (const BufferSpec &b : {c.in, c.out}) {
            // The two None values go together in both directions: a used buffer has a length rule,
            // and an unused one has none.
            EXPECT_EQ(b.use == BufferUse::None, b.length == BufferLength::None);
        }
        // A command that takes an argument block reads a fixed number of bytes, because the
        // block's size does not depend on the call.
        if (c.block.words > 0) {
            EXPECT_EQ(c.in.length, BufferLength::Fixed);
        }
    }
    EXPECT_EQ(findBoardCommand(0x99), nullptr);
}

// A result of 0 means that the sizes of the call do not satisfy the rule, so nothing may be read
// or written through that buffer.
TEST(BoardCommands, buffer_lengths_follow_the_sizes_of_the_call) {
    struct Case {
        BufferSpec spec;
        uint32_t parameter, outSize;
        size_t bytes;
    };
    // For Parameter the length field is an upper limit: with 6, a parameter of 6 gives 6 bytes,
    // while 7 and 0 give none. The WithinOutSize rules refuse instead of truncating, so 4 fixed
    // bytes against an out size of 3 give 0, not 3.
    const Case cases[] = {
        {{BufferUse::Write, BufferLength::Fixed, 4, ""}, 0, 0, 4},
        {{BufferUse::Write, BufferLength::FixedWithinOutSize, 4, ""}, 0, 4, 4},
        {{BufferUse::Write, BufferLength::FixedWithinOutSize, 4, ""}, 0, 3, 0},
        {{BufferUse::Read, BufferLength::Parameter, 6, ""}, 6, 0, 6},
        {{BufferUse::Read, BufferLength::Parameter, 6, ""}, 7, 0, 0},
        {{BufferUse::Read, BufferLength::Parameter, 6, ""}, 0, 0, 0},
        {{BufferUse::Read, BufferLength::ParameterWithinOutSize, 0, ""}, 100, 100, 100},
        {{BufferUse::Read, BufferLength::ParameterWithinOutSize, 0, ""}, 101, 100, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kivo::sim::bufferBytes(c.spec, c.parameter, c.outSize), c.bytes)
            << c.parameter << " " << c.outSize;
    }
}

class BoardCommandsOnTheWire : public CApiSimTest {};

// Every request the library's board functions send names a command of the
// table in the form the table gives.
TEST_F(BoardCommandsOnTheWire, every_board_request_the_library_sends_is_in_the_table) {
    uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
    uint8_t buffer[8] = {};
    uint8_t bytes[16] = {0x00, 0x11};
    uint32_t offset = 0;
    // Return values are ignored here, since only the requests left in the trace matter. A command
    // added to the table needs a call in this list, or the last loop reports it as not sent.
    EnableWDT(1000);
    DisableWDT();
    WatchDogReset();
    EnableOSWDT(1000);
    DisableOSWDT();
    WatchDogSWEven();
    ClearWDTSWEven();
    WatchDogTimeOutType(1);
    WriteEEP(1, 2, 3);
    ReadEEP(1, 2);
    ProgramMAC(6, mac);
    ReadMAC(0, buffer);
    GetSystemSerialNumber(buffer);
    GetKernelVersion(buffer);
    GetFlashSize_Img(buffer);
    FlashErase_Img(0);
    FlashErase_Reg(0);
    FlashWriteString_Img(16, 2, bytes, sizeof bytes);
    FlashWriteString_Reg(16, 2, bytes, sizeof bytes);
    WRITE_BYTE_Img(0x100AA);
    READ_BYTE_Img(&offset);
    WriteDIOData32(1, 5);
    GetDIOData32(1);
    ShowLED16(1, 1);
    ShowLED32(1, 1);
    AutoScan(1, 2, 3);
    IoWriteByte(0xBCA00000u, 1);
    IoReadByte(0xBCA00000u);
    std::set<uint32_t> seen;
    KivoSimEvent e;
    for (size_t i = 0; kivosim_trace_event(sim, i, &e); ++i) {
        if (e.kind == KIVOSIM_PORT_READ || e.kind == KIVOSIM_PORT_WRITE) continue;
        if (e.kind != KIVOSIM_BOARD_CELL && e.kind != KIVOSIM_BOARD_RECORD && e.kind != KIVOSIM_SCAN) continue;
        // The assertion ends the test on an unknown number because the next line dereferences the
        // entry.
        const auto *command = findBoardCommand(e.command);
        ASSERT_NE(command, nullptr) << std::hex << e.command;
        // Scan events are held to the same rule as record events: their command must not have the
        // cell form.
        EXPECT_EQ(command->form == RequestForm::Cell, e.kind == KIVOSIM_BOARD_CELL) << command->name;
        seen.insert(e.command);
    }
    for (const auto &c : kivo::sim::boardCommands()) {
        // Port reads and writes were skipped in the loop above, so these two numbers can't be in
        // the set and are excused.
        if (c.number == KIVO_CMD_IO_READ_BYTE || c.number == KIVO_CMD_IO_WRITE_BYTE) continue;
        EXPECT_TRUE(seen.count(c.number)) << c.name << " was not sent";
    }
}

TEST_F(BoardCommandsOnTheWire, the_trace_keeps_the_bytes_a_cell_command_reads) {
    WriteEEP(1, 2, 0xA5);
    uint8_t bytes[4] = {0xF0, 0x0F, 0x55, 0xAA};
    FlashWriteString_Img(0x1234, 4, bytes, sizeof bytes);
    const auto &events = sim->controller.trace().events();
    std::vector<uint64_t> read;
    for (const auto &e : events)
        if (e.kind == kivo::sim::EventKind::BoardCell) read.push_back(e.words[4]);
    // Events come in call order, so the EEPROM write is first and the flash write second. The size
    // is asserted before either element is indexed.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], 0xA5u);     // the value word in place
    EXPECT_EQ(read[1], 0x1234u);   // the first word of the argument block: the offset
}

}  // namespace
