// The board services model on its own, through raw platform requests: output
// records and LEDs, EEPROM, MAC, identity words, flash areas, watchdogs in
// virtual time, the registry, and what a restart keeps.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_services.h"
#include "controller.h"
#include "digital_module.h"
#include "kivo_protocol.h"

namespace {

using namespace kivo::sim;
using Bytes = std::vector<uint8_t>;

// Holds a controller with the board services installed. The helpers build requests by hand, so a
// test chooses every word and size itself, including ones that must be refused.
class BoardModel : public ::testing::Test {
protected:
    // A record request; the reply's longResult in *result.
    int record(uint32_t command, uint32_t slot, uint32_t word, uint32_t longValue,
               uint32_t *result = nullptr) {
        PlatformRequest request{command, slot, 0, word, longValue};
        PlatformReply reply{};
        // The null last argument selects the record form; the cell form passes a pointer to its
        // command there.
        const int accepted = sim.ioControl(KIVO_IOCTL_CODE, &request, sizeof request, &reply,
                                           sizeof reply, nullptr);
        // The reply starts zeroed and is copied out even when the request is refused, so a refusal
        // shows up as 0 and not as the caller's old value.
        if (result != nullptr) *result = reply.longResult;
        return accepted;
    }
    // The outcome of a cell request: whether it was accepted, and what the command cell holds
    // afterwards. Several commands return their result in that cell.
    struct Cell {
        int accepted;
        uint32_t cell;
    };
    Cell cell(uint32_t command, const void *in, uint32_t inSize, void *out, uint32_t outSize) {
        // The command goes into a local copy because the board may overwrite the cell with a
        // result.
        uint32_t commandCell = command;
        const int accepted = sim.ioControl(KIVO_IOCTL_CODE, const_cast<void *>(in), inSize, out,
                                           outSize, &commandCell);
        return {accepted, commandCell};
    }
    // For commands without buffers the input size is not a length at all; it carries the command's
    // single value, such as a timeout or a sector number.
    int parameter(uint32_t command, uint32_t value) {
        return cell(command, nullptr, value, nullptr, 0).accepted;
    }
    int readEeprom(uint32_t block, uint32_t address, uint8_t *byte) {
        // The block sits in the upper 16 bits and the address in the lower 16, so block 3, address
        // 0x20 is sent as 0x00030020.
        return cell(KIVO_CMD_READ_EEP, nullptr, (block << 16) | address, byte, 1).accepted;
    }
    int writeEeprom(uint32_t block, uint32_t address, uint32_t value) {
        // The input size is again the packed location, so it says nothing about how many bytes lie
        // behind the pointer to the value.
        return cell(KIVO_CMD_WRITE_EEP, &value, (block << 16) | address, nullptr, 0).accepted;
    }
    uint32_t event() {
        // The preset differs from both event states, so a request that fills nothing can't pass
        // for 0 or 1. The out size stays 0 although a pointer is given.
        uint32_t value = 0xDEAD;
        cell(KIVO_CMD_WDT_SW_EVENT, nullptr, 0, &value, 0);
        return value;
    }
    Cell flashWrite(uint32_t command, uintptr_t offset, const std::vector<uint8_t> &data,
                    uint32_t count) {
        // The argument block is four pointer-sized words: offset, count, source address and source
        // size. The count is also sent as the input size, and the source again as the out buffer
        // with its size.
        const uintptr_t arguments[4] = {offset, count, reinterpret_cast<uintptr_t>(data.data()),
                                        data.size()};
        return cell(command, arguments, count, const_cast<uint8_t *>(data.data()),
                    static_cast<uint32_t>(data.size()));
    }
    // The controller's clock counts microseconds.
    void advanceMs(uint64_t ms) { sim.advance(ms * 1000); }

