#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <filesystem>
#endif

namespace kivo::sim {
namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'O', 'S', 'T', 'A', 'T'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = sizeof kMagic + 3 * 4;
constexpr size_t kChecksumBytes = 4;
constexpr uint64_t kLargestFile = uint64_t{1} << 30;  // far above any simulated memory

std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t getU32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string systemError(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads the bytes of a block list from its encoding, within [p, end).
class Reader {
public:
    Reader(const uint8_t *p, const uint8_t *end) : p_(p), end_(end) {}
    bool u32(uint32_t &value) {
        if (end_ - p_ < 4) return false;
        value = getU32(p_);
        p_ += 4;
        return true;
    }
    bool bytes(size_t n, const uint8_t *&start) {
        if (static_cast<size_t>(end_ - p_) < n) return false;
        start = p_;
        p_ += n;
        return true;
    }
    bool atEnd() const { return p_ == end_; }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

#ifdef _WIN32
// Files open in text mode there unless asked otherwise; rename does not
// replace an existing file, std::filesystem's does.
constexpr int kBinary = O_BINARY;
int syncFile(int fd) { return ::_commit(fd); }
int replaceFile(const std::string &from, const std::string &to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    errno = error.value();
    return error ? -1 : 0;
}
#else
constexpr int kBinary = 0;
int syncFile(int fd) { return ::fsync(fd); }
int replaceFile(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str());
}
#endif

bool writeAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

#ifndef _WIN32
std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
#endif

}  // namespace

uint32_t crc32(const uint8_t *data, size_t size) {
    static const std::array<uint32_t, 256> table = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

StateResult writeStateFile(const std::string &path, const NonVolatile &blocks) {
    std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
    putU32(out, kFormatVersion);
    putU32(out, 0);  // file length, filled in below
    putU32(out, static_cast<uint32_t>(blocks.size()));
    for (const auto &[name, data] : blocks) {
        putU32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        putU32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    const uint64_t length = out.size() + kChecksumBytes;
    if (length > kLargestFile) return StateResult::failure(path, "state too large to store");
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(length >> (8 * i));
    putU32(out, crc32(out.data(), out.size()));

    // A temporary file beside the target, only readable by its owner.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return StateResult::failure(path, systemError("cannot create a temporary file"));
    const bool written = writeAll(fd, out.data(), out.size()) && syncFile(fd) == 0;
    const std::string writeError = written ? "" : systemError("cannot write the temporary file");
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return StateResult::failure(
            path, written ? systemError("cannot close the temporary file") : writeError);
    }
    if (replaceFile(temporary, path) != 0) {
        const std::string error = systemError("cannot replace the file");
        ::unlink(temporary.c_str());
        return StateResult::failure(path, error);
    }
#ifndef _WIN32
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#endif
    return {};
}

StateResult readStateFile(const std::string &path, NonVolatile &blocks, bool *notFound) {
    if (notFound != nullptr) *notFound = false;
    const int fd = ::open(path.c_str(), O_RDONLY | kBinary);
    if (fd < 0) {
        if (errno == ENOENT && notFound != nullptr) *notFound = true;
        return StateResult::failure(path, systemError("cannot open"));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return StateResult::failure(path, "not a regular file");
    }
    if (static_cast<uint64_t>(info.st_size) > kLargestFile) {
        ::close(fd);
        return StateResult::failure(path, "too large for a state file");
    }
    std::vector<uint8_t> file(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < file.size()) {
        const ssize_t n = ::read(fd, file.data() + got, file.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    file.resize(got);

    if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
        return StateResult::failure(path, "not a simulator state file");
    }
    if (file.size() < kHeaderBytes + kChecksumBytes) {
        return StateResult::failure(path, "truncated: " + std::to_string(file.size()) + " bytes");
    }
    const uint32_t version = getU32(file.data() + 8);
    if (version != kFormatVersion) {
        return StateResult::failure(path, "format version " + std::to_string(version) +
                                              " is not supported (expected " +
                                              std::to_string(kFormatVersion) + ")");
    }
    const uint32_t length = getU32(file.data() + 12);
    if (file.size() < length) {
        return StateResult::failure(path, "truncated: " + std::to_string(file.size()) + " of " +
                                              std::to_string(length) + " bytes");
    }
    if (file.size() > length || length < kHeaderBytes + kChecksumBytes) {
        return StateResult::failure(path, "damaged: length field does not match the file");
    }
    const size_t body = file.size() - kChecksumBytes;
    if (crc32(file.data(), body) != getU32(file.data() + body)) {
        return StateResult::failure(path, "damaged: checksum mismatch");
    }

    Reader reader(file.data() + kHeaderBytes, file.data() + body);
    NonVolatile loaded;
    const uint32_t count = getU32(file.data() + 16);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        uint32_t dataLength = 0;
        const uint8_t *name = nullptr;
        const uint8_t *data = nullptr;
        if (!reader.u32(nameLength) || !reader.bytes(nameLength, name) || !reader.u32(dataLength) ||
            !reader.bytes(dataLength, data)) {
            return StateResult::failure(path, "damaged: block list runs past the end");
        }
        loaded[std::string(name, name + nameLength)] =
            std::vector<uint8_t>(data, data + dataLength);
    }
    if (!reader.atEnd()) return StateResult::failure(path, "damaged: bytes after the last block");
    blocks = std::move(loaded);
    return {};
}

}  // namespace kivo::sim
