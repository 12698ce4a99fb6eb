// Expected port traffic of one calibration memory read, and scripted answers
// that make the memory's data bit spell chosen words.
#pragma once

#include <cstdint>
#include <vector>

#include "port_trace.h"

namespace kivo::test {

// Control-port writes and data-port reads of reading `address` with the
// memory's output on `dataPort`: the read command 0 1 1 0, six address bits
// least significant first, then sixteen clocked reads, then the idle write.
inline Steps calibrationFrame(uint32_t address, uint32_t dataPort) {
    Steps steps;
    auto bit = [&](int b) {
        steps.push_back(W(0, 0x12 + 8 * b));
        steps.push_back(W(0, 0x16 + 8 * b));
    };
    for (int b : {0, 1, 1, 0}) bit(b);
    for (int k = 0; k < 6; ++k) bit((address >> k) & 1);
    const uint32_t s = (address & 0x20) ? 0x1A : 0x12;
    steps.push_back(W(0, s));
    for (int k = 0; k < 16; ++k) {
        steps.push_back(W(0, s + 4));
        steps.push_back(R(dataPort));
        steps.push_back(W(0, s));
    }
    steps.push_back(W(0, 0x10));
    return steps;
}

// Data-port bytes that answer the sixteen reads of each word, bit 0 first.
// Bits other than bit 6 carry `noise`, which the reader must ignore.
inline std::vector<uint8_t> calibrationAnswer(const std::vector<uint16_t> &words,
                                              uint8_t noise = 0) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words)
        for (int k = 0; k < 16; ++k)
            bytes.push_back(static_cast<uint8_t>((noise & ~0x40) | (((w >> k) & 1) ? 0x40 : 0)));
    return bytes;
}

}  // namespace kivo::test