    // Must be declared before the board reference below, whose initializer installs the board into
    // this controller.
    Controller sim;
    BoardServices &board = sim.installBoard<BoardServices>();
};

// Slots 1 and 7 get different values and are read back only after both writes, so a shared record
// would show the wrong one.
TEST_F(BoardModel, each_slot_has_its_own_output_record_and_led_display) {
    EXPECT_EQ(record(KIVO_CMD_DIO_RECORD, 1, 0, 0x11112222u), 1);
    EXPECT_EQ(record(KIVO_CMD_DIO_RECORD, 7, 0, 0x7777u), 1);
    uint32_t value = 0;
    EXPECT_EQ(record(KIVO_CMD_DIO_READ_BACK, 1, 0, 0, &value), 1);
    EXPECT_EQ(value, 0x11112222u);
    EXPECT_EQ(record(KIVO_CMD_DIO_READ_BACK, 7, 0, 0, &value), 1);
    EXPECT_EQ(value, 0x7777u);
    // A slot that was never written is still a valid slot: the request is accepted and reads 0.
    EXPECT_EQ(record(KIVO_CMD_DIO_READ_BACK, 0, 0, 0, &value), 1);
    EXPECT_EQ(value, 0u);

    // The 16-LED command takes its value from the word field and the 32-LED command from the long
    // field, which is why the value changes its argument position below.
    EXPECT_EQ(record(KIVO_CMD_LED16, 1, 0xABCD1234u, 0), 1);
    EXPECT_EQ(board.slotOutput(1)->leds, 0x1234u);  // 16 LEDs show bits 0-15
    EXPECT_EQ(board.slotOutput(1)->ledWidth, 16);
    EXPECT_EQ(record(KIVO_CMD_LED32, 1, 0, 0xABCD1234u), 1);
    EXPECT_EQ(board.slotOutput(1)->leds, 0xABCD1234u);
    EXPECT_EQ(board.slotOutput(1)->ledWidth, 32);
    EXPECT_EQ(board.slotOutput(1)->recorded, 0x11112222u);  // LEDs leave the record alone
}

TEST_F(BoardModel, slot_numbers_outside_the_table_are_refused) {
    // Slot 7 is accepted in the test above, so 8 is the first number past the table; 0xFFFFFFFF
    // covers the far end of the range.
    for (uint32_t slot : {8u, 0xFFFFFFFFu}) {
        // The nonzero preset makes the 0 below meaningful: it comes from the zeroed reply.
        uint32_t value = 0x55;
        EXPECT_EQ(record(KIVO_CMD_DIO_READ_BACK, slot, 0, 0, &value), 0);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(record(KIVO_CMD_DIO_RECORD, slot, 0, 1), 0);
        EXPECT_EQ(record(KIVO_CMD_LED16, slot, 1, 0), 0);
        EXPECT_EQ(record(KIVO_CMD_LED32, slot, 0, 1), 0);
    }
    EXPECT_EQ(board.slotOutput(8), nullptr);
}

TEST_F(BoardModel, the_eeprom_keeps_bytes_by_block_and_address) {
    uint8_t byte = 0;
    EXPECT_EQ(readEeprom(3, 0x20, &byte), 1);
    EXPECT_EQ(byte, 0xFF);  // erased
    EXPECT_EQ(writeEeprom(3, 0x20, 0x1A5), 1);  // the low 8 bits are written
    EXPECT_EQ(writeEeprom(4, 0x20, 0x66), 1);
    EXPECT_EQ(readEeprom(3, 0x20, &byte), 1);
    EXPECT_EQ(byte, 0xA5);
    EXPECT_EQ(readEeprom(4, 0x20, &byte), 1);
    EXPECT_EQ(byte, 0x66);
    // The last byte of the last block can be reached and still holds its erased value.
    EXPECT_EQ(board.eepromByte(7, 255), 0xFF);
}

TEST_F(BoardModel, eeprom_requests_outside_the_memory_or_without_buffers_are_refused) {
    uint8_t byte = 0x33;
    EXPECT_EQ(readEeprom(8, 0, &byte), 0);
    EXPECT_EQ(readEeprom(0, 256, &byte), 0);
    EXPECT_EQ(writeEeprom(8, 0, 1), 0);
    // Address 0x100 is one past the last byte of a block. It is refused, not carried over into
    // block 1.
    EXPECT_EQ(writeEeprom(0, 0x100, 1), 0);
    // None of the refused reads wrote to the caller's byte.
    EXPECT_EQ(byte, 0x33);
    // A read needs both an out pointer and room for one byte, and a write needs its value pointer.
    // Location 0 itself is valid, so the missing buffer is what gets these three refused.
    EXPECT_EQ(cell(KIVO_CMD_READ_EEP, nullptr, 0, nullptr, 1).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_READ_EEP, nullptr, 0, &byte, 0).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_WRITE_EEP, nullptr, 0, nullptr, 0).accepted, 0);
}

