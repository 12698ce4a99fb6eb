/*
 * Builds the table that says what each board command means and which of its pointers lead to
 * bytes. Small builders fill one entry each for the record and cell forms, the list is sorted once
 * by number, and lookups then use a binary search. To learn how many bytes a call really has
 * behind a pointer, callers pass the entry's buffer rule to bufferBytes with that call's parameter
 * and output size. These rules have to agree with what the board's command handlers touch.
 */
#include "board_commands.h"

#include <algorithm>

namespace kivo::sim {
namespace {

constexpr uint32_t kWordBytes = 4;

// The cell-form texts are set to empty strings, not left null, because readers test their first
// character without a null check.
BoardCommand record(uint32_t number, const char *name, const char *slot, const char *byteValue,
                    const char *wordValue, const char *longValue, const char *byteResult,
                    const char *longResult) {
    BoardCommand c{};
    c.number = number;
    c.name = name;
    c.form = RequestForm::Record;
    c.fields[0] = slot;
    c.fields[1] = byteValue;
    c.fields[2] = wordValue;
    c.fields[3] = longValue;
    c.replyFields[0] = byteResult;
    c.replyFields[1] = longResult;
    c.parameter = "";
    c.cellAfter = "";
    return c;
}

BoardCommand cell(uint32_t number, const char *name, const char *parameter, BufferSpec in, BufferSpec out,
                  const char *cellAfter = "unchanged") {
    BoardCommand c{};
    c.number = number;
    c.name = name;
    c.form = RequestForm::Cell;
    for (const char *&f : c.fields) f = "";
    for (const char *&f : c.replyFields) f = "";
    c.parameter = parameter;
    c.in = in;
    c.out = out;
    c.cellAfter = cellAfter;
    return c;
}

const BufferSpec kNone{};

// Reading and writing are seen from the platform: what it writes is the caller's result.
BufferSpec writes(BufferLength length, uint32_t bytes, const char *meaning) {
    return {BufferUse::Write, length, bytes, meaning};
}
BufferSpec reads(BufferLength length, uint32_t bytes, const char *meaning) {
    return {BufferUse::Read, length, bytes, meaning};
}

// The four arguments are pointer-sized words, so the block takes 16 bytes in a 32-bit process and
// 32 in a 64-bit one. The output pointer leads to the source bytes and is therefore declared as
// read.
BoardCommand flashWrite(uint32_t number, const char *name) {
    BoardCommand c = cell(number, name, "byte count",
                          reads(BufferLength::Fixed, 4 * sizeof(uintptr_t), "the four arguments in place"),
                          reads(BufferLength::ParameterWithinOutSize, 0, "the source bytes"),
                          "bytes written, 0 when refused");
    c.block.words = 4;
    // This word is an address and means nothing in another process, so it is marked apart from the
    // plain numbers around it.
    c.block.pointerWord = 2;
    c.block.names[0] = "offset";
    c.block.names[1] = "count";
    c.block.names[2] = "source";
    c.block.names[3] = "source size";
    return c;
}

std::vector<BoardCommand> makeCommands() {
    using L = BufferLength;
    std::vector<BoardCommand> commands = {
        cell(KIVO_CMD_SERIAL_NUMBER, "GetSystemSerialNumber", "",
             kNone, writes(L::FixedWithinOutSize, kWordBytes, "the serial number")),
        record(KIVO_CMD_DIO_READ_BACK, "GetDIOData32", "slot", "", "", "", "", "recorded output"),
        record(KIVO_CMD_DIO_RECORD, "WriteDIOData32", "slot", "", "", "output", "", ""),
        record(KIVO_CMD_LED16, "ShowLED16", "slot", "", "pattern", "", "", ""),
        record(KIVO_CMD_LED32, "ShowLED32", "slot", "", "", "pattern", "", ""),
        record(KIVO_CMD_AUTO_SCAN, "AutoScan", "", "value", "first", "second", "", ""),
        cell(KIVO_CMD_PROGRAM_MAC, "ProgramMAC", "bytes of the address",
             reads(L::Parameter, 6, "the first bytes of the MAC address"), kNone),
        cell(KIVO_CMD_READ_MAC, "ReadMAC", "first byte",
             kNone, writes(L::FixedWithinOutSize, kWordBytes, "four bytes of the MAC address")),
        cell(KIVO_CMD_READ_EEP, "ReadEEP", "(block << 16) | address",
             kNone, writes(L::FixedWithinOutSize, 1, "the byte")),
        cell(KIVO_CMD_WRITE_EEP, "WriteEEP", "(block << 16) | address",
             reads(L::Fixed, kWordBytes, "the value word in place"), kNone),
        cell(KIVO_CMD_FLASH_SIZE_IMG, "GetFlashSize_Img", "",
             kNone, writes(L::FixedWithinOutSize, kWordBytes, "the image area's size"),
             "the size, 0 when refused"),
        flashWrite(KIVO_CMD_FLASH_WRITE_IMG, "FlashWriteString_Img"),
        cell(KIVO_CMD_FLASH_ERASE_IMG, "FlashErase_Img", "sector", kNone, kNone),
        cell(KIVO_CMD_ENABLE_WDT, "EnableWDT", "timeout in milliseconds", kNone, kNone),
        cell(KIVO_CMD_DISABLE_WDT, "DisableWDT", "", kNone, kNone),
        cell(KIVO_CMD_WDT_RESET, "WatchDogReset", "", kNone, kNone),
        cell(KIVO_CMD_ENABLE_OS_WDT, "EnableOSWDT", "timeout in milliseconds", kNone, kNone),
        cell(KIVO_CMD_DISABLE_OS_WDT, "DisableOSWDT", "", kNone, kNone),
        // The event is a 32-bit word although the output size is 0.
        cell(KIVO_CMD_WDT_SW_EVENT, "WatchDogSWEven", "",
             kNone, writes(L::Fixed, kWordBytes, "the software event")),
        cell(KIVO_CMD_CLEAR_WDT_SW_EVENT, "ClearWDTSWEven", "", kNone, kNone),
        cell(KIVO_CMD_WDT_TIMEOUT_TYPE, "WatchDogTimeOutType", "timeout type", kNone, kNone),
        cell(KIVO_CMD_FLASH_ERASE_REG, "FlashErase_Reg", "sector", kNone, kNone),
        cell(KIVO_CMD_KERNEL_VERSION, "GetKernelVersion", "",
             kNone, writes(L::FixedWithinOutSize, kWordBytes, "the kernel version")),
        flashWrite(KIVO_CMD_FLASH_WRITE_REG, "FlashWriteString_Reg"),
        cell(KIVO_CMD_WRITE_BYTE_IMG, "WRITE_BYTE_Img", "(offset << 8) | byte", kNone, kNone,
             "1 when written, 0 when refused"),
        // The output pointer points at the offset: read, not written.
        cell(KIVO_CMD_READ_BYTE_IMG, "READ_BYTE_Img", "",
             kNone, reads(L::Fixed, kWordBytes, "the offset word"), "the byte, 0 when refused"),
        record(KIVO_CMD_IO_READ_BYTE, "IoReadByte", "", "", "", "port address", "byte read", ""),
        record(KIVO_CMD_IO_WRITE_BYTE, "IoWriteByte", "", "value", "", "port address", "", ""),
    };
    // findBoardCommand needs ascending numbers; the list above may be in any order. Numbers must
    // be unique, since the sort gives equal ones no fixed order and a lookup returns just one of
    // them.
    std::sort(commands.begin(), commands.end(),
              [](const BoardCommand &a, const BoardCommand &b) { return a.number < b.number; });
    return commands;
}

}  // namespace

const std::vector<BoardCommand> &boardCommands() {
    // Built on the first call and not changed afterwards, so pointers returned by findBoardCommand
    // stay valid.
    static const std::vector<BoardCommand> commands = makeCommands();
    return commands;
}

const BoardCommand *findBoardCommand(uint32_t number) {
    const auto &commands = boardCommands();
    const auto found = std::lower_bound(commands.begin(), commands.end(), number,
                                        [](const BoardCommand &c, uint32_t n) { return c.number < n; });
    // For an unknown number lower_bound stops at the next larger entry or at the end, hence both
    // tests.
    return found != commands.end() && found->number == number ? &*found : nullptr;
}

// A result of 0 means that no bytes are touched, even if the pointer is set. A four-byte result
// gives 0 with an output size of 3 and 4 with a size of 100; a MAC byte count gives itself from 1
// to 6 and 0 for 7.
size_t bufferBytes(const BufferSpec &buffer, uint32_t parameter, uint32_t outSize) {
    switch (buffer.length) {
    case BufferLength::None: return 0;
    case BufferLength::Fixed: return buffer.bytes;
    case BufferLength::FixedWithinOutSize: return outSize >= buffer.bytes ? buffer.bytes : 0;
    case BufferLength::Parameter: return parameter >= 1 && parameter <= buffer.bytes ? parameter : 0;
    // A count that does not fit is not cut short: 300 with an output size of 256 gives 0.
    case BufferLength::ParameterWithinOutSize: return parameter <= outSize ? parameter : 0;
    }
    return 0;
}

}  // namespace kivo::sim
