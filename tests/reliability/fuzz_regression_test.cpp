// Replays the fuzz targets' seed corpora and every input that once crashed
// them, in the ordinary builds (the sanitizer build catches what they would
// break).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#ifdef KIVO_FUZZ_HTTP_CHANGES
#include "http_changes/harness.h"
#endif
#ifdef KIVO_SOCKET_FUZZ
#include "socket_harness.h"
#endif

namespace {

namespace fs = std::filesystem;

void replayFolder(const fs::path &folder, void (*run)(const uint8_t *, size_t) = kivo::fuzz::runInput) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        run(bytes.data(), bytes.size());
    }
}

TEST(FuzzInputs, the_seed_corpus_runs_cleanly) { replayFolder(KIVO_FUZZ_DIR "/corpus"); }

TEST(FuzzInputs, inputs_that_once_crashed_run_cleanly) { replayFolder(KIVO_FUZZ_DIR "/regressions"); }

#ifdef KIVO_FUZZ_HTTP_CHANGES
TEST(FuzzInputs, the_panel_change_bodies_run_cleanly) {
    replayFolder(KIVO_FUZZ_DIR "/http_changes/corpus", kivo::fuzz::runChangesInput);
}
#endif

#ifdef KIVO_SOCKET_FUZZ
TEST(FuzzInputs, the_socket_seed_corpus_and_its_regressions_run_cleanly) {
    replayFolder(KIVO_FUZZ_DIR "/socket_corpus", kivo::fuzz::runSocketInput);
    replayFolder(KIVO_FUZZ_DIR "/socket_regressions", kivo::fuzz::runSocketInput);
}
#endif

}  // namespace

namespace {

struct PairPath {
    const char *path;
    uint16_t high;
    bool negative;      // sign bit of the difference
    uint32_t atLeast;   // magnitude (without the sign bit) at least this
};

struct PairSeed {
    const char *file;
    std::vector<PairPath> readings;  // what each i6472_ReadCntUpDown of the seed gives
};

// The counter seeds drive the channels of a pair with pulse sources through
// scan bursts, read the pair, and move the sources: the count extension and
// the pair difference take their overflow paths. The corpus seed wraps the
// counters a few times; the deep seed (tens of thousands of wraps in long
// bursts, seconds under the fuzzer's instrumentation, so kept out of its
// corpus) takes counts beyond 2^31 and carries into the high words.
TEST(FuzzInputs, the_counter_pair_seeds_take_the_overflow_paths_of_the_count_and_the_difference) {
    const PairSeed seeds[] = {
        {"/corpus/seed-counter-pair-wraps",
         {{"both wrapped, even ahead", 0, false, 65536}, {"odd ahead after wraps", 0, true, 65536}}},
        {"/deep/seed-counter-pairs-beyond-2-31",
         {{"even ahead by more than 2^31", 1, false, 0},
          {"even's high word one ahead, even ahead", 2, false, 0},
          {"even's high word one ahead, odd ahead", 1, false, 0},
          {"odd ahead by more than 2^31", 1, true, 0}}},
    };
    for (const PairSeed &seed : seeds) {
        SCOPED_TRACE(seed.file);
        std::ifstream file(std::string(KIVO_FUZZ_DIR) + seed.file, std::ios::binary);
        ASSERT_TRUE(file) << "seed missing";
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        kivo::fuzz::runInput(bytes.data(), bytes.size());
        const std::vector<kivo::fuzz::PairReading> &readings = kivo::fuzz::lastPairReadings();
        ASSERT_EQ(readings.size(), seed.readings.size());
        constexpr uint32_t kSign = 0x80000000u;
        for (size_t i = 0; i < readings.size(); ++i) {
            const PairPath &expected = seed.readings[i];
            SCOPED_TRACE(expected.path);
            EXPECT_EQ(readings[i].high, expected.high) << readings[i].difference;
            EXPECT_EQ((readings[i].difference & kSign) != 0, expected.negative) << readings[i].difference;
            EXPECT_GE(readings[i].difference & ~kSign, expected.atLeast);
        }
    }
}

}  // namespace