TEST_F(BoardModel, the_mac_is_programmed_from_the_start_and_read_four_bytes_at_a_time) {
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(cell(KIVO_CMD_PROGRAM_MAC, mac, 6, nullptr, 0).accepted, 1);
    uint8_t bytes[4] = {};
    EXPECT_EQ(cell(KIVO_CMD_READ_MAC, nullptr, 0, bytes, 4).accepted, 1);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x00, 0x1B, 0x2C, 0x3D}));
    // For this command the input size is the starting offset. From offset 4 only two address bytes
    // remain, and the rest of the four-byte reply is filled with zeros.
    EXPECT_EQ(cell(KIVO_CMD_READ_MAC, nullptr, 4, bytes, 4).accepted, 1);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x4E, 0x5F, 0, 0}));
    // A shorter program request replaces only the leading bytes: after two new ones, byte 2 is
    // still 0x2C from the first request.
    const uint8_t first[2] = {0x02, 0x99};
    EXPECT_EQ(cell(KIVO_CMD_PROGRAM_MAC, first, 2, nullptr, 0).accepted, 1);
    EXPECT_EQ(board.mac()[0], 0x02);
    EXPECT_EQ(board.mac()[1], 0x99);
    EXPECT_EQ(board.mac()[2], 0x2C);

    // Lengths of 0 and 7 are refused, just outside the six bytes the address has, and so is a
    // valid length without a source.
    EXPECT_EQ(cell(KIVO_CMD_PROGRAM_MAC, mac, 0, nullptr, 0).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_PROGRAM_MAC, mac, 7, nullptr, 0).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_PROGRAM_MAC, nullptr, 6, nullptr, 0).accepted, 0);
    // Offset 6 is the first one past the address, and a read wants room for its full four bytes
    // even if fewer are left.
    EXPECT_EQ(cell(KIVO_CMD_READ_MAC, nullptr, 6, bytes, 4).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_READ_MAC, nullptr, 0, bytes, 3).accepted, 0);
}

TEST_F(BoardModel, serial_number_and_kernel_version_fill_one_little_endian_word) {
    // Both values have bytes that differ from one another, so a swapped order would show:
    // 0x12345678 has to arrive as 78 56 34 12.
    board.setSerialNumber(0x12345678u);
    board.setKernelVersion(0x00060002u);
    uint8_t bytes[4] = {};
    EXPECT_EQ(cell(KIVO_CMD_SERIAL_NUMBER, nullptr, 0, bytes, 4).accepted, 1);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(cell(KIVO_CMD_KERNEL_VERSION, nullptr, 0, bytes, 4).accepted, 1);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x02, 0x00, 0x06, 0x00}));
    // The out buffer must exist and hold the whole word; two bytes do not get half a version.
    EXPECT_EQ(cell(KIVO_CMD_SERIAL_NUMBER, nullptr, 0, nullptr, 4).accepted, 0);
    EXPECT_EQ(cell(KIVO_CMD_KERNEL_VERSION, nullptr, 0, bytes, 2).accepted, 0);
}

