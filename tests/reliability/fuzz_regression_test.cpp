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
