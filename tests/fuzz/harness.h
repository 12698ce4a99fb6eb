// Turns arbitrary bytes into a sequence of exported calls against a fresh
// simulated controller: the body of the fuzz target and of its regression test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::fuzz {

// Runs one input to the end. Never fails by itself: a fault shows as a crash or
// a sanitizer report.
void runInput(const uint8_t *data, size_t size);

}  // namespace kivo::fuzz