// Runs the same steps on the image and the registry area, which differ only in their command
// numbers and size.
TEST_F(BoardModel, flash_writes_clear_bits_until_the_sector_is_erased) {
    const std::vector<uint8_t> data = {0x0F, 0xF0, 0x55};
    for (uint32_t command : {KIVO_CMD_FLASH_WRITE_IMG, KIVO_CMD_FLASH_WRITE_REG}) {
        SCOPED_TRACE(command);
        // A reference to the board's own memory, so each check below sees the effect of the
        // request just made.
        const std::vector<uint8_t> &area =
            command == KIVO_CMD_FLASH_WRITE_IMG ? board.imageFlash() : board.registryFlash();
        const uint32_t erase = command == KIVO_CMD_FLASH_WRITE_IMG ? KIVO_CMD_FLASH_ERASE_IMG
                                                                   : KIVO_CMD_FLASH_ERASE_REG;
        // The odd offset just past a sector start shows that writes need no alignment, and the
        // byte before it must stay erased.
        const Cell written = flashWrite(command, 0x1001, data, 3);
        EXPECT_EQ(written.accepted, 1);
        EXPECT_EQ(written.cell, 3u);  // bytes written
        EXPECT_EQ(std::vector<uint8_t>(area.begin() + 0x1001, area.begin() + 0x1004), data);
        EXPECT_EQ(area[0x1000], 0xFF);
        // The second write lands on the first without an erase, so each byte becomes the AND of
        // old and new. Bits can only go from 1 to 0.
        flashWrite(command, 0x1001, {0xF3, 0xFF, 0xAA}, 3);
        EXPECT_EQ(area[0x1001], 0x03);  // 0x0F AND 0xF3
        EXPECT_EQ(area[0x1003], 0x00);  // 0x55 AND 0xAA
        // The parameter is a sector number, not an address: 1 erases the range that holds all
        // three bytes written above.
        EXPECT_EQ(parameter(erase, 1), 1);  // the sector 0x1000..0x1FFF
        EXPECT_EQ(area[0x1001], 0xFF);
        EXPECT_EQ(area[0x1003], 0xFF);
    }
    EXPECT_EQ(board.imageFlash().size(), BoardServices::kImageBytes);
    EXPECT_EQ(board.registryFlash().size(), BoardServices::kRegistryFlashBytes);
}

