// Controller services: each operation's request (command, input, parameter,
// output and sizes) and the result it gives, and the version texts with the
// registry of the platform table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::Board;
using kivo::sim::CellCall;

// A board that keeps each cell request as it arrived (with the bytes its input
// pointed at during the call) and answers as told.
class CellBoard : public Board {
public:
    // A snapshot of one request. The in and out pointers are kept for comparing addresses only;
    // the bytes behind them are copied during the call, since they may be locals of the function
    // under test.
    struct Seen {
        uint32_t command;
        const void *in;
        std::vector<uint8_t> inBytes;  // the first inBytesToKeep bytes at `in`
        uint32_t inSize;
        void *out;
        uint32_t outSize;
        std::vector<uint8_t> outBefore;  // the first outBytesToKeep bytes at `out`
    };
    // Takes the snapshot first, then writes the answer, then the command cell, and last returns
    // the verdict. The steps are independent, so a test can refuse a call that has still written
    // its output.
    bool cell(CellCall &call) override {
        Seen seen{call.command, call.in, {}, call.inSize, call.out, call.outSize, {}};
        if (call.in != nullptr) {
            const auto *p = static_cast<const uint8_t *>(call.in);
            // The test states how many bytes are readable, because inSize often carries a
            // parameter instead of a length. With the default of 0 nothing is read through the
            // pointer.
            seen.inBytes.assign(p, p + inBytesToKeep);
        }
        if (call.out != nullptr) {
            auto *p = static_cast<uint8_t *>(call.out);
            seen.outBefore.assign(p, p + outBytesToKeep);
            // Limited by the test's own count and not by outSize: the software event request
            // passes a four-byte cell with an output size of 0. The test must therefore keep
            // outBytesToWrite within the real storage.
            std::memcpy(p, answer.data(), std::min<size_t>(answer.size(), outBytesToWrite));
        }
        calls.push_back(seen);
        if (setCell) *call.cell = cellAfter;
        return accept;
    }
    std::vector<Seen> calls;
    bool accept = true;
    // When false the cell keeps the command number it came with, which shows whether a function
    // returns the cell or the call result.
    bool setCell = true;
    uint32_t cellAfter = 0xC0FFEE;
    std::vector<uint8_t> answer = {0x5A, 0x11, 0x22, 0x33};
    size_t outBytesToWrite = 0;
    size_t inBytesToKeep = 0;
    size_t outBytesToKeep = 0;
};

class Services : public kivo::test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The board can be installed only after the base fixture has set up the simulator. The
        // fixture keeps a plain pointer to the board and never deletes it.
        board = &sim.installBoard<CellBoard>();
    }
    // Checks that exactly one request arrived since the last clear and returns it. The reference
    // points into the vector, so it goes stale once calls is cleared or another request is
    // appended; finish the checks on it before calling the library again.
    const CellBoard::Seen &only() {
        EXPECT_EQ(board->calls.size(), 1u);
        return board->calls.back();
    }
    CellBoard *board = nullptr;
};

TEST_F(Services, parameter_commands_send_only_their_parameter_and_hand_back_the_call_result) {
    struct Case {
        const char *name;
        int (*call)();
        uint32_t command;
        uint32_t parameter;
    };
    // The parameter travels in the input size while the input pointer stays null. reboot has no
    // command of its own: it sends 0x1B with parameter 1, the same request as EnableWDT(1), so a
    // change to one of them can affect the other.
    const Case cases[] = {
        {"EnableWDT", [] { return EnableWDT(0x12345); }, 0x1B, 0x12345},
        {"DisableWDT", [] { return DisableWDT(); }, 0x1C, 0},
        {"WatchDogReset", [] { return WatchDogReset(); }, 0x1D, 0},
        {"EnableOSWDT", [] { return EnableOSWDT(7); }, 0x1E, 7},
        {"DisableOSWDT", [] { return DisableOSWDT(); }, 0x1F, 0},
        {"ClearWDTSWEven", [] { return ClearWDTSWEven(); }, 0x21, 0},
        {"WatchDogTimeOutType", [] { return WatchDogTimeOutType(2); }, 0x22, 2},
        {"FlashErase_Img", [] { return FlashErase_Img(3); }, 0x1A, 3},
        {"FlashErase_Reg", [] { return FlashErase_Reg(0xFFFFFFFFu); }, 0x23, 0xFFFFFFFFu},
        {"reboot", [] { return reboot(); }, 0x1B, 1},
    };
    for (const Case &c : cases) {
        // Both outcomes are run so that a function returning a constant, or the command cell
        // 0xC0FFEE, would fail.
        for (bool accept : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (accept ? " accepted" : " refused"));
            board->calls.clear();
            board->accept = accept;
            EXPECT_EQ(c.call(), accept ? 1 : 0);
            const CellBoard::Seen &seen = only();
            EXPECT_EQ(seen.command, c.command);
            EXPECT_EQ(seen.in, nullptr);
            EXPECT_EQ(seen.inSize, c.parameter);
            EXPECT_EQ(seen.out, nullptr);
            EXPECT_EQ(seen.outSize, 0u);
        }
    }
}

