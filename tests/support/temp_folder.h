// A scratch folder of a test's own under the test temporary directory, removed
// with everything in it (subfolders too); and whole-file reads and writes of bytes.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivo::test {

class TempFolder {
public:
    explicit TempFolder(const char *prefix) {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "no scratch folder";
    }
    ~TempFolder() {
        clear();
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }

    // Names of the files in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR *dir = ::opendir(path_.c_str())) {
            while (dirent *entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(dir);
        }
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
