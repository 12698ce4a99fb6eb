// Board commands in a trace written by kivo call: each named with its
// arguments and what it returned, from the board command table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_support.h"

namespace kivo::test {
namespace {

// Seven calls share one command line, split at the commas, and each must leave a board line in its
// own trace. The last is refused by the board, yet the command still ends with status 0.
TEST(BoardCommandTrace, every_command_shows_its_arguments_by_name_and_its_result) {
    const KivoRun run = runInProcess({"call", "--json", "--trace", "WriteEEP", "3", "200", "0xa5", ",", "ReadEEP", "3",
                                      "200", ",", "EnableWDT", "500", ",", "FlashWriteString_Img", "0x100", "3",
                                      "1,2,3", "3", ",", "WRITE_BYTE_Img", "0x407f", ",", "ShowLED16", "1", "0x1234",
                                      ",", "FlashErase_Reg", "99"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    // In the order of the calls. WRITE_BYTE_Img takes two values in one argument: 0x407f gives
    // offset 0x40, which is 64, and byte 0x7f.
    const char *const expected[] = {
        "board 0x17 WriteEEP block 3 address 200 value 0xa5: accepted",
        "board 0x16 ReadEEP block 3 address 200 -> byte 0xa5: accepted",
        "board 0x1b EnableWDT timeout 500 ms: accepted",
        "board 0x19 FlashWriteString_Img offset 0x00000100, 3 bytes, cell 3 (bytes written, 0 when refused): accepted",
        "board 0x26 WRITE_BYTE_Img offset 64 byte 0x7f, cell 1 (1 when written, 0 when refused): accepted",
        "board 0x11 ShowLED16 slot 1 pattern 0x00001234: accepted",
        "board 0x23 FlashErase_Reg sector 99: refused",
    };
    // Fatal on a different count, because the loop indexes the calls by position in the table.
    ASSERT_EQ(j["calls"].size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const nlohmann::json &trace = j["calls"][i]["trace"];
        std::string board;
        // Keeps the last line that starts with "board "; with none the string stays empty and the
        // comparison fails.
        for (const nlohmann::json &line : trace)
            if (line["text"].get<std::string>().rfind("board ", 0) == 0) board = line["text"];
        EXPECT_EQ(board, expected[i]) << j["calls"][i]["function"];
    }
}

}  // namespace
}  // namespace kivo::test