TEST_F(Services, identity_and_mac_requests_report_a_refusal_as_one) {
    uint8_t buffer[4] = {};
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char *name;
        // The buffers come in as arguments because a lambda that captured them could not convert
        // to a function pointer.
        int (*call)(uint8_t *buffer, const uint8_t *mac);
        uint32_t command;
        bool hasIn;
        uint32_t inSize;
        bool hasOut;
    };
    // For ProgramMAC and ReadMAC the input size holds the first argument, 6 and 2 here. ReadMAC
    // therefore passes 2 as input size with a null input, while its output size is 4.
    const Case cases[] = {
        {"GetSystemSerialNumber",
         [](uint8_t *b, const uint8_t *) { return GetSystemSerialNumber(b); }, 0x0D, false, 0,
         true},
        {"GetKernelVersion", [](uint8_t *b, const uint8_t *) { return GetKernelVersion(b); }, 0x24,
         false, 0, true},
        {"ProgramMAC", [](uint8_t *, const uint8_t *m) { return ProgramMAC(6, m); }, 0x14, true, 6,
         false},
        {"ReadMAC", [](uint8_t *b, const uint8_t *) { return ReadMAC(2, b); }, 0x15, false, 2,
         true},
    };
    for (const Case &c : cases) {
        for (bool accept : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (accept ? " accepted" : " refused"));
            board->calls.clear();
            board->accept = accept;
            // The opposite sense to the parameter commands above: an accepted call gives 0 and a
            // refused one gives 1. Callers cannot test both groups of functions in the same way.
            EXPECT_EQ(c.call(buffer, mac), accept ? 0 : 1);
            const CellBoard::Seen &seen = only();
            EXPECT_EQ(seen.command, c.command);
            EXPECT_EQ(seen.in, c.hasIn ? static_cast<const void *>(mac) : nullptr);
            EXPECT_EQ(seen.inSize, c.inSize);
            EXPECT_EQ(seen.out, c.hasOut ? static_cast<void *>(buffer) : nullptr);
            EXPECT_EQ(seen.outSize, c.hasOut ? 4u : 0u);
        }
    }
}

TEST_F(Services, read_eep_asks_for_one_byte_at_block_and_address_and_returns_it) {
    board->outBytesToWrite = 1;
    board->outBytesToKeep = 1;
    board->answer = {0xAB};
    EXPECT_EQ(ReadEEP(2, 0x10), 0xAB);
    const CellBoard::Seen &seen = only();
    EXPECT_EQ(seen.command, 0x16u);
    EXPECT_EQ(seen.in, nullptr);
    // The block sits in the high 16 bits and the address in the low 16 bits: block 2 and address
    // 0x10 give 0x00020010.
    EXPECT_EQ(seen.inSize, 0x00020010u);
    EXPECT_EQ(seen.outSize, 1u);
    EXPECT_EQ(seen.outBefore, std::vector<uint8_t>{0});  // the byte cell starts at 0
    // the byte cell is the result whatever the call's outcome
    board->accept = false;
    EXPECT_EQ(ReadEEP(0, 0), 0xAB);
    // With nothing written by the board, the result is the cell's starting value of 0. The refused
    // call before it still gave 0xAB because the board writes its answer before it refuses.
    board->outBytesToWrite = 0;
    EXPECT_EQ(ReadEEP(0, 0), 0);
}

TEST_F(Services, write_eep_points_its_input_at_the_value_and_hands_back_the_call_result) {
    // Four bytes can be read because the value arrives as a 32-bit word. Its low byte comes first,
    // so 0xAB is seen as AB 00 00 00. The input size cannot serve as the length here: it holds
    // block 1 and address 5 as 0x00010005.
    board->inBytesToKeep = 4;
    EXPECT_EQ(WriteEEP(1, 5, 0xAB), 1);
    const CellBoard::Seen &seen = only();
    EXPECT_EQ(seen.command, 0x17u);
    EXPECT_EQ(seen.inSize, 0x00010005u);
    EXPECT_EQ(seen.inBytes, (std::vector<uint8_t>{0xAB, 0, 0, 0}));
    EXPECT_EQ(seen.out, nullptr);
    EXPECT_EQ(seen.outSize, 0u);
    board->accept = false;
    EXPECT_EQ(WriteEEP(1, 5, 0xAB), 0);
}

