// The card tables of the encoder and motion modules: card numbers 0 to 19,
// each registered to the slot whose module shows the family's identification
// byte. Both families register the same way, through the exported slot and
// port functions only.
#pragma once

#include <cstdint>

#include "kivo_board.h"

namespace kivo {

inline constexpr int kCardCount = 20;  // card numbers 0 to 19

// The entry of a card number, or nullptr outside the table.
template <typename Entry, int N>
Entry *cardEntry(Entry (&cards)[N], uint8_t card) {
    return card < N ? &cards[card] : nullptr;
}

// The base address of `slot` when its module shows `identification` at +0,
// else 0. A slot without hardware is not read: it has nothing to identify.
inline uint32_t identifiedSlot(int slot, uint8_t identification) {
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0 || IoReadByte(base) != identification) return 0;
    return base;
}

}  // namespace kivo
