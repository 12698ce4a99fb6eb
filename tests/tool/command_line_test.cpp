// The kivo program as a user meets it: exit statuses, messages, help and JSON.
#include <regex>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "call_table.h"
#include "kivo_board.h"
#include "kivosim.h"
#include "session.h"
#include "temp_folder.h"
#include "tool_support.h"

namespace kivo::test {
namespace {

// One bad command line: `args` are the words after the program's name, so an empty list is the
// bare program. `message` is looked for as a part of stderr, which lets a row name just the words
// that matter.
struct Garbage {
    std::vector<std::string> args;
    const char *message;  // part of what stderr must say
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Garbage`; otherwise a failure would show the struct's raw bytes. The quotes keep an empty word
// visible, as in kivo 'call' 'IoReadByte' ''.
void PrintTo(const Garbage &g, std::ostream *os) {
    *os << "kivo";
    for (const std::string &a : g.args) *os << " '" << a << "'";
}

// Test names from the command line: letters and digits of the words.
std::string caseName(const ::testing::TestParamInfo<Garbage> &info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, hence the
    // filtering. The row {"call", "IoReadByte", "-1"}, at index 10, becomes
    // kivo_call_IoReadByte_1_10.
    std::string name = "kivo";
    for (const std::string &a : info.param.args) {
        name += "_";
        // The cast to unsigned char matters because `std::isalnum` is undefined for negative
        // values, which a plain char can hold for bytes above 127.
        for (char c : a)
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    // Dropping punctuation can make two command lines read alike, and names in a suite must be
    // unique. The index keeps them apart, so rows can be added without checking for clashes.
    return name + "_" + std::to_string(info.index);
}

class BadCommandLine : public ::testing::TestWithParam<Garbage> {};

TEST_P(BadCommandLine, gives_exit_status_2_and_says_why_on_stderr) {
    const KivoRun run = runProcess(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// Many rows sit one step past a limit: 0x100000000 is 4294967295 + 1, 2147483648 is the largest
// int + 1, and 256 and 65 follow 255 and 64. The 23-digit number does not fit in 64 bits, so it
// must be reported and not wrap into range. The arc row fails by geometry: radius 999 spans at
// most 1998, and the end point is 2000 away.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    ::testing::Values(Garbage{{}, "subcommand"}, Garbage{{"fly"}, "fly"},
                      Garbage{{"call"}, "name a function"},
                      Garbage{{"call", "NoSuchFunction", "1"}, "no function named 'NoSuchFunction'"},
                      Garbage{{"call", "ioreadbyte", "1"}, "did you mean IoReadByte"},
                      Garbage{{"call", "IoReadByte"}, "takes 1 argument, 0 given"},
                      Garbage{{"call", "IoReadByte", "1", "2"}, "takes 1 argument, 2 given"},
                      Garbage{{"call", "IoReadByte", "twelve"}, "'twelve' is not a whole number"},
                      Garbage{{"call", "IoReadByte", "12abc"}, "not a whole number"},
                      Garbage{{"call", "IoReadByte", ""}, "is empty"},
                      Garbage{{"call", "IoReadByte", "-1"}, "out of range (0 to 4294967295)"},
                      Garbage{{"call", "IoReadByte", "0x100000000"}, "out of range"},
                      Garbage{{"call", "GetSlotAddr", "2147483648"}, "out of range (-2147483648 to 2147483647)"},
                      Garbage{{"call", "GetSlotAddr", "99999999999999999999999"}, "out of range"},
                      Garbage{{"call", "i6546_REGISTRATION", "256", "1"}, "out of range (0 to 255)"},
                      Garbage{{"call", "GetNameOfModuleEx", "1", "65"}, "out of range (0 to 64)"},
                      Garbage{{"call", "fnKivoSDK", ",", ","}, "must follow a function"},
                      Garbage{{"call", "fnKivoSDK", ","}, "must be followed by a function"},
                      // The second call's bad value is found before the first call runs.
                      Garbage{{"call", "fnKivoSDK", ",", "GetSlotAddr", "x"}, "not a whole number"},
                      Garbage{{"call", "--module", "6999", "fnKivoSDK"}, "no module named '6999'"},
                      Garbage{{"detect", "--id", "300"}, "--id"},
                      Garbage{{"move", "line", "10"}, "dy"},
                      Garbage{{"move", "circle", "10", "0", "--speed", "0"}, "--speed"},
                      Garbage{{"move", "arc", "10", "0", "5", "--direction", "2"}, "--direction"},
                      Garbage{{"move", "arc", "2000", "0", "999"}, "no arc of radius 999 reaches (2000, 0)"},
                      Garbage{{"move", "line", "0", "0"}, "a line needs a distance"},
                      Garbage{{"move", "line", "1", "2", "--speed", "2041"}, "--speed"}),
    caseName);

TEST(CommandLine, every_command_answers_help_with_its_usage) {
    // The temporary outer vector lives until the loop ends, because the range-for binds it to a
    // reference; `args` therefore stays valid through each pass.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"detect", "--help"}, {"info", "--help"},
                                               {"call", "--help"}, {"tour", "--help"}, {"move", "--help"},
                                               {"move", "line", "--help"}, {"move", "circle", "--help"},
                                               {"move", "arc", "--help"}}) {
        const KivoRun run = runProcess(args);
        EXPECT_EQ(run.status, 0) << args.front();
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
        // Each command shows how it is used, with its own name.
        if (args.size() > 1) {
            // Only the first word is compared, so the three help texts below `move` are checked
            // for an example starting "kivo move", not for their own shape name. The top-level
            // --help has a single word and is skipped, as it belongs to no command.
            EXPECT_NE(run.out.find("Example: kivo " + args[0]), std::string::npos) << run.out;
        }
    }
    EXPECT_NE(runProcess({"call", "--help"}).out.find("Usage: kivo call [OPTIONS] FUNCTION ARGS..."),
              std::string::npos);
}

TEST(CommandLine, version_is_the_library_version) {
    const KivoRun run = runProcess({"--version"});
    EXPECT_EQ(run.status, 0);
    // Compared whole, so any extra line on stdout fails the test.
    EXPECT_EQ(run.out, "Kivo SDK 1.0.1\n");
}

TEST(CommandLine, detect_json_parses_and_shows_the_module_in_slot_1) {
    const KivoRun run = runProcess({"detect", "--json", "--module", "plain", "--id", "14"});
    // An ASSERT, because the parser throws on text that is not JSON; stopping here shows the
    // program's stderr instead of a parse error.
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    // The size is settled before [0] is used: indexing past the end of a const JSON array is
    // undefined.
    ASSERT_EQ(j["slots"].size(), 1u);
    EXPECT_EQ(j["slots"][0]["slot"], 1);
    EXPECT_EQ(j["slots"][0]["identification"], 14);
    EXPECT_EQ(j["slots"][0]["class"], 0x80);
    EXPECT_EQ(j["slots"][0]["text"], "6546");
}

// The arguments that follow `detect`, and the label they must give. The label leaves out "slot 1:
// " and the line end, which only the text output adds.
struct DetectCase {
    std::vector<std::string> args;
    std::string label;  // slot 1's, the same in text and JSON
};

// The simulated model and the library's answer side by side: a module the
// library does not know is named as such, never "empty".
TEST(CommandLine, detect_labels_the_model_and_the_library_answer_alike_in_text_and_json) {
    // The identification appears twice in a label, in decimal from the simulator and in hex from
    // the library, so the two must be kept in step: 200 is 0xc8 and 5 is 0x05. For both modules
    // unknown to the library, byte 200 and the empty slot's 0xff, the expected library text is
    // "6410" with class 0x00 and catalogue 0.
    const std::vector<DetectCase> cases = {
        {{"--module", "plain", "--id", "200"},
         "simulated plain (identification byte 200), a module that shows only its identification byte (--id); "
         "library: \"6410\" no module known to the library (identification 0xc8, class 0x00, catalogue 0) at "
         "0xbca00000"},
        {{"--module", "plain", "--id", "5"},
         "simulated plain (identification byte 5), a module that shows only its identification byte (--id); "
         "library: \"6428\" I/O module (identification 0x05, class 0x80, catalogue 18) at 0xbca00000"},
        {{"--module", "6535"},
         "simulated 6535, encoder module, three axes; library: \"6535\" encoder module, three axes "
         "(identification 0x0d, class 0x80, catalogue 125) at 0xbca00000"},
        {{"--module", "empty"},
         "simulated empty, no module: every port reads 0xFF; library: \"6410\" no module known to the library "
         "(identification 0xff, class 0x00, catalogue 0) at 0xbca00000"},
    };
    for (const DetectCase &c : cases) {
        std::vector<std::string> args{"detect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const KivoRun text = runInProcess(args);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, "slot 1: " + c.label + "\n");
        // The same words are run again with just --json added, so both forms describe the same
        // module and can be held against one expected label.
        args.push_back("--json");
        const nlohmann::json j = nlohmann::json::parse(runInProcess(args).out);
        EXPECT_EQ(j["slots"][0]["label"], c.label);
    }
    // Slot 2 has no base address, so there is nothing to read an identification from: the line
    // must say "no port read" where an unknown module would show its byte.
    const KivoRun all = runInProcess({"detect", "--all"});
    EXPECT_NE(all.out.find("slot 2: no hardware (base address 0); library: \"6410\" no module known to the library "
                           "(no port read, class 0x00, catalogue 0)\n"),
              std::string::npos)
        << all.out;
}

// The simulator's name and the library's for one module, side by side
// wherever a command names the module, so that they are never taken for two.
TEST(CommandLine, the_module_line_gives_the_library_s_name_beside_the_simulator_s_where_they_differ) {
    // Each row pairs the arguments with a piece of the output. A row needs at least three words,
    // since the failure message below prints `args[2]`, the module's name. The last row is the
    // counter-case: with one shared name, no parenthesis may come before the line end.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"detect", "--module", "6253a"}, "slot 1: simulated 6253A (the library's name: 6440), analog input"},
        {{"detect", "--module", "digital"}, "slot 1: simulated digital (the library's name: 6429), digital I/O"},
        {{"info", "--module", "6361"}, "  simulated model   6361 (the library's name: 6441)\n"},
        {{"info", "--module", "6546"}, "  simulated model   6546\n"},  // one name for both
    };
    for (const auto &[args, line] : cases) {
        const KivoRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(line), std::string::npos) << args[0] << " " << args[2] << ":\n" << run.out;
    }
}

TEST(CommandLine, detect_and_info_name_the_module_that_a_scenario_put_into_the_slot) {
    kivo::test::TempFolder folder("kivo-scenario-module");
    // The stream that writes this file is a temporary, destroyed at the end of its statement. The
    // text is therefore flushed and the file closed before `detect` opens it.
    const std::string scenario = folder.path() + "/motion.toml";
    { std::ofstream(scenario) << "module = \"6546\"\n"; }
    const KivoRun detect = runInProcess({"detect", "--scenario", scenario});
    ASSERT_EQ(detect.status, 0) << detect.err;
    // `rfind` with position 0 can match only at the very start, which makes this a prefix test;
    // the rest of the label is left open.
    EXPECT_EQ(detect.out.rfind("slot 1: simulated 6546, ", 0), 0u) << detect.out;
    const KivoRun info = runInProcess({"info", "--scenario", scenario});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  simulated model   6546\n"), std::string::npos) << info.out;
}

TEST(CommandLine, call_without_a_module_says_on_standard_error_which_module_its_simulator_holds) {
    // With no --module, the simulated module depends on the function called: an analog reading
    // gets the 6253A here, while the board function further down gets the digital module.
    const KivoRun analog = runInProcess({"call", "Get_AD_FValue", "0"});
    ASSERT_EQ(analog.status, 0) << analog.err;
    EXPECT_EQ(analog.err,
              "kivo call: its own simulator has 6253A (the library's name: 6440) in slot 1 (--module chooses the "
              "module, --connect a served controller)\n");
    EXPECT_EQ(analog.out.rfind("Get_AD_FValue(0) = ", 0), 0u) << analog.out;  // the results alone on stdout
    const KivoRun board = runInProcess({"call", "--json", "GetModuleType", "1"});
    ASSERT_EQ(board.status, 0) << board.err;
    EXPECT_NE(board.err.find("has digital (the library's name: 6429) in slot 1"), std::string::npos) << board.err;
    // Parsing stdout also shows that the notice went to stderr alone, because one extra line would
    // break the JSON. The 128 is the class 0x80 that `detect` reports.
    EXPECT_EQ(nlohmann::json::parse(board.out)["calls"][0]["result"], 128);
    const KivoRun chosen = runInProcess({"call", "--module", "6253a", "GetModuleType", "1"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // Naming the module must silence the notice completely, so stderr is compared with an empty
    // string and not searched.
    EXPECT_EQ(chosen.err, "");  // the module it was told to take
}

TEST(CommandLine, detect_all_lists_slots_without_hardware_without_an_identification) {
    const nlohmann::json j = nlohmann::json::parse(runInProcess({"detect", "--all", "--json"}).out);
    ASSERT_EQ(j["slots"].size(), 8u);
    for (const auto &slot : j["slots"]) {
        // Slot 1 holds the simulated module and is left out; the checks below are for slots
        // without hardware.
        if (slot["slot"] == 1) continue;
        // Null, not 0, because no byte was read: a 0 would look like an identification that a
        // module had really shown.
        EXPECT_TRUE(slot["identification"].is_null());
        EXPECT_EQ(slot["base_address"], 0);
        EXPECT_EQ(slot["class"], 0);
    }
}

TEST(CommandLine, info_json_parses_and_names_the_library) {
    const KivoRun run = runInProcess({"info", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["board"]["library"], "Kivo SDK 1.0.1");
    EXPECT_EQ(j["module"]["identification"], 6);  // the default: the digital module
}

TEST(CommandLine, call_json_gives_result_outputs_and_the_decoded_trace) {
    const KivoRun run = runInProcess({"call", "--json", "--trace", "GetNameOfModule", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    ASSERT_EQ(j["calls"].size(), 1u);
    const nlohmann::json &c = j["calls"][0];
    EXPECT_EQ(c["function"], "GetNameOfModule");
    EXPECT_EQ(c["arguments"]["slot"], 1);
    EXPECT_EQ(c["result"], 19);  // a board function: the default module, the digital one
    EXPECT_EQ(c["outputs"]["text"], "6429");
    // Exactly one port access is expected for the whole call, the read of the identification byte.
    // The ASSERT also guards the [0] below.
    ASSERT_EQ(c["trace"].size(), 1u);
    // The conversion to std::string is needed for a text search: `find` on the JSON value itself
    // looks up object keys.
    EXPECT_NE(c["trace"][0]["text"].get<std::string>().find("identification -> 0x06"), std::string::npos);
}

// An access to a port that the module does not decode is shown as such, by
// the module's name; one it decodes is not.
TEST(CommandLine, call_trace_marks_the_accesses_that_the_module_does_not_decode) {
    // `words` follow "call --trace", `shown` is a piece of the expected trace line, and
    // `undecoded` says whether that word may appear in the output at all.
    struct Case {
        std::vector<std::string> words;
        std::string shown;
        bool undecoded;
    };
    // The addresses are absolute and the trace shows decimal offsets from the slot base
    // 0xBCA00000: 0xBCA00030 is +48 and 0xBCA00038 is +56. Decoding can depend on direction as
    // well as offset: on the digital module +8 is decoded when read and undecoded when written.
    const std::vector<Case> cases = {
        {{"--module", "6253a", "IoWriteByte", "0xBCA00030", "1"}, "write +48 <- 0x01: undecoded by the 6253A", true},
        {{"--module", "6253a", "IoReadByte", "0xBCA00008"}, "read  +8 -> 0x00: undecoded by the 6253A", true},
        {{"--module", "6253a", "IoWriteByte", "0xBCA00002", "1"}, "write +2 selection <- 0x01", false},
        {{"--module", "6472", "IoReadByte", "0xBCA00038"}, "read  +56 -> 0xff: undecoded by the 6472", true},
        {{"--module", "6472", "IoWriteByte", "0xBCA00038", "0"}, "write +56 <- 0x00", false},  // no chip selected
        {{"--module", "digital", "IoReadByte", "0xBCA00008"}, "read  +8 inputs 24-31", false},
        {{"--module", "digital", "IoWriteByte", "0xBCA00008", "3"}, "write +8 <- 0x03: undecoded by the digital", true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words = {"call", "--trace"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const KivoRun run = runInProcess(words);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
        // Checked both ways over the whole output, so a decoded access fails if it is marked, even
        // when its `shown` text is present.
        EXPECT_EQ(run.out.find("undecoded") != std::string::npos, c.undecoded) << run.out;
    }
}

TEST(CommandLine, call_takes_hex_negative_numbers_and_the_ends_of_each_range) {
    // A comma standing as its own word separates calls, so four calls share one run. The numbers
    // are the extremes that must still be accepted: the lowest int, the highest 32-bit unsigned
    // value, card 255 and the highest int. The rows of `BadCommandLine` take the values just
    // beyond several of these.
    const KivoRun run = runInProcess({"call", "IoWriteByte", "0xBCA00002", "-2147483648", ",", "IoReadByte", "4294967295",
                                  ",", "i6546_REGISTRATION", "255", "1", ",", "GetSlotAddr", "2147483647"});
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty bus; the command line speaks hex, so the byte comes back in hex.
    EXPECT_NE(run.out.find("IoReadByte(4294967295) = 0xff"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("i6546_REGISTRATION(255, 1) = 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("GetSlotAddr(2147483647) = 0"), std::string::npos) << run.out;
}

// The words after `call`, and patterns that must each be found somewhere in the output, in no set
// order.
struct ShownCase {
    std::vector<std::string> words;
    std::vector<std::string> lines;  // each must match a part of the output (regular expressions)
};

// Results as a person reads them: the unit of the quantity, floats at its
// resolution, hex back for hex in, the counter's status codes by name, and
// --raw for the plain numbers.
TEST(CommandLine, call_shows_results_with_units_resolution_base_and_status_names) {
    // The first four rows store the same byte in the same cell (0xc8 is 200, 0xa5 is 165) and
    // differ only in notation. One hex word anywhere on the command line is enough for a hex
    // result, as the second row shows: its `ReadEEP` has decimal arguments but still answers 0xa5.
    // With --raw the answer is 165 even though hex was typed.
    const std::vector<ShownCase> cases = {
        {{"WriteEEP", "0x3", "0xc8", "0xa5", ",", "ReadEEP", "0x3", "0xc8"}, {R"(ReadEEP\(0x3, 0xc8\) = 0xa5\n)"}},
        {{"WriteEEP", "3", "200", "0xa5", ",", "ReadEEP", "3", "200"}, {R"(ReadEEP\(3, 200\) = 0xa5\n)"}},
        {{"WriteEEP", "3", "200", "165", ",", "ReadEEP", "3", "200"}, {R"(ReadEEP\(3, 200\) = 165\n)"}},
        {{"--raw", "WriteEEP", "3", "200", "0xa5", ",", "ReadEEP", "3", "200"}, {R"(ReadEEP\(3, 200\) = 165\n)"}},
        {{"--module", "6361", "I6361_Initial", "1", ",", "I6361_VoltageOut", "1", "2", "3.3", ",",
          "I6361_VoltageOutReadBack", "1", "2"},
         {R"(I6361_VoltageOutReadBack\(1, 2\) = 3\.300 V\n)"}},
        // 1.25 V full scale in 2^15 steps of 38 microvolts: five decimals.
        {{"--module", "6253a", "Init_6253A", "1", ",", "Set_6253A_Channel_Gain_Mode", "1", "0", "3", "0", ",",
          "Get_AD_FValue", "3"},
         {R"(Get_AD_FValue\(3\) = -?0\.\d{5} V\n)"}},
        {{"i6472_InitDriver", "1", ",", "i6472_ReadFreq", "1", "9", ",", "i6472_ReadFreq", "1", "2"},
         {R"(i6472_InitDriver\(1\) = 0 \(done\)\n)", R"(i6472_ReadFreq\(1, 9\) = 2 \(bad channel\)\n)",
          R"(  frequency = 0\.000 Hz\n)"}},
        {{"--raw", "i6472_InitDriver", "9"}, {R"(i6472_InitDriver\(9\) = 1\n)"}},
    };
    for (const ShownCase &c : cases) {
        std::vector<std::string> args{"call"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const KivoRun run = runInProcess(args);
        // A status code returned by a library function is a result, not a failure of the command:
        // the rows where `i6472_ReadFreq` answers 2 and `i6472_InitDriver` answers 1 must also end
        // with status 0.
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(std::regex_search(run.out, std::regex(line))) << line << "\n" << run.out;
    }
}

TEST(CommandLine, call_list_shows_every_function_with_its_parameters) {
    const KivoRun run = runInProcess({"call", "--list"});
    EXPECT_EQ(run.status, 0);
    // One signature stands for the format. Its 0..64 is the limit that the bad command line with
    // size 65 runs into.
    EXPECT_NE(run.out.find("GetNameOfModuleEx(slot: int, text: out text[64], size: u32 0..64) -> int"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST(CallBudget, a_call_that_waits_on_a_card_that_is_not_there_is_given_up_with_status_3) {
    // The budget is a static setting, so it outlives this test unless it is put back. It turns an
    // endless wait for the ready bit into a counted one.
    kivo::tool::Session::setRequestBudget(20000);
    // A plain module shows the motion card's identification byte but never its ready bit.
    const KivoRun run = runInProcess({"call", "--module", "plain", "--id", "14", "i6546_REGISTRATION", "0", "1", ",",
                                      "i6546_STOP_ALL", "0", ",", "fnKivoSDK"});
    // Put back before the first check, so that no early return from the test can leave the limit
    // to the tests after it.
    kivo::tool::Session::setRequestBudget(0);
    EXPECT_EQ(run.status, 3);
    // The request that breaks the budget is counted too: 20000 are allowed and the message names
    // 20001.
    EXPECT_NE(run.err.find("i6546_STOP_ALL still waits on the hardware after 20001 requests"), std::string::npos)
        << run.err;
    // Results of calls that finished before the give-up must still be printed.
    EXPECT_NE(run.out.find("i6546_REGISTRATION(0, 1) = 1"), std::string::npos);
    EXPECT_EQ(run.out.find("fnKivoSDK"), std::string::npos);  // nothing runs after it
}

// The library's calls are never unwound: a given-up call returns, so the
// library's tables stay whole and the next call runs as on a fresh start.
TEST(CallBudget, after_a_give_up_the_next_call_runs_as_on_a_fresh_start) {
    // The reference run: register the card, start a short move, wait for it and ask whether the
    // axis has stopped. It touches the card table and the motion state, so leftovers from a
    // given-up call would show in its output.
    const std::vector<std::string> move = {"call", "--json", "i6546_REGISTRATION", "0", "1", ",",
                                           "i6546_LSP_PULSE_MOVE", "0", "2", "3000", ",", "i6546_WAIT_Y", "0",
                                           ",", "i6546_IS_Y_STOP", "0"};
    // Taken before any give-up, as the yardstick for the runs below.
    const KivoRun fresh = runInProcess(move);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    // Two different waits, because each gives up at another point: the handshake of a command, and
    // the wait for an axis whose move of 2000000000 is far too long to finish within 20000
    // requests.
    const struct {
        const char *wait;
        std::vector<std::string> args;
    } giveUps[] = {
        // The handshake waits for a ready bit that never shows.
        {"i6546_STOP_ALL", {"call", "--module", "plain", "--id", "14", "i6546_REGISTRATION", "0", "1", ",",
                            "i6546_STOP_ALL", "0"}},
        // The wait for the axis waits for a moving bit that never clears.
        {"i6546_WAIT_Y", {"call", "i6546_REGISTRATION", "0", "1", ",", "i6546_LSP_PULSE_MOVE", "0", "2",
                          "2000000000", ",", "i6546_WAIT_Y", "0"}},
    };
    for (const auto &g : giveUps) {
        SCOPED_TRACE(g.wait);
        // The limit covers only the run that is meant to hang; the follow-up run must finish
        // without it.
        kivo::tool::Session::setRequestBudget(20000);
        const KivoRun hung = runInProcess(g.args);
        kivo::tool::Session::setRequestBudget(0);
        EXPECT_EQ(hung.status, 3);
        EXPECT_NE(hung.err.find(std::string(g.wait) + " still waits on the hardware"), std::string::npos)
            << hung.err;
        const KivoRun next = runInProcess(move);
        EXPECT_EQ(next.status, 0) << next.err;
        // The whole JSON text is compared, not only the last result, so any difference in an
        // earlier call counts as well.
        EXPECT_EQ(next.out, fresh.out);
    }
}

TEST(CallBudget, waits_that_the_card_ends_are_not_cut_short) {
    const KivoRun run = runInProcess({"call", "i6546_REGISTRATION", "0", "1", ",", "i6546_LSP_PULSE_MOVE", "0", "2",
                                      "3000", ",", "i6546_WAIT_Y", "0", ",", "i6546_IS_Y_STOP", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A 1 here shows that `i6546_WAIT_Y` returned because the axis had stopped, not because the
    // wait was given up.
    EXPECT_NE(run.out.find("i6546_IS_Y_STOP(0) = 1"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST(CallTable, every_exported_function_of_the_definition_file_can_be_called_by_name) {
    std::istringstream def(readFile(KIVO_DEF_FILE));
    std::string line;
    std::vector<std::string> missing;
    // Lines before EXPORTS are header statements of the definition file and name no function; from
    // there on each line is taken as an export.
    bool inExports = false;
    while (std::getline(def, line)) {
        std::istringstream words(line);
        // Declared inside the loop so that both start empty for each line: a blank line leaves
        // `name` empty, and a line with one word leaves `tag` empty.
        std::string name, tag;
        words >> name >> tag;
        if (name == "EXPORTS") {
            inExports = true;
            continue;
        }
        // Passes over blank lines, comments, which start with a semicolon, and names whose second
        // word is DATA: those export variables, which cannot be called.
        if (!inExports || name.empty() || name[0] == ';' || tag == "DATA") continue;
        // Names are collected, not asserted one by one, so a single failure lists all that the
        // call table lacks.
        if (kivo::tool::findFunction(name) == nullptr) missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

// A command whose state file cannot take its changes ends with status 2 and
// the reason, instead of losing them without a word; without a state file, or
// with one that took them, the command's own status stands.
TEST(CommandLine, a_state_that_could_not_be_saved_ends_the_command_with_status_2_and_the_reason) {
    const std::string folder = freshFolder("kivo-unsaved");
    // The state file gets a subfolder of its own, which can later be moved away as a whole while
    // the scratch folder stays for the clean-up.
    const std::string file = folder + "/run/controller.state";
    ASSERT_EQ(::mkdir((folder + "/run").c_str(), 0700), 0);
    {
        // The block ends the session before the folder is deleted at the end of the test.
        kivo::tool::Session session;
        std::ostringstream err;
        // A non-zero status is passed in to show that it comes back unchanged, not replaced by 0,
        // when there is nothing to save.
        EXPECT_EQ(session.finish(1, err), 1);  // no state file
        ASSERT_EQ(kivosim_set_state_file(session.sim(), file.c_str()), 1)
            << kivosim_state_error(session.sim());
        EXPECT_EQ(WriteEEP(0, 1, 0x5A), 1);
        // This save works, so the 0 stands. The empty `err` that follows covers both calls of
        // `finish` so far, since the stream is never reset.
        EXPECT_EQ(session.finish(0, err), 0);
        EXPECT_EQ(err.str(), "");
        // Moving the folder away makes the file's path invalid, so saving fails for any user;
        // taking away write permission would not stop root.
        ASSERT_EQ(::rename((folder + "/run").c_str(), (folder + "/gone").c_str()), 0);
        EXPECT_EQ(WriteEEP(0, 2, 0x5B), 1);  // the library cannot tell
        // The command itself succeeded with 0, and the failed save alone turns that into 2.
        EXPECT_EQ(session.finish(0, err), 2);
        EXPECT_NE(err.str().find("kivo: the state could not be saved: state file " + file),
                  std::string::npos)
            << err.str();
    }
    // Also removes the renamed subfolder, which is still inside the scratch folder.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kivo::test
