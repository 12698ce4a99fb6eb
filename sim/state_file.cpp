// Large-file interfaces on 32-bit targets too: without them readdir and stat
// fail (EOVERFLOW) on file systems with 64-bit directory offsets or inodes.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "state_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <random>
#else
#include <filesystem>
#endif

#include "regular_file.h"

namespace kivo::sim {
namespace {

// The layout encode writes: 8 bytes of magic, version at offset 8, file length at 12, block count
// at 16, the blocks from 20, and a checksum over everything before it. decode spells the offsets 8
// and 16 as plain numbers, so a change of layout has to touch those too.
constexpr char kMagic[8] = {'K', 'I', 'V', 'O', 'S', 'T', 'A', 'T'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kLengthField = 12;  // offset of the file length
// 8 + 12 = 20 bytes: the magic, then version, length and block count.
constexpr size_t kHeaderBytes = sizeof kMagic + 3 * 4;
constexpr size_t kChecksumBytes = 4;
// 20 + 4 = 24 bytes, the size of a state with no blocks.
constexpr size_t kSmallestFile = kHeaderBytes + kChecksumBytes;
// Must stay below 4 GiB: the length field has 32 bits, and encode and lengthFault narrow sizes to
// it.
constexpr uint64_t kLargestFile = uint64_t{1} << 30;  // far above any simulated memory

// Entry n is what eight single-bit steps, low bit first, make of the byte n, so that crcFeed can
// take a whole byte with one lookup. For n = 128 seven shifts leave 1, and the eighth step gives
// 0xEDB88320.
std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The running CRC register: start with ~0, feed bytes, finish with ~register.
uint32_t crcFeed(uint32_t c, const uint8_t *data, size_t size) {
    // Built on the first call; the language makes the initialization of a local static happen once
    // even when several threads arrive together.
    static const std::array<uint32_t, 256> table = crcTable();
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c;
}

// Low byte first whatever the host's byte order, so a file moves between machines: 0x01020304 is
// stored as 04 03 02 01.
void putU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The inverse of putU32. The caller must have checked that four bytes are there. Each byte is
// widened before its shift, since a plain uint8_t would become a signed int and a top byte of 0x80
// or more would reach the sign bit.
uint32_t getU32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads errno, so it has to be called right after the call that failed, before a close or unlink
// can overwrite it.
std::string systemError(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// Reads the bytes of a block list from its encoding, within [p, end).
class Reader {
public:
    Reader(const uint8_t *p, const uint8_t *end) : p_(p), end_(end) {}
    // On false nothing is consumed and `value` is unchanged.
    bool u32(uint32_t &value) {
        if (end_ - p_ < 4) return false;
        value = getU32(p_);
        p_ += 4;
        return true;
    }
    // `start` points into the buffer being read, not to a copy, so it lasts as long as that buffer
    // does.
    bool bytes(size_t n, const uint8_t *&start) {
        // The bytes left are compared with n, rather than p_ + n with end_: n comes from the file
        // and may be close to 4 GiB, where the sum would leave the buffer or wrap.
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

// The whole file's bytes; false when they would be too large to store.
bool encode(const NonVolatile &blocks, std::vector<uint8_t> &out) {
    // Each block is stored as name length, name, data length, data. A block "ab" with 3 bytes of
    // data takes 4 + 2 + 4 + 3 = 13 bytes, so a state with that block alone is 24 + 13 = 37 bytes
    // long.
    out.assign(std::begin(kMagic), std::end(kMagic));
    putU32(out, kFormatVersion);
    putU32(out, 0);  // file length, filled in below
    putU32(out, static_cast<uint32_t>(blocks.size()));
    for (const auto &[name, data] : blocks) {
        putU32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        putU32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    // Counts the checksum that is not appended yet. The limit is tested in 64 bits, before the
    // length is narrowed to its field.
    const uint64_t length = out.size() + kChecksumBytes;
    if (length > kLargestFile) return false;
    // Filled in before the checksum is taken, because the checksum covers the length field as
    // well.
    for (int i = 0; i < 4; ++i) out[kLengthField + i] = static_cast<uint8_t>(length >> (8 * i));
    putU32(out, crc32(out.data(), out.size()));
    return true;
}

// Whether the checksum at the end of `file` holds once its length field is
// taken to be the file's real size: then only the length field is damaged.
bool checksumHoldsWithRealLength(const std::vector<uint8_t> &file) {
    // Checksums the file in three pieces with the middle one exchanged: bytes 0 to 11 as they are,
    // the real size in place of bytes 12 to 15, then byte 16 up to the checksum. For a 37-byte
    // file the last piece is 33 - 16 = 17 bytes. The file must have at least kSmallestFile bytes,
    // which decode checks first, or the subtractions would wrap.
    std::vector<uint8_t> length;
    putU32(length, static_cast<uint32_t>(file.size()));
    const size_t body = file.size() - kChecksumBytes;
    uint32_t c = crcFeed(0xFFFFFFFFu, file.data(), kLengthField);
    c = crcFeed(c, length.data(), length.size());
    c = crcFeed(c, file.data() + kHeaderBytes - 4, body - (kHeaderBytes - 4));
    return (c ^ 0xFFFFFFFFu) == getU32(file.data() + body);
}

// Why a file whose length field (`length`) is not its size is refused: a
// length field hit by damage, bytes added after a whole state, or a file cut short.
std::string lengthFault(const std::vector<uint8_t> &file, uint32_t length) {
    // The two cases a checksum can prove come first; the comparison of sizes at the end is what
    // remains when neither holds.
    const std::string size = std::to_string(file.size());
    const std::string field = std::to_string(length);
    if (checksumHoldsWithRealLength(file)) {
        return "damaged: the length field says " + field + " bytes, the file has " + size +
               " and its checksum holds for that size";
    }
    // Takes the first `length` bytes as a file of their own. With a field of 37 and a size of 42,
    // the checksum of bytes 0 to 32 is compared with bytes 33 to 36, and a match means 5 bytes
    // were added. The lower bound on `length` keeps length - kChecksumBytes from wrapping.
    if (length < file.size() && length >= kSmallestFile &&
        crc32(file.data(), length - kChecksumBytes) == getU32(file.data() + length - kChecksumBytes)) {
        return "damaged: " + std::to_string(file.size() - length) +
               " bytes after the end of a whole state of " + field + " bytes";
    }
    if (length > file.size()) return "truncated: " + size + " of " + field + " bytes";
    return "damaged: the length field says " + field + " bytes, the file has " + size;
}

// Checks go from the outside in: magic, smallest size, version, length, checksum, then the block
// list. `blocks` is assigned at the very end, so a refused file leaves the caller's state as it
// was.
StateResult decode(const std::string &path, const std::vector<uint8_t> &file, NonVolatile &blocks) {
    if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
        return StateResult::failure(path, "not a simulator state file");
    }
    // From here on the header and the checksum are known to be present, which the reads at fixed
    // offsets below rely on.
    if (file.size() < kSmallestFile) {
        return StateResult::failure(path, "truncated: " + std::to_string(file.size()) +
                                              " bytes, shorter than any state file (" +
                                              std::to_string(kSmallestFile) + ")");
    }
    // Tested before length and checksum, so a file of another version is reported as such and not
    // as damaged.
    const uint32_t version = getU32(file.data() + 8);
    if (version != kFormatVersion) {
        return StateResult::failure(path, "format version " + std::to_string(version) +
                                              " is not supported (expected " +
                                              std::to_string(kFormatVersion) + ")");
    }
    const uint32_t length = getU32(file.data() + kLengthField);
    if (length != file.size()) return StateResult::failure(path, lengthFault(file, length));
    const size_t body = file.size() - kChecksumBytes;
    if (crc32(file.data(), body) != getU32(file.data() + body)) {
        return StateResult::failure(path, "damaged: checksum mismatch");
    }

    Reader reader(file.data() + kHeaderBytes, file.data() + body);
    NonVolatile loaded;
    // The count sizes no allocation: one that is too large ends at the first read past the block
    // list, one that is too small leaves bytes for the atEnd check.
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
        // The name and data are copied out of the file buffer here. Should a name occur twice, the
        // later block replaces the earlier one.
        loaded[std::string(name, name + nameLength)] =
            std::vector<uint8_t>(data, data + dataLength);
    }
    if (!reader.atEnd()) return StateResult::failure(path, "damaged: bytes after the last block");
    blocks = std::move(loaded);
    return {};
}

// A message of its own, since there is no path to put in front of it.
StateResult emptyName() { return {false, "state file: the name is empty"}; }

}  // namespace

// The common CRC-32, as zlib computes it: the nine characters "123456789" give 0xCBF43926, and no
// bytes give 0.
uint32_t crc32(const uint8_t *data, size_t size) {
    return crcFeed(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

uint32_t crc32(uint32_t previous, const uint8_t *data, size_t size) {
    return crcFeed(previous ^ 0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

HeldStateFile::HeldStateFile(HeldStateFile &&other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(other.fd_),
      nameLock_(std::move(other.nameLock_)) {
    other.path_.clear();
    other.target_.clear();
    other.fd_ = -1;
}

HeldStateFile &HeldStateFile::operator=(HeldStateFile &&other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        fd_ = other.fd_;
        nameLock_ = std::move(other.nameLock_);
        other.path_.clear();
        other.target_.clear();
        other.fd_ = -1;
    }
    return *this;
}

// A file that does not exist yet is no error here: acquire succeeds with `missing` set, and save
// then creates the file.
StateResult writeStateFile(const std::string &path, const NonVolatile &blocks) {
    HeldStateFile file;
    bool missing = false;
    StateResult result = file.acquire(path, missing);
    if (result.ok) result = file.save(blocks);
    return result;
}

#ifndef _WIN32
// POSIX: descriptors, advisory locks (flock), unnamed temporary files.
namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
// makeTemporary, temporaryName and isTemporaryOf have to agree on the mark, the tail length and
// the alphabet, or leftovers would no longer be recognised and removed.
constexpr char kTemporaryMark[] = ".tmp-";
constexpr size_t kTemporaryTail = 6;  // as mkstemp's XXXXXX
constexpr char kTailAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "a/b/s" gives "a/b", "/s" gives "/", and a bare "s" gives ".", so the result can be opened as a
// folder in each case.
std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links of the file's own name (not of its folders, which
// a rename goes through anyway) to the file that is to be replaced.
StateResult followLinks(const std::string &path, std::string &target) {
    target = path;
    // Links that form a loop use up the rounds and end in the failure below.
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info {};
        // A name that lstat cannot find also ends the walk with success. A dangling link thus
        // yields the missing file it points to, and the open that follows reports it.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
        char next[4096];
        const ssize_t n = ::readlink(target.c_str(), next, sizeof next);
        if (n < 0) return StateResult::failure(path, systemError("cannot read the symbolic link"));
        // readlink cuts a long target without saying so and adds no terminator. A full buffer may
        // therefore be a cut one and is refused.
        if (static_cast<size_t>(n) == sizeof next)
            return StateResult::failure(path, "symbolic link too long");
        const std::string to(next, static_cast<size_t>(n));
        // A relative target counts from the link's own folder: "/a/s" pointing to "b/t" becomes
        // "/a/b/t".
        target = to[0] == '/' ? to : folderOf(target) + "/" + to;
    }
    return StateResult::failure(path, "too many symbolic links");
}

// Opens the file for reading without waiting on it and refuses it before any
// read unless it is a regular file (regular_file.h).
StateResult openRegular(const std::string &path, const std::string &target, int &fd,
                        bool &missing) {
    std::string reason;
    fd = openRegularFile(target, true, reason, missing);
    return fd >= 0 ? StateResult{} : StateResult::failure(path, reason);
}

StateResult readAll(const std::string &path, int fd, std::vector<uint8_t> &file) {
    // Takes the size from the descriptor and refuses a file over the limit before allocating for
    // it.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return StateResult::failure(path, systemError("cannot read"));
    if (static_cast<uint64_t>(info.st_size) > kLargestFile)
        return StateResult::failure(path, "too large for a state file");
    file.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < file.size()) {
        // Reads at explicit offsets and leaves the descriptor's position alone, so a held file can
        // be read again from its start.
        const ssize_t n = ::pread(fd, file.data() + got, file.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return StateResult::failure(path, systemError("cannot read"));
        // The file became shorter after its size was taken. What was read is kept, and decode
        // judges it.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    file.resize(got);
    return {};
}

// Who holds the lock on the file open as fd, from the kernel's lock table.
std::string lockHolder(int fd) {
    // Matches a line by lock kind, device and inode. In the sample line below that is FLOCK,
    // device 08:01 with both parts in hexadecimal, and inode 5678, held by process 1234. Without a
    // readable table or a matching line the answer stays general.
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        std::ifstream locks("/proc/locks");
        std::string line;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters show "->" as their kind.
        while (std::getline(locks, line)) {
            char kind[16];
            long pid = 0;
            unsigned deviceMajor = 0, deviceMinor = 0;
            unsigned long long inode = 0;
            if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid,
                            &deviceMajor, &deviceMinor, &inode) != 5 ||
                std::strcmp(kind, "FLOCK") != 0 || pid <= 0 || inode != info.st_ino ||
                deviceMajor != major(info.st_dev) || deviceMinor != minor(info.st_dev))
                continue;
            const std::string number = std::to_string(pid);
            // flock locks belong to one opening of a file, so two openings within one process shut
            // each other out too.
            if (pid == ::getpid()) return "another simulator of this process (process " + number + ")";
            return "process " + number;
        }
    }
    return "another process";
}

// The lock of the name: TARGET.lock beside where the links lead. A folder
// that takes no new file is refused later, for want of room for saves.
StateResult lockName(const std::string &path, const std::string &target, NameLock &lock) {
    switch (lock.take(target + ".lock")) {
    case NameLock::Result::Taken: return {};
    case NameLock::Result::Held: {
        StateResult held = StateResult::failure(
            path, "in use by " + lockHolder(lock.fd()) + "; one simulator at a time may use a state file");
        lock.release();
        return held;
    }
    case NameLock::Result::Failed: break;
    }
    lock.release();
    return {};
}

// The simulator's own lock on the file: one writer at a time.
StateResult lockFile(const std::string &path, int fd) {
    // Refuses at once instead of waiting. The lock lasts until the descriptor is closed and is
    // advisory: it stops those who ask for it, while readStateFile reads without asking.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EWOULDBLOCK) {
        return StateResult::failure(
            path, "in use by " + lockHolder(fd) + "; one simulator at a time may use a state file");
    }
    return StateResult::failure(path, systemError("cannot lock"));
}

// Device and inode together identify a file. If either query fails, for instance because the name
// is gone, the answer is false.
bool sameFile(int fd, const std::string &target) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(target.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// For the state file "s", "s.tmp-Ab3xYz" matches. "s.tmp-Ab3" fails on its length and
// "s.tmp-old-12" on the hyphen in its tail, so files that merely look alike are kept.
bool isTemporaryOf(const std::string &entry, const std::string &name) {
    const std::string prefix = name + kTemporaryMark;
    if (entry.size() != prefix.size() + kTemporaryTail || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (std::strchr(kTailAlphabet, entry[i]) == nullptr) return false;
    return true;
}

// Temporary files of this state file that a killed writer left behind.
void removeStaleTemporaries(const std::string &target) {
    const std::string folder = folderOf(target);
    const std::string name = nameOf(target);
    DIR *dir = ::opendir(folder.c_str());
    // Cleaning up is a courtesy: a folder that cannot be listed, or a file that cannot be removed,
    // does not fail the caller.
    if (dir == nullptr) return;
    while (const dirent *entry = ::readdir(dir)) {
        if (isTemporaryOf(entry->d_name, name)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string temporaryName(const std::string &target) {
    // One generator per thread, so no lock is needed. The name may be taken already; publish tries
    // another one then.
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string name = target + kTemporaryMark;
    for (size_t i = 0; i < kTemporaryTail; ++i)
        name += kTailAlphabet[random() % (sizeof kTailAlphabet - 1)];
    return name;
}

// A new file in the state file's folder: without a name (O_TMPFILE) where the
// file system has them, else under a temporary name.
struct Temporary {
    int fd = -1;
    std::string name;  // empty while it has none
};

// The file is made in the target's own folder because rename and link do not work across file
// systems.
StateResult makeTemporary(const std::string &path, const std::string &target, Temporary &t) {
    const std::string folder = folderOf(target);
    const std::string what = "cannot create a temporary file in " + folder;
#ifdef O_TMPFILE
    // Opened for reading too, because after a save this descriptor becomes fd_, and
    // HeldStateFile::read goes through it.
    t.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);  // read when set again
    if (t.fd >= 0) return {};
    // These three errors are how a kernel or file system without O_TMPFILE answers, and lead to
    // the named file below. Others, such as a missing permission, would hit that way as well and
    // are reported.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return StateResult::failure(path, systemError(what));
#endif
    // mkostemp writes the characters it chose over the X's, so t.name then holds the real name.
    t.name = target + kTemporaryMark + std::string(kTemporaryTail, 'X');
    t.fd = ::mkostemp(t.name.data(), O_CLOEXEC);
    if (t.fd < 0) return StateResult::failure(path, systemError(what));
    return {};
}

// An unnamed file disappears when its descriptor is closed; a named one has to be unlinked. Both
// calls may change errno, so an error message must be made before this.
void discard(Temporary &t) {
    if (!t.name.empty()) ::unlink(t.name.c_str());
    if (t.fd >= 0) ::close(t.fd);
    t = {};
}

bool writeAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than it was given; the loop goes on with the rest.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, or the loop might never end.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Puts the finished temporary file in place: renamed over the old file, or
// (create) linked where no file is yet, so a file made meanwhile is not lost.
StateResult publish(const std::string &path, const std::string &target, Temporary &t, bool create) {
    const auto linkFailure = [&path](const char *what) {
        if (errno == EEXIST) return StateResult::failure(path, "was created by another program meanwhile");
        return StateResult::failure(path, systemError(what));
    };
    if (t.name.empty()) {
        // Through this /proc entry, and with AT_SYMLINK_FOLLOW, linkat gives a name to the open
        // file itself, which has none of its own to link from.
        const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
        if (create) {
            // Unlike rename, linkat fails with EEXIST when the target exists; that protects a file
            // made since acquire found none.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return linkFailure("cannot create");
            return {};
        }
        // A name for the rename; a writer killed right here leaves this name,
        // which the next simulator to take the file removes.
        for (int tries = 0; tries < 100 && t.name.empty(); ++tries) {
            const std::string name = temporaryName(target);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                t.name = name;
            else if (errno != EEXIST)
                return StateResult::failure(path, systemError("cannot name the temporary file"));
        }
        if (t.name.empty()) return StateResult::failure(path, "cannot name the temporary file");
    } else if (create) {
        // Linked and then unlinked instead of renamed, for the same EEXIST answer.
        if (::link(t.name.c_str(), target.c_str()) != 0) return linkFailure("cannot create");
        ::unlink(t.name.c_str());
        // An empty name tells discard that there is nothing left to unlink.
        t.name.clear();
        return {};
    }
    // rename exchanges the file in one step: whoever opens the name gets the whole old state or
    // the whole new one. On failure t.name stays set, so that discard removes the temporary file.
    if (::rename(t.name.c_str(), target.c_str()) != 0)
        return StateResult::failure(path, systemError("cannot replace the file"));
    t.name.clear();
    return {};
}

// The rename itself reaches the disk with the folder.
void syncFolder(const std::string &target) {
    // Errors are ignored here: the new file is already in place, and save could not take it back.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Saves would fail later where no temporary file can be made: found out now.
StateResult probeFolder(const std::string &path, const std::string &target) {
    Temporary t;
    StateResult result = makeTemporary(path, target, t);
    discard(t);
    return result;
}

}  // namespace

StateResult HeldStateFile::acquire(const std::string &path, bool &missing) {
    release();
    missing = false;
    if (path.empty()) return emptyName();
    std::string target;
    StateResult result = followLinks(path, target);
    if (!result.ok) return result;
    // The name first: a file put in place by another program (a copy moved
    // over it) is not locked, its name's lock file is.
    NameLock nameLock;
    result = lockName(path, target, nameLock);
    if (!result.ok) return result;
    // A save by the holder may replace the file between open and lock: the
    // lock counts only on the file that is still in place.
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        result = openRegular(path, target, fd, missing);
        if (missing) {
            result = probeFolder(path, target);
            if (!result.ok) return result;
            path_ = path;
            target_ = target;
            nameLock_ = std::move(nameLock);
            return {};
        }
        if (!result.ok) return result;
        result = lockFile(path, fd);
        if (!result.ok) {
            ::close(fd);
            return result;
        }
        if (!sameFile(fd, target)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return StateResult::failure(path, "replaced too often while being opened");
    result = probeFolder(path, target);
    if (!result.ok) {
        ::close(fd);
        return result;
    }
    removeStaleTemporaries(target);  // safe: no other writer while the lock is held
    path_ = path;
    target_ = target;
    fd_ = fd;
    nameLock_ = std::move(nameLock);
    return {};
}

// Reads through the locked descriptor and not by name. When acquire found no file there is no
// descriptor, and this returns a failure.
StateResult HeldStateFile::read(NonVolatile &blocks) const {
    std::vector<uint8_t> file;
    const StateResult result = readAll(path_, fd_, file);
    return result.ok ? decode(path_, file, blocks) : result;
}

StateResult HeldStateFile::save(const NonVolatile &blocks) {
    std::vector<uint8_t> bytes;
    if (!encode(blocks, bytes)) return StateResult::failure(path_, "state too large to store");
    // Another program put a file of its own in place: never overwritten unsaid.
    struct stat held {}, named {};
    if (fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(target_.c_str(), &named) == 0 &&
        (held.st_dev != named.st_dev || held.st_ino != named.st_ino))
        return StateResult::failure(path_, "replaced by another program since this simulator took it; not overwritten");
    mode_t mode = 0600;  // a new file: only its owner reads the state
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0) mode = info.st_mode & 0777;
    Temporary t;
    StateResult result = makeTemporary(path_, target_, t);
    if (!result.ok) return result;
    // Locked before it can be seen: the lock stays on the file in place.
    if (::fchmod(t.fd, mode) != 0) {
        result = StateResult::failure(path_, systemError("cannot keep the file's mode"));
    } else if (::flock(t.fd, LOCK_EX | LOCK_NB) != 0) {
        result = StateResult::failure(path_, systemError("cannot lock the temporary file"));
    } else if (!writeAll(t.fd, bytes.data(), bytes.size()) || ::fsync(t.fd) != 0) {
        result = StateResult::failure(path_, systemError("cannot write the temporary file"));
    } else {
        result = publish(path_, target_, t, fd_ < 0);
    }
    if (!result.ok) {
        discard(t);
        return result;
    }
    syncFolder(target_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = t.fd;
    return {};
}

bool HeldStateFile::holds(const std::string &path) const {
    if (!held() || path.empty()) return false;
    std::string target;
    if (!followLinks(path, target).ok) return false;
    // An open file is compared by identity, so another spelling or a link to it counts as held.
    // Before the first save there is no file, and the resolved names are compared as text: "s" and
    // "./s" differ then.
    return fd_ >= 0 ? sameFile(fd_, target) : target == target_;
}

void HeldStateFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    nameLock_.release();
    path_.clear();
    target_.clear();
}

// Takes no lock and so works while a simulator holds the file: save replaces the file and does not
// write into it, so the descriptor opened here keeps showing one whole state.
StateResult readStateFile(const std::string &path, NonVolatile &blocks, bool *notFound) {
    if (notFound != nullptr) *notFound = false;
    if (path.empty()) return emptyName();
    std::string target;
    StateResult result = followLinks(path, target);
    if (!result.ok) return result;
    int fd = -1;
    bool missing = false;
    result = openRegular(path, target, fd, missing);
    // Set before the failure is returned, so the caller can tell a missing file from an unreadable
    // one.
    if (notFound != nullptr) *notFound = missing;
    if (!result.ok) return result;
    std::vector<uint8_t> file;
    result = readAll(path, fd, file);
    ::close(fd);
    return result.ok ? decode(path, file, blocks) : result;
}

#else
// Windows: plain files, a temporary beside the file renamed over it; no lock
// and no link following.
namespace {

// `readable` tells a file that could not be opened from an empty one; the bytes are empty for
// both.
std::vector<uint8_t> readBytes(const std::string &path, bool &readable) {
    std::ifstream in(path, std::ios::binary);
    readable = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

StateResult HeldStateFile::acquire(const std::string &path, bool &missing) {
    release();
    missing = false;
    if (path.empty()) return emptyName();
    std::error_code error;
    // The form with an error code does not throw. A status that cannot be found out is neither
    // not_found nor regular, and is refused below.
    const auto status = std::filesystem::status(path, error);
    missing = status.type() == std::filesystem::file_type::not_found;
    if (!missing && status.type() != std::filesystem::file_type::regular)
        return StateResult::failure(path, "not a regular file");
    path_ = path;
    target_ = path;
    return {};
}

StateResult HeldStateFile::read(NonVolatile &blocks) const {
    bool readable = false;
    const std::vector<uint8_t> file = readBytes(path_, readable);
    if (!readable) return StateResult::failure(path_, systemError("cannot open"));
    return decode(path_, file, blocks);
}

StateResult HeldStateFile::save(const NonVolatile &blocks) {
    std::vector<uint8_t> bytes;
    if (!encode(blocks, bytes)) return StateResult::failure(path_, "state too large to store");
    const std::string temporary = path_ + ".tmp-000000";
    {
        // The inner scope closes the stream before the rename, since Windows does not rename a
        // file that is open in the ordinary way.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream keeps its error state, so this one test also catches a failed open or write.
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return StateResult::failure(path_, "cannot write the temporary file");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path_, error);
    if (error) {
        std::remove(temporary.c_str());
        return StateResult::failure(path_, "cannot replace the file: " + error.message());
    }
    return {};
}

// Compares the text alone: another spelling of the same file does not count.
bool HeldStateFile::holds(const std::string &path) const { return held() && path == path_; }

void HeldStateFile::release() {
    path_.clear();
    target_.clear();
}

StateResult readStateFile(const std::string &path, NonVolatile &blocks, bool *notFound) {
    HeldStateFile file;
    bool missing = false;
    StateResult result = file.acquire(path, missing);
    if (notFound != nullptr) *notFound = missing;
    // acquire counts a missing file as success, for the sake of a later save; for a plain read it
    // has to become a failure here.
    if (missing) return StateResult::failure(path, "cannot open: no such file");
    return result.ok ? file.read(blocks) : result;
}
#endif

}  // namespace kivo::sim