TEST_F(Services, the_software_event_comes_from_a_result_cell_that_starts_at_zero) {
    // The count is set by hand because the request states an output size of 0 even though its
    // output points at a four-byte cell.
    board->outBytesToWrite = 4;
    board->outBytesToKeep = 4;
    board->answer = {1, 0, 0, 0};
    EXPECT_EQ(WatchDogSWEven(), 1u);
    const CellBoard::Seen &seen = only();
    EXPECT_EQ(seen.command, 0x20u);
    EXPECT_NE(seen.out, nullptr);
    EXPECT_EQ(seen.outSize, 0u);
    EXPECT_EQ(seen.outBefore, (std::vector<uint8_t>{0, 0, 0, 0}));
    board->accept = false;
    // Refusing and writing nothing leaves the cell as it started, so the 0 comes from its initial
    // value and not from a leftover of the previous call.
    board->outBytesToWrite = 0;
    EXPECT_EQ(WatchDogSWEven(), 0u);
}

TEST_F(Services, flash_and_byte_operations_return_the_command_cell) {
    uint8_t buffer[4] = {};
    uint32_t word = 0x40;
    struct Case {
        const char *name;
        uint32_t (*call)(uint8_t *buffer, uint32_t *word);
        uint32_t command;
        uint32_t inSize;
        int out;  // 0 none, 1 the buffer, 2 the word
        uint32_t outSize;
    };
    // WRITE_BYTE_Img sends its whole argument, 0x1234AB, as the input size with no buffers.
    // READ_BYTE_Img passes the caller's word as output but states a size of 0.
    const Case cases[] = {
        {"GetFlashSize_Img", [](uint8_t *b, uint32_t *) { return GetFlashSize_Img(b); }, 0x18, 0, 1,
         4},
        {"WRITE_BYTE_Img", [](uint8_t *, uint32_t *) { return WRITE_BYTE_Img(0x1234AB); }, 0x26,
         0x1234AB, 0, 0},
        {"READ_BYTE_Img", [](uint8_t *, uint32_t *w) { return READ_BYTE_Img(w); }, 0x27, 0, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board->calls.clear();
        // Each row ends with setCell false, so it has to be switched on again here; accept is
        // restored at the end of the row.
        board->setCell = true;
        EXPECT_EQ(c.call(buffer, &word), 0xC0FFEEu);
        const CellBoard::Seen &seen = only();
        EXPECT_EQ(seen.command, c.command);
        EXPECT_EQ(seen.in, nullptr);
        EXPECT_EQ(seen.inSize, c.inSize);
        const void *out = c.out == 1 ? static_cast<void *>(buffer) : c.out == 2 ? &word : nullptr;
        EXPECT_EQ(seen.out, out);
        EXPECT_EQ(seen.outSize, c.outSize);
        // not the call result: a platform that leaves the cell gives the command number
        board->setCell = false;
        board->accept = false;
        EXPECT_EQ(c.call(buffer, &word), c.command);
        // Restored because the next row starts with an accepted call.
        board->accept = true;
    }
}

TEST_F(Services, flash_writes_pass_their_four_arguments_in_place) {
    uint8_t data[16] = {};
    // The block is four pointer-sized words, so its length depends on the target: 16 bytes with
    // 32-bit pointers and 32 bytes with 64-bit ones.
    board->inBytesToKeep = 4 * sizeof(uintptr_t);
    for (uint32_t command : {0x19u, 0x25u}) {
        SCOPED_TRACE(command);
        board->calls.clear();
        const uint32_t result = command == 0x19u ? FlashWriteString_Img(0x100, 12, data, 16)
                                                 : FlashWriteString_Reg(0x100, 12, data, 16);
        EXPECT_EQ(result, 0xC0FFEEu);
        const CellBoard::Seen &seen = only();
        EXPECT_EQ(seen.command, command);
        uintptr_t words[4];
        ASSERT_EQ(seen.inBytes.size(), sizeof words);
        // Reads the bytes kept during the call. Following seen.in here could touch an argument
        // block that ended when the library function returned.
        std::memcpy(words, seen.inBytes.data(), sizeof words);
        EXPECT_EQ(words[0], 0x100u);
        EXPECT_EQ(words[1], 12u);
        EXPECT_EQ(words[2], reinterpret_cast<uintptr_t>(data));
        EXPECT_EQ(words[3], 16u);
        // This is the second argument, 12, and not the length of the argument block. The data
        // pointer and its size 16 appear twice: as words 2 and 3 of the block and as the request's
        // output and output size.
        EXPECT_EQ(seen.inSize, 12u);
        EXPECT_EQ(seen.out, data);
        EXPECT_EQ(seen.outSize, 16u);
    }
}

// The controller's data model: there the block is exactly four 32-bit words,
// 16 bytes, in argument order.
TEST_F(Services, flash_writes_on_a_32_bit_target_pass_four_32_bit_words) {
    // Checked at run time, so the test is still compiled on 64-bit targets and is reported there
    // as skipped.
    if (sizeof(void *) != 4) GTEST_SKIP() << "pointer-sized words of 64 bits on this target";
    uint8_t data[16] = {};
    board->inBytesToKeep = 16;
    FlashWriteString_Reg(0x100, 12, data, 16);
    const CellBoard::Seen &seen = only();
    uint32_t words[4];
    ASSERT_EQ(seen.inBytes.size(), sizeof words);
    std::memcpy(words, seen.inBytes.data(), sizeof words);
    EXPECT_EQ(words[0], 0x100u);
    EXPECT_EQ(words[1], 12u);
    EXPECT_EQ(words[2], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    EXPECT_EQ(words[3], 16u);
}

TEST_F(Services, the_sdk_version_text_and_its_bounded_variant) {
    char16_t text[20];
    // The fill makes each untouched position visible. The text has 14 characters and its
    // terminator lands at index 14, so index 15 is the first one that must still hold x.
    std::fill(std::begin(text), std::end(text), u'x');
    GetSDKversion(text);
    EXPECT_EQ(std::u16string(text), u"Kivo SDK 1.0.1");
    EXPECT_EQ(text[15], u'x');  // nothing past the terminator
    // The size counts characters including the terminator: 5 leaves room for the four letters of
    // Kivo and the zero.
    GetSDKversionEx(text, 5);
    EXPECT_EQ(std::u16string(text), u"Kivo");
    text[0] = u'x';
    GetSDKversionEx(text, 0);
    EXPECT_EQ(text[0], u'x');
    GetSDKversionEx(nullptr, 10);  // nothing to write into
    // The version text is the library's own, so none of these calls may reach the board.
    EXPECT_TRUE(board->calls.empty());
}

TEST_F(Services, ticks_are_the_platform_tick_counter) {
    sim.advance(123456789);
    // Compared with the counter itself and not with 123456789, so the test does not depend on the
    // counter's starting value.
    EXPECT_EQ(GetTimeTicks(), sim.tickCount());
}

// A registry of the platform table that answers as told and keeps the calls.
struct FakeRegistry {
    long openResult = 0;
    long queryResult = 0;
    std::vector<uint8_t> value;  // bytes the query writes (at most the size it is given)
    std::vector<std::string> calls;
    uintptr_t root = 0;
    std::u16string subKey;
    // Starts at 99 because the expected value is 0; a starting 0 would hide a call that never
    // stored it.
    uint32_t options = 99;
    uint32_t access = 0;
    std::u16string name;
    uint32_t typeBefore = 0;
    uint32_t sizeBefore = 0;
    bool bufferWasZero = false;
    uintptr_t closedKey = 0;

    static FakeRegistry &of(void *c) { return *static_cast<FakeRegistry *>(c); }
    // The context is this object's address, so the registry must stay alive and in place while the
    // table is installed.
    KivoPlatform table() {
        KivoPlatform t{};
        t.context = this;
        t.regOpenKey = [](void *c, uintptr_t root, const char16_t *subKey, uint32_t options,
                          uint32_t access, uintptr_t *key) {
            FakeRegistry &r = of(c);
            r.calls.push_back("open");
            r.root = root;
            r.subKey = subKey;
            r.options = options;
            r.access = access;
            // The key is written only on success. 0x4321 is 17185 in decimal, which is the number
            // seen in the recorded query and close calls.
            if (r.openResult == 0) *key = 0x4321;
            return r.openResult;
        };
        t.regQueryValue = [](void *c, uintptr_t key, const char16_t *name, uint32_t *type,
                             uint8_t *data, uint32_t *size) {
            FakeRegistry &r = of(c);
            r.calls.push_back("query " + std::to_string(key));
            r.name = name;
            r.typeBefore = *type;
            r.sizeBefore = *size;
            // Must run before the copy below, while the caller's buffer is still as it arrived.
            r.bufferWasZero = std::all_of(data, data + *size, [](uint8_t b) { return b == 0; });
            // Copies even when queryResult reports a failure, which lets a test put partial text
            // in the buffer and check that it is ignored. The size and type are not updated.
            std::memcpy(data, r.value.data(), std::min<size_t>(r.value.size(), *size));
            return r.queryResult;
        };
        t.regCloseKey = [](void *c, uintptr_t key) {
            of(c).calls.push_back("close " + std::to_string(key));
            return 0L;
        };
        return t;
    }
};

// Adds no terminator; a caller that wants one appends it to the text. The nine characters of CE
// 6.0 R3 with their zero give 20 bytes.
std::vector<uint8_t> utf16Bytes(const std::u16string &text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

class OsVersion : public ::testing::Test {
protected:
    void SetUp() override { install(); }
    void TearDown() override { KivoSetPlatform(nullptr); }
    // The local table may go out of scope because KivoSetPlatform copies it; the context inside it
    // points at the registry member, which lives as long as the fixture.
    void install() {
        const KivoPlatform t = registry.table();
        KivoSetPlatform(&t);
    }
    std::u16string read() {
        // The fill exposes writes beyond the text as well as a missing terminator. The returned
        // string stops at the first zero, so a test that cares about later positions looks at text
        // directly.
        std::fill(std::begin(text), std::end(text), u'x');
        GetOSversion(text);
        return text;
    }
    FakeRegistry registry;
    // Longer than the 100 characters GetOSversion may write, so that index 100 can be checked
    // without leaving the array.
    char16_t text[120];
};

TEST_F(OsVersion, reads_the_value_with_read_access_and_closes_the_key) {
    registry.value = utf16Bytes(std::u16string(u"CE 6.0 R3") + u'\0');
    EXPECT_EQ(read(), u"CE 6.0 R3");
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"open", "query 17185", "close 17185"}));
    EXPECT_EQ(registry.root, 0x80000002u);
    EXPECT_EQ(registry.subKey, u"QARVEN");
    EXPECT_EQ(registry.options, 0u);
    EXPECT_EQ(registry.access, 0x20019u);  // KEY_READ
    EXPECT_EQ(registry.name, u"OSVersion");
    EXPECT_EQ(registry.typeBefore, 1u);
    // 200 bytes are 100 UTF-16 characters, terminator included.
    EXPECT_EQ(registry.sizeBefore, 200u);
    EXPECT_TRUE(registry.bufferWasZero);
}

