// Turns arbitrary bytes into one POST /api/signals body read by the panel's
// change parser against a fresh simulated controller: the body of the
// http_changes fuzz target and of its replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::fuzz {

// The first byte picks the module in the slot, the rest is the body. Changes
// that are taken are applied as the panel applies them. A broken promise of
// the parser (a refusal that keeps changes or says nothing, a long refusal, an
// applied change refused) ends the process.
void runChangesInput(const uint8_t *data, size_t size);

}  // namespace kivo::fuzz