TEST_F(BoardModel, flash_requests_outside_the_area_or_past_their_source_are_refused) {
    // Zeros would clear every bit they reach, so a single byte let through by a refused write
    // shows up in the scan of the whole area below.
    const std::vector<uint8_t> data(8, 0x00);
    struct Case {
        const char *name;
        uintptr_t offset;
        uint32_t count;
    };
    // Each case breaks one limit. The first starts 4 bytes before the end and wants 8. The huge
    // offset plus 8 wraps around to 5, so a check on the plain sum would let it pass. The last
    // wants 9 bytes from a source of 8.
    const Case cases[] = {
        {"past the end", BoardServices::kImageBytes - 4, 8},
        {"offset beyond", BoardServices::kImageBytes, 1},
        {"huge offset", ~uintptr_t{0} - 2, 8},
        {"count above the source size", 0, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Cell result = flashWrite(KIVO_CMD_FLASH_WRITE_IMG, c.offset, data, c.count);
        EXPECT_EQ(result.accepted, 0);
        // The cell reports bytes written, so a refused write has to leave 0 there and not the
        // command number.
        EXPECT_EQ(result.cell, 0u);
    }
    for (uint8_t b : board.imageFlash()) ASSERT_EQ(b, 0xFF);
    const uint32_t sectorBytes = BoardServices::kSectorBytes;
    // Sectors count from 0, so the area size divided by the sector size is the first number past
    // the last sector.
    EXPECT_EQ(parameter(KIVO_CMD_FLASH_ERASE_IMG, BoardServices::kImageBytes / sectorBytes), 0);
    EXPECT_EQ(parameter(KIVO_CMD_FLASH_ERASE_REG, BoardServices::kRegistryFlashBytes / sectorBytes),
              0);
    uint8_t source[8] = {};
    EXPECT_EQ(cell(KIVO_CMD_FLASH_WRITE_IMG, nullptr, 1, source, 8).accepted, 0);  // no arguments
}

TEST_F(BoardModel, image_bytes_are_written_and_read_one_at_a_time_and_its_size_is_known) {
    // Offset and byte share one parameter, with the byte in the low 8 bits: offset 0x2345 and byte
    // 0x3C travel as 0x0023453C. The cell returns the number of bytes written.
    EXPECT_EQ(cell(KIVO_CMD_WRITE_BYTE_IMG, nullptr, (0x2345u << 8) | 0x3C, nullptr, 0).cell, 1u);
    uint32_t offset = 0x2345;
    // The read takes its offset through the out pointer, with an out size of 0, and the byte comes
    // back in the command cell.
    EXPECT_EQ(cell(KIVO_CMD_READ_BYTE_IMG, nullptr, 0, &offset, 0).cell, 0x3Cu);
    offset = 0x2346;
    EXPECT_EQ(cell(KIVO_CMD_READ_BYTE_IMG, nullptr, 0, &offset, 0).cell, 0xFFu);
    // Offsets run up to the size minus one, so the size itself is refused for both reading and
    // writing.
    offset = BoardServices::kImageBytes;
    EXPECT_EQ(cell(KIVO_CMD_READ_BYTE_IMG, nullptr, 0, &offset, 0).accepted, 0);
    const uint32_t pastTheEnd = BoardServices::kImageBytes << 8;
    EXPECT_EQ(cell(KIVO_CMD_WRITE_BYTE_IMG, nullptr, pastTheEnd, nullptr, 0).accepted, 0);
    uint32_t size = 0;
    // The size is reported twice, in the out buffer and in the cell. Without a buffer the cell has
    // to be 0 as well, so a caller can't mistake the command number for a size.
    const Cell sized = cell(KIVO_CMD_FLASH_SIZE_IMG, nullptr, 0, &size, 4);
    EXPECT_EQ(size, BoardServices::kImageBytes);
    EXPECT_EQ(sized.cell, BoardServices::kImageBytes);
    EXPECT_EQ(cell(KIVO_CMD_FLASH_SIZE_IMG, nullptr, 0, nullptr, 4).cell, 0u);
}

TEST_F(BoardModel, an_armed_watchdog_that_is_not_fed_restarts_the_controller_at_its_timeout) {
    EXPECT_EQ(parameter(KIVO_CMD_ENABLE_WDT, 100), 1);  // 100 ms
    // One millisecond short of the timeout nothing may have happened yet; the step after it
    // completes the 100 ms.
    advanceMs(99);
    EXPECT_EQ(sim.restarts(), 0u);
    EXPECT_EQ(event(), 0u);
    advanceMs(1);
    EXPECT_EQ(sim.restarts(), 1u);
    EXPECT_FALSE(board.watchdogArmed(BoardServices::Watchdog::Board));
    // The event outlives the restart that the expiry caused, which lets software started
    // afterwards find out why it was restarted.
    EXPECT_EQ(event(), 1u);
    advanceMs(1000);
    EXPECT_EQ(sim.restarts(), 1u);  // a restart disarms it
    EXPECT_EQ(event(), 1u);         // until cleared
    EXPECT_EQ(parameter(KIVO_CMD_CLEAR_WDT_SW_EVENT, 0), 1);
    EXPECT_EQ(event(), 0u);
}

TEST_F(BoardModel, a_fed_watchdog_does_not_restart_and_a_disabled_one_never_does) {
    for (uint32_t enable : {KIVO_CMD_ENABLE_WDT, KIVO_CMD_ENABLE_OS_WDT}) {
        SCOPED_TRACE(enable);
        EXPECT_EQ(parameter(enable, 50), 1);
        // Twenty rounds of 40 ms make 800 ms in all, far beyond the 50 ms timeout, so the watchdog
        // survives only if each feed starts the count anew. One feed command serves both
        // watchdogs.
        for (int i = 0; i < 20; ++i) {
            advanceMs(40);
            EXPECT_EQ(parameter(KIVO_CMD_WDT_RESET, 0), 1);
        }
        EXPECT_EQ(sim.restarts(), 0u);
        // Relies on each disable command being numbered one above its enable command; renumbering
        // either pair breaks this line.
        EXPECT_EQ(parameter(enable + 1, 0), 1);  // the matching disable
        advanceMs(10000);
        EXPECT_EQ(sim.restarts(), 0u);
    }
    // Without feeding, the OS watchdog behaves like the board one: it restarts the controller and
    // sets the same event.
    EXPECT_EQ(parameter(KIVO_CMD_ENABLE_OS_WDT, 30), 1);
    advanceMs(30);
    EXPECT_EQ(sim.restarts(), 1u);
    EXPECT_EQ(event(), 1u);
}

TEST_F(BoardModel, timeout_type_one_only_sets_the_event) {
    EXPECT_EQ(parameter(KIVO_CMD_WDT_TIMEOUT_TYPE, 1), 1);
    // An unknown type is refused and leaves the type set before it in force.
    EXPECT_EQ(parameter(KIVO_CMD_WDT_TIMEOUT_TYPE, 2), 0);
    EXPECT_EQ(board.timeoutType(), 1u);
    EXPECT_EQ(parameter(KIVO_CMD_ENABLE_WDT, 5), 1);
    advanceMs(5);
    EXPECT_EQ(sim.restarts(), 0u);
    EXPECT_EQ(event(), 1u);
    // Expiry disarms the watchdog even when no restart follows, so one timeout gives one event.
    EXPECT_FALSE(board.watchdogArmed(BoardServices::Watchdog::Board));
}

TEST_F(BoardModel, zero_timeouts_and_event_reads_without_a_cell_are_refused) {
    // A timeout of 0 is refused and does not arm the watchdog, so it can't expire at once.
    EXPECT_EQ(parameter(KIVO_CMD_ENABLE_WDT, 0), 0);
    EXPECT_EQ(parameter(KIVO_CMD_ENABLE_OS_WDT, 0), 0);
    EXPECT_FALSE(board.watchdogArmed(BoardServices::Watchdog::Board));
    // The event is returned through the out pointer, so the request has nowhere to answer without
    // one.
    EXPECT_EQ(cell(KIVO_CMD_WDT_SW_EVENT, nullptr, 0, nullptr, 0).accepted, 0);
}

TEST_F(BoardModel, a_restart_resets_volatile_state_and_module_registers_but_keeps_memories) {
    DigitalModule &module = sim.insert<DigitalModule>();
    module.write(0, 0x5A);
    // Inputs are set from outside the module, as field wiring would, while the write above changes
    // a register that a restart clears.
    module.setInputs(0x3);
    record(KIVO_CMD_DIO_RECORD, 1, 0, 0x5A);
    record(KIVO_CMD_LED32, 1, 0, 0x5A);
    writeEeprom(0, 1, 0x42);
    flashWrite(KIVO_CMD_FLASH_WRITE_IMG, 0, {0x12}, 1);
    parameter(KIVO_CMD_WDT_TIMEOUT_TYPE, 0);
    // Armed for 100 seconds, so it is still running when the 1 ms board watchdog below restarts
    // the controller. Finding it disarmed afterwards shows that the restart did it, not its own
    // expiry.
    parameter(KIVO_CMD_ENABLE_OS_WDT, 100000);
    parameter(KIVO_CMD_ENABLE_WDT, 1);
    advanceMs(1);
    // Everything below describes the state after a restart, so the test ends here if there was
    // none.
    ASSERT_EQ(sim.restarts(), 1u);
    EXPECT_EQ(module.outputs(), 0u);
    EXPECT_EQ(module.inputs(), 0x3u);  // outside the controller
    EXPECT_EQ(board.slotOutput(1)->recorded, 0u);
    // A width of 0 means that no LED command has reached the slot since the restart.
    EXPECT_EQ(board.slotOutput(1)->ledWidth, 0);
    EXPECT_FALSE(board.watchdogArmed(BoardServices::Watchdog::Os));
    EXPECT_EQ(board.eepromByte(0, 1), 0x42);
    EXPECT_EQ(board.imageFlash()[0], 0x12);
}

class BoardRegistry : public BoardModel {
protected:
    // Runs once the fixture's members exist, so the board is already installed when the value is
    // stored.
    void SetUp() override {
        board.setRegistryString(KIVO_ROOT_LOCAL_MACHINE, u"QARVEN", u"OSVersion", u"CE 6.0");
    }
    long open(const char16_t *key, uintptr_t *handle, uintptr_t root = KIVO_ROOT_LOCAL_MACHINE) {
        // Goes through the controller's registry entry, not the board's own methods, so lookups
        // take the path that a platform caller uses.
        return sim.regOpenKey(root, key, 0, 0x20019, handle);
    }
};

TEST_F(BoardRegistry, values_are_read_through_an_open_key_whatever_the_ascii_case) {
    uintptr_t key = 0;
    ASSERT_EQ(open(u"qarven", &key), 0);
    uint8_t data[200] = {};
    uint32_t type = 0;
    // The size is both input and output: it gives the room in the buffer and returns the size of
    // the value in bytes.
    uint32_t size = sizeof data;
    EXPECT_EQ(sim.regQueryValue(key, u"OSVERSION", &type, data, &size), 0);
    EXPECT_EQ(type, 1u);
    // Seven 16-bit units, six characters and the zero, at two bytes each give 14.
    EXPECT_EQ(size, 14u);  // six characters and the terminator
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(data)), u"CE 6.0");
    EXPECT_EQ(sim.regCloseKey(key), 0);
    EXPECT_EQ(sim.regCloseKey(key), 6);  // already closed
    // A closed handle is refused with the same code whether it is closed again or queried.
    EXPECT_EQ(sim.regQueryValue(key, u"OSVersion", &type, data, &size), 6);
}

