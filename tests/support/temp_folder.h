// A scratch folder of a test's own under the test temporary directory, removed
// with everything in it (subfolders too); and whole-file reads and writes of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace kivo::test {

class TempFolder {
public:
    // A new folder with a random name: creating it fails when the name is taken.
    explicit TempFolder(const char *prefix) {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::string candidate =
                ::testing::TempDir() + prefix + "-" + std::to_string(random() % 1000000000u);
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        EXPECT_FALSE(path_.empty()) << "no scratch folder";
    }
    ~TempFolder() {
        clear();
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove(path_, error);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }

    // Names of the files in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(path_, error))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Removes everything in the folder, subfolders with their contents.
    void clear() const {
        std::error_code ignored;
        for (const std::string &name : entries()) std::filesystem::remove_all(path_ + "/" + name, ignored);
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kivo::test
