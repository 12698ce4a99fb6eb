// The simulator's state file: the non-volatile blocks of the board and the
// modules (EEPROMs, flash areas, MAC, calibration memories) kept across runs.
//
// Layout, all numbers little-endian:
//   "KIVOSTAT"  8 bytes magic
//   u32         format version (1)
//   u32         length of the whole file in bytes
//   u32         number of blocks
//   per block:  u32 name length, name (UTF-8), u32 data length, data
//   u32         CRC-32 (IEEE 802.3) of every byte before it
//
// A file is written to a temporary file in the same folder (one without a
// name where the file system allows it, so that a killed writer leaves
// nothing), flushed to the disk, then renamed over the old one, so the old
// contents stay whole until the new ones are complete. A state file reached
// through symbolic links is replaced where the links lead, the links kept, and
// the replacement keeps the file's mode. Only a regular file is read, and it
// is opened without waiting (a named pipe is refused, not waited on). A file
// that is truncated, damaged or of another format is refused as a whole, with
// an error that names the file and the fault.
//
// A simulator holds its state file locked (an advisory lock, POSIX only) from
// the moment it takes it until it lets it go: a second simulator on the same
// file is refused, naming the process that holds it. The lock holds for the
// name too (a lock file beside it, FILE.lock, there while the file is held),
// so a copy moved over the file is not taken by a second simulator either.
#pragma once

#include <cstdint>
#include <string>

#include "module.h"
#include "name_lock.h"

namespace kivo::sim {

struct StateResult {
    bool ok = true;
    std::string error;  // names the file; empty when ok

    static StateResult failure(const std::string &path, const std::string &what) {
        return {false, "state file " + path + ": " + what};
    }
};

uint32_t crc32(const uint8_t *data, size_t size);
// The CRC-32 of `previous`'s bytes followed by these (as zlib's crc32 chains).
uint32_t crc32(uint32_t previous, const uint8_t *data, size_t size);

// One-off write and read of a file. The write is refused while a simulator
// holds the file. `blocks` is replaced only when the whole file is sound.
// notFound is set (and the result is a failure) when the file does not exist.
StateResult writeStateFile(const std::string &path, const NonVolatile &blocks);
StateResult readStateFile(const std::string &path, NonVolatile &blocks, bool *notFound = nullptr);

// The state file a simulator uses, held locked from acquire to release.
class HeldStateFile {
public:
    HeldStateFile() = default;
    ~HeldStateFile() { release(); }
    HeldStateFile(HeldStateFile &&other) noexcept;
    HeldStateFile &operator=(HeldStateFile &&other) noexcept;
    HeldStateFile(const HeldStateFile &) = delete;
    HeldStateFile &operator=(const HeldStateFile &) = delete;

    // Takes the file at `path`: follows symbolic links, refuses anything but a
    // regular file, locks it, checks that its folder takes a replacement, and
    // removes temporary files that an earlier writer left beside it. A file
    // that does not exist yet is taken too (missing set): save creates it.
    StateResult acquire(const std::string &path, bool &missing);
    // The blocks of the file taken (not for a missing one).
    StateResult read(NonVolatile &blocks) const;
    // Replaces the file atomically (creates it when missing); it stays held.
    StateResult save(const NonVolatile &blocks);
    // Whether `path` leads to the file held now.
    bool holds(const std::string &path) const;
    void release();

    bool held() const { return !path_.empty(); }
    const std::string &path() const { return path_; }

private:
    std::string path_;    // as given
    std::string target_;  // where the symbolic links lead
    int fd_ = -1;         // the file now in place, locked; -1 while it is missing
    NameLock nameLock_;   // the name's lock file (beside the file) while held
};

}  // namespace kivo::sim
