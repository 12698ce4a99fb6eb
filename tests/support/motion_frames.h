// Command frames of the motion card as the library wrote them to its data port,
// decoded from a trace: what a test compares instead of 28 raw bytes a frame.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "trace.h"

namespace kivo::test {

struct Frame {
    uint8_t command = 0;
    std::array<uint8_t, 8> p{};
    uint8_t check = 0;     // check byte of the first copy
    uint8_t sequence = 0;  // sequence number of the first copy
    // The second copy repeats header, command, parameters and sequence, with the
    // check byte complemented.
    bool copiesAgree = false;

    bool operator==(const Frame &o) const {
        return command == o.command && p == o.p && check == o.check && sequence == o.sequence &&
               copiesAgree == o.copiesAgree;
    }
};

// Bytes written to the command data port (+2) of the slot, in order.
std::vector<uint8_t> commandBytes(const kivo::sim::Trace &trace);

// The frames in those bytes: each 00 55 AA block of 14 bytes followed by its
// copy. Bytes outside frames (the queue flush's zeros) are passed over.
std::vector<Frame> commandFrames(const kivo::sim::Trace &trace);

// A well-formed frame as the library builds it.
Frame frame(uint8_t command, std::array<uint8_t, 8> p, uint8_t sequence);

void PrintTo(const Frame &f, std::ostream *os);

}  // namespace kivo::test
