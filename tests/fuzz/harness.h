// Turns arbitrary bytes into a sequence of exported calls against a fresh
// simulated controller: the body of the fuzz target and of its regression test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo::fuzz {

// Runs one input to the end. Never fails by itself: a fault shows as a crash or
// a sanitizer report.
void runInput(const uint8_t *data, size_t size);

// What i6472_ReadCntUpDown gave in the last input run, call by call (status 0
// only), so a test can see which paths of the pair difference an input takes.
struct PairReading {
    uint32_t difference;
    uint16_t high;
};
const std::vector<PairReading> &lastPairReadings();

}  // namespace kivo::fuzz
