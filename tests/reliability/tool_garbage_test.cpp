// The kivo program given garbage: unknown names, words that are no numbers,
// values out of range, folders and files that are missing or cannot be
// written. Every such command line is answered with a message that says what
// is wrong and exit status 2: no crash, no stack trace, no file left behind.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "tool_support.h"

namespace {

using kivo::test::KivoRun;
using kivo::test::runProcess;

// Paths stand in the cases as these words; each test makes them in its folder.
constexpr const char *kMissing = "@missing";    // in a folder that does not exist
constexpr const char *kUnderFile = "@underfile"; // below a regular file
constexpr const char *kFile = "@file";           // a regular file
constexpr const char *kFolder = "@folder";       // an existing folder

struct Garbage {
    std::vector<std::string> args;
    const char *message;  // part of what stderr must say
};

void PrintTo(const Garbage &g, std::ostream *os) {
    *os << "kivo";
    for (const std::string &a : g.args) *os << " '" << a << "'";
}

// What a refusal must never look like.
void expectAClearRefusal(const KivoRun &run) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
    for (const char *crash : {"terminate called", "what()", "Sanitizer", "runtime error", "Aborted",
                              "Segmentation", "stack"})
        EXPECT_EQ(run.err.find(crash), std::string::npos) << run.err;
    size_t lines = 0;
    for (char c : run.err) lines += c == '\n';
    EXPECT_LE(lines, 3u) << run.err;
}

class ToolGarbage : public ::testing::TestWithParam<Garbage> {
protected:
    void SetUp() override {
        file = scratch.path() + "/a-file";
        std::ofstream(file) << "x";
    }
    std::string place(const std::string &word) const {
        if (word == kMissing) return scratch.path() + "/no/such/folder/out";
        if (word == kUnderFile) return file + "/out";
        if (word == kFile) return file;
        if (word == kFolder) return scratch.path();
        return word;
    }
    kivo::test::TempFolder scratch{"kivo-garbage"};
    std::string file;
};

TEST_P(ToolGarbage, is_refused_with_status_2_and_a_message_that_says_why) {
    std::vector<std::string> args;
    for (const std::string &a : GetParam().args) args.push_back(place(a));
    const KivoRun run = runProcess(args);
    expectAClearRefusal(run);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Nothing was written: the folder holds the one file the test made.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"a-file"});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolGarbage,
    ::testing::Values(
        // unknown names
        Garbage{{"detect", "--module", "6547"}, "no module named '6547'"},
        Garbage{{"info", "--module", ""}, "empty module name"},
        Garbage{{"move", "spiral", "1", "2"}, "no shape 'spiral'"},
        Garbage{{"tour", "--plots", "x"}, "--plots"},
        Garbage{{"call", "--module", "6546", "i6546_FLY", "0"}, "no function named 'i6546_FLY'"},
        Garbage{{"call", "--list", "extra"}, "--list takes no function"},
        Garbage{{"detect", "extra"}, "extra"},
        // words that are no numbers
        Garbage{{"detect", "--id", "x"}, "--id"},
        Garbage{{"move", "line", "a", "1"}, "dx"},
        Garbage{{"move", "circle", "1", "0", "--speed", "fast"}, "--speed"},
        Garbage{{"move", "arc", "1", "0", "1", "--direction", "ccw"}, "--direction"},
        Garbage{{"call", "I6361_VoltageOut", "1", "0", "abc"}, "'abc' is not a number"},
        Garbage{{"call", "ARRAY_HEX_TO_FLOAT_ALL", "1,x", "1", "0", "2"}, "'x' is not a whole number"},
        Garbage{{"call", "IoReadByte", "0x"}, "not a whole number"},
        Garbage{{"call", "IoReadByte", "1.5"}, "not a whole number"},
        // values out of range
        Garbage{{"call", "I6361_VoltageOut", "1", "0", "1e999"}, "out of range for float"},
        Garbage{{"call", "I6361_VoltageOut", "1", "0", "1e39"}, "out of range for float"},
        Garbage{{"call", "i6535_GET_ENCODER", "0", "256"}, "out of range (0 to 255)"},
        Garbage{{"call", "GetNameOfModuleEx", "1", "-1"}, "out of range (0 to 64)"},
        Garbage{{"info", "--id", "-1"}, "--id"},
        Garbage{{"move", "line", "1000001", "0"}, "distances from"},
        Garbage{{"move", "circle", "1", "0", "--direction", "-1"}, "--direction"},
        Garbage{{"move", "circle", "0", "0"}, "a circle needs a centre"},
        Garbage{{"move", "arc", "10", "0", "0"}, "no arc of radius 0"},
        // files and folders that are missing or cannot be written
        Garbage{{"move", "line", "10", "10", "--svg", kMissing}, "cannot write"},
        Garbage{{"move", "line", "10", "10", "--csv", kUnderFile}, "cannot write"},
        Garbage{{"move", "circle", "100", "0", "--svg", kFolder}, "it is a folder"},
        Garbage{{"tour", "--out", kFile}, "cannot make the folder"},
        Garbage{{"tour", "--out", kUnderFile}, "cannot make the folder"},
        Garbage{{"tour", "--out", "/proc"}, "cannot write"}));

