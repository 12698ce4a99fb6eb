// A program run with neither a controller nor a simulator: the library's
// results stay those of refused requests, and standard error says once how
// to reach a controller.
#include <string>

#include <gtest/gtest.h>

#include "tool_support.h"

namespace {

size_t occurrences(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

TEST(NoController, a_program_is_told_once_on_standard_error_how_to_reach_one) {
    auto run = kivo::test::runProgram("env", {"-u", "KIVO_SIM", "-u", "LD_PRELOAD", "timeout", "60", NO_CONTROLLER});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "slot 1: type 0\nname: 6410\nport: 0\nport: 0\nport: 0\n");  // results as before
    EXPECT_EQ(occurrences(run.err, "KIVO_SIM"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "no controller"), 1u) << run.err;
    EXPECT_NE(run.err.find("kivo run"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kivo serve"), std::string::npos) << run.err;
}

TEST(NoController, a_program_under_kivo_run_gets_no_notice) {
    auto run = kivo::test::runProgram("timeout", {"60", KIVO_TOOL_PATH, "run", "--module", "plain", "--", NO_CONTROLLER});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no controller"), std::string::npos) << run.err;
}

}  // namespace
