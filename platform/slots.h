// Slot addressing and the identification state of the slots.
#pragma once

#include <cstdint>

namespace kivo {

inline constexpr int kSlotCount = 8;          // slot numbers 0 to 7
inline constexpr uint32_t kSlot1Base = 0xBCA00000u;
inline constexpr uint32_t kSerialFamilyPort = 0xABB00700u;  // board port, one bit per slot
inline constexpr int kCatalogueBase = 6410;   // added to the catalogue number in the text

// Class code and catalogue number of the module last identified in each slot.
struct SlotTables {
    uint8_t moduleClass[kSlotCount];
    uint8_t moduleNumber[kSlotCount];
};

extern SlotTables slotTables;

inline bool slotInTable(int slot) { return slot >= 0 && slot < kSlotCount; }

// Fills moduleClass[slot] and moduleNumber[slot] from the low 8 bits of id.
void IdentifyModule(int id, int slot);

}  // namespace kivo