// A small generator of command lines from a seed: a command, then words from
// a pool of garbage and of the words the commands know.
class Words {
public:
    explicit Words(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next(uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    uint32_t state_;
};

TEST(ToolGarbageSweep, random_command_lines_never_crash_and_every_refusal_says_why) {
    kivo::test::TempFolder scratch("kivo-sweep");
    const std::string under = scratch.path() + "/a-file";
    std::ofstream(under) << "x";
    const std::vector<std::vector<std::string>> commands = {
        {"detect"}, {"info"}, {"call"}, {"tour"}, {"move"}, {"move", "line"},
        {"move", "circle"}, {"move", "arc"}, {"frobnicate"}, {"-x"}};
    const std::vector<std::string> pool = {
        "", "-", "--", "x", "0", "1", "-1", "7", "2040", "2041", "0x", "0xFFFFFFFFF",
        "99999999999999999999", "1e999", "nan", "3.5", ",", "--json", "--trace", "--module", "6546",
        "6472", "6253a", "nosuch", "--id", "300", "14", "--speed", "--direction", "--constant", "--svg",
        "--csv", "--out", scratch.path() + "/no/such/out", under + "/out", scratch.path(),
        scratch.path() + "/plots", "IoReadByte", "GetSlotAddr", "i6546_REGISTRATION", "i6546_STOP_ALL",
        "I6361_VoltageOut", "ARRAY_HEX_TO_FLOAT_ALL", "GetNameOfModuleEx", "1,2,3", "line", "circle",
        "\xff\xfe", "\xc3\xbc", "--help"};
    for (uint32_t seed = 0; seed < 150; ++seed) {
        Words words(seed);
        std::vector<std::string> args = commands[words.next(static_cast<uint32_t>(commands.size()))];
        const uint32_t n = words.next(7);
        for (uint32_t i = 0; i < n; ++i) args.push_back(pool[words.next(static_cast<uint32_t>(pool.size()))]);
        SCOPED_TRACE(::testing::PrintToString(args));
        const KivoRun run = runProcess(args);
        // Garbage is refused (2); a command line that happens to make sense
        // runs (0), or gives up a wait the simulated card never ends (3).
        EXPECT_TRUE(run.status == 0 || run.status == 2 || run.status == 3) << run.status << "\n" << run.err;
        if (run.status == 2) expectAClearRefusal(run);
        for (const char *crash : {"terminate called", "Sanitizer", "runtime error"})
            EXPECT_EQ(run.err.find(crash), std::string::npos) << run.err;
    }
}

}  // namespace