TEST_F(OsVersion, any_registry_failure_gives_the_fallback_text) {
    registry.openResult = 2;
    EXPECT_EQ(read(), u"OS Version unable to confirm");
    EXPECT_EQ(registry.calls, std::vector<std::string>{"open"});  // no key, nothing to close
    registry.calls.clear();
    registry.openResult = 0;
    registry.queryResult = 234;
    registry.value = utf16Bytes(u"partial");
    EXPECT_EQ(read(), u"OS Version unable to confirm");
    // A failed query must still close the key that the open returned.
    EXPECT_EQ(registry.calls.back(), "close 17185");
}

TEST_F(OsVersion, a_value_filling_the_whole_buffer_is_cut_to_99_characters) {
    registry.value = utf16Bytes(std::u16string(100, u'v'));  // 200 bytes, no terminator
    const std::u16string got = read();
    // The last of the 100 positions is given up for the terminator, so 99 characters remain.
    EXPECT_EQ(got, std::u16string(99, u'v'));
    EXPECT_EQ(text[100], u'x');  // nothing written past the 100 characters
}

TEST_F(OsVersion, the_sized_variant_writes_at_most_its_size) {
    registry.value = utf16Bytes(std::u16string(u"CE 6.0 R3") + u'\0');
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    // A size of 3 leaves room for two characters and the zero, and small[3] must stay as it was.
    GetOSversionEx(small, 3);
    EXPECT_EQ(std::u16string(small), u"CE");
    EXPECT_EQ(small[3], u'x');
    registry.openResult = 2;
    GetOSversionEx(small, 4);
    // The fallback text obeys the same limit: three characters, the last a space, and the zero.
    // Building the string with a length of 4 brings the terminator into the comparison.
    EXPECT_EQ(std::u16string(small, 4), std::u16string(u"OS ") + u'\0');
    small[0] = u'y';
    GetOSversionEx(small, 0);
    EXPECT_EQ(small[0], u'y');
}

}  // namespace