TEST_F(BoardRegistry, missing_keys_and_values_and_small_buffers_are_refused) {
    uintptr_t key = 0;
    // Code 2 stands for a missing name, be it a key here or a value further down.
    EXPECT_EQ(open(u"OTHER", &key), 2);
    EXPECT_EQ(open(u"QARVEN", &key, 0x80000001u), 2);  // another root
    ASSERT_EQ(open(u"QARVEN", &key), 0);
    uint8_t data[8] = {0x77};
    uint32_t type = 0;
    uint32_t size = sizeof data;
    EXPECT_EQ(sim.regQueryValue(key, u"Nothing", &type, data, &size), 2);
    // The value needs 14 bytes and the buffer has 8. Nothing is copied, as the untouched first
    // byte shows, but the size comes back so that the caller can try again.
    EXPECT_EQ(sim.regQueryValue(key, u"OSVersion", &type, data, &size), 234);
    EXPECT_EQ(size, 14u);  // the size it needs
    EXPECT_EQ(data[0], 0x77);
    // A null buffer asks only for the size and succeeds, unlike a buffer that is too small.
    size = 0;
    EXPECT_EQ(sim.regQueryValue(key, u"OSVersion", &type, nullptr, &size), 0);
    EXPECT_EQ(size, 14u);
    // The handle is still open when its key goes away, so the query reports a missing name (2) and
    // not a closed handle (6).
    EXPECT_TRUE(board.removeRegistryKey(KIVO_ROOT_LOCAL_MACHINE, u"Qarven"));
    // The size was left at 14 by the query above and has to match the real 8-byte buffer again.
    size = sizeof data;
    EXPECT_EQ(sim.regQueryValue(key, u"OSVersion", &type, data, &size), 2);
}

TEST_F(BoardRegistry, a_restart_closes_open_keys_and_keeps_the_values) {
    uintptr_t key = 0;
    ASSERT_EQ(open(u"QARVEN", &key), 0);
    sim.restart();
    // The handle from before the restart is no longer valid, yet the key can be opened again
    // without being stored anew.
    EXPECT_EQ(sim.regCloseKey(key), 6);
    EXPECT_EQ(open(u"QARVEN", &key), 0);
}

}  // namespace
