// Turns arbitrary bytes into what a client sends on the served controller's
// socket: the body of the socket fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::fuzz {

// Runs one input to the end: the bytes arrive in pieces at a message reader,
// which must take the same messages as from the bytes whole, and then go whole
// to a fresh served controller as one client's stream. Never fails by itself:
// a fault shows as a crash, a sanitizer report or an abort.
void runSocketInput(const uint8_t *data, size_t size);

}  // namespace kivo::fuzz
