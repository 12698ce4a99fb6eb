// State of the encoder subsystem: the encoder card table.
#pragma once

#include <cstdint>

#include "card_table.h"  // kCardCount
#include "registers.h"

namespace kivo::encoder {

// One card entry; its arrays are indexed by axis number - 1.
struct CardEntry {
    uint32_t slotBase;                     // slot base address; 0 until registered
    uint8_t axisControl[kAxisCount];       // last byte written to each control port
    uint16_t previousReading[kAxisCount];  // counters at the last accumulation or re-basing
    uint16_t latestReading[kAxisCount];    // counters read by the latest accumulation
    int32_t total[kAxisCount];             // accumulated positions
};

struct EncoderCardTable {
    CardEntry cards[kCardCount];
};

extern EncoderCardTable encoderCardTable;

// The card's entry when the number lies inside the table and the card is
// registered, else nullptr: operations on such cards are refused.
CardEntry *registeredCard(uint8_t card);

// Axis numbers 1 to 3 name an axis; every other value names none.
constexpr bool validAxis(uint8_t axis) { return axis >= 1 && axis <= kAxisCount; }

// The change from previous to latest of a 16-bit counter that may have wrapped,
// as a signed step of -32768 to 32767.
constexpr int32_t counterDelta(uint16_t latest, uint16_t previous) {
    const uint16_t step = static_cast<uint16_t>(latest - previous);
    return step < 0x8000u ? static_cast<int32_t>(step) : static_cast<int32_t>(step) - 0x10000;
}

// total + delta in 32-bit two's-complement arithmetic: wraps at the limits.
constexpr int32_t addWrapping(int32_t total, int32_t delta) {
    const uint32_t sum = static_cast<uint32_t>(total) + static_cast<uint32_t>(delta);
    return sum <= 0x7FFFFFFFu ? static_cast<int32_t>(sum) : -static_cast<int32_t>(~sum) - 1;
}

}  // namespace kivo::encoder
