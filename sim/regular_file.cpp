/*
 * Reads a whole file into a string, but only a regular file of at most a given size, and reports
 * failures as a readable reason. On POSIX the open step checks the file's kind on the descriptor,
 * which the caller then owns and closes; the read step builds on it and enforces the size. The
 * Windows branch checks the path first, then reads through a stream.
 */
#ifndef _FILE_OFFSET_BITS
// Must come before the first system header: it makes off_t 64 bits wide, so fstat can report large
// files on 32-bit systems too.
#define _FILE_OFFSET_BITS 64
#endif

#include "regular_file.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace kivo::sim {

#ifndef _WIN32
namespace {

const char *kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

}  // namespace

int openRegularFile(const std::string &path, bool noFollow, std::string &reason, bool &missing) {
    missing = false;
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the pipe is then
    // turned down by its kind below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int error = errno;
        missing = error == ENOENT;
        reason = noFollow && error == ELOOP ? std::string("turned into a symbolic link while opened")
                                            : std::string("cannot open: ") + std::strerror(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = std::string("not a regular file: ") + kindOf(info.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readRegularFile(const std::string &path, uint64_t largest, std::string &bytes, std::string &reason) {
    bool missing = false;
    const int fd = openRegularFile(path, false, reason, missing);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && static_cast<uint64_t>(info.st_size) > largest) {
        reason = "larger than " + std::to_string(largest) + " bytes";
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        // Counts again because the file can grow after fstat. A size equal to the limit passes; on
        // failure bytes keeps what was read so far.
        if (bytes.size() > largest) {
            ::close(fd);
            reason = "larger than " + std::to_string(largest) + " bytes";
            return false;
        }
    }
    // Taken before close, which may overwrite errno.
    if (!ok) reason = std::string("cannot read: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

#else
bool readRegularFile(const std::string &path, uint64_t largest, std::string &bytes, std::string &reason) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        reason = "cannot open: no such file";
        return false;
    }
    // A failed status query also ends here, since its type is not regular.
    if (status.type() != std::filesystem::file_type::regular) {
        reason = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot open";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() > largest) {
        reason = "larger than " + std::to_string(largest) + " bytes";
        return false;
    }
    return true;
}
#endif

}  // namespace kivo::sim
