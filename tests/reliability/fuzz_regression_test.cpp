// Replays the fuzz target's seed corpus and every input that once crashed it,
// in the ordinary builds (the sanitizer build catches what they would break).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

void replayFolder(const fs::path &folder) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        kivo::fuzz::runInput(bytes.data(), bytes.size());
    }
}

TEST(FuzzInputs, the_seed_corpus_runs_cleanly) { replayFolder(KIVO_FUZZ_DIR "/corpus"); }

TEST(FuzzInputs, inputs_that_once_crashed_run_cleanly) { replayFolder(KIVO_FUZZ_DIR "/regressions"); }

}  // namespace

namespace {

// The seed for the counter module's paired counts drives one channel of a pair
// with a 2.9 MHz source through long scan bursts, reads the pair, and moves the
// source to the other channel: the pair difference takes its overflow paths.
TEST(FuzzInputs, the_paired_count_seed_reaches_the_overflow_paths_of_the_pair_difference) {
    std::ifstream file(KIVO_FUZZ_DIR "/corpus/seed-counter-pairs", std::ios::binary);
    ASSERT_TRUE(file) << "seed missing";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    kivo::fuzz::runInput(bytes.data(), bytes.size());
    const std::vector<kivo::fuzz::PairReading> &readings = kivo::fuzz::lastPairReadings();
    ASSERT_EQ(readings.size(), 4u);
    constexpr uint32_t kSign = 0x80000000u;
    struct Expected {
        const char *path;
        uint16_t high;
        bool negative;
    } expected[] = {
        {"even ahead by more than 2^31", 1, false},
        {"even's high word one ahead, even ahead", 2, false},
        {"even's high word one ahead, odd ahead", 1, false},
        {"odd ahead by more than 2^31", 1, true},
    };
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(readings[i].high, expected[i].high) << readings[i].difference;
        EXPECT_EQ((readings[i].difference & kSign) != 0, expected[i].negative) << readings[i].difference;
    }
}

}  // namespace
