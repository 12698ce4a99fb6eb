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
// A file is written to a temporary file in the same folder, flushed to the
// disk, then renamed over the old one, so the old contents stay whole until the
// new ones are complete. A file that is truncated, damaged or of another format
// is refused as a whole, with an error that names the file.
#pragma once

#include <cstdint>
#include <string>

#include "module.h"

namespace kivo::sim {

struct StateResult {
    bool ok = true;
    std::string error;  // names the file; empty when ok

    static StateResult failure(const std::string &path, const std::string &what) {
        return {false, "state file " + path + ": " + what};
    }
};

uint32_t crc32(const uint8_t *data, size_t size);

StateResult writeStateFile(const std::string &path, const NonVolatile &blocks);
// `blocks` is replaced only when the whole file is sound. notFound is set (and
// the result is a failure) when the file does not exist.
StateResult readStateFile(const std::string &path, NonVolatile &blocks, bool *notFound = nullptr);

}  // namespace kivo::sim
