// Slot base addresses, module identification by the byte at offset 0, and the
// switch to the serial module family.
#include "slots.h"

#include "kivo_board.h"

namespace kivo {

SlotTables slotTables{};

namespace {

struct Identity {
    uint8_t id;
    uint8_t moduleClass;
    uint8_t catalogue;  // text shows kCatalogueBase + catalogue
};

// Identification bytes that share a catalogue number: 3, 7, 8, 9; 5, 133, 197;
// 32, 97 (the counter module); 34, 35. Every other byte has a number of its own.
constexpr Identity kIdentities[] = {
    {3, 0x80, 17},   {5, 0x80, 18},   {6, 0x80, 19},   {7, 0x80, 17},   {8, 0x80, 17},
    {9, 0x80, 17},   {13, 0x80, 125}, {14, 0x80, 136}, {15, 0x80, 20},  {16, 0x80, 21},
    {17, 0x80, 22},  {18, 0x80, 23},  {19, 0x80, 24},  {25, 0x80, 30},  {26, 0x80, 31},
    {27, 0x80, 32},  {30, 0x80, 35},  {31, 0x80, 36},  {32, 0x80, 62},  {33, 0x80, 40},
    {34, 0x80, 41},  {35, 0x80, 41},  {36, 0x80, 42},  {37, 0x80, 43},  {38, 0x80, 44},
    {48, 0x80, 50},  {49, 0x80, 51},  {97, 0x80, 62},  {133, 0x80, 18}, {197, 0x80, 18},
    {20, 0xC0, 25},  {28, 0xC0, 33},  {45, 0xC0, 47},
    {21, 0xC2, 26},  {22, 0xC2, 27},  {29, 0xC2, 34},  {55, 0xC2, 55},
    {23, 0xC3, 28},  {24, 0xC3, 29},
    {47, 0xE0, 49},
    {46, 0xE2, 48},
    {44, 0xE3, 46},
};

// Identification of one slot: the byte at offset 0, or nothing at all for slot
// numbers outside the tables and slots without hardware (base address 0).
bool identifySlot(int slot) {
    if (!slotInTable(slot)) return false;
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0) {
        IdentifyModule(0xFF, slot);  // nothing to ask: the byte of an empty bus
        return true;
    }
    IdentifyModule(IoReadByte(base + 0), slot);
    return true;
}

// "%d" of a non-negative value, at most size bytes including the terminator.
void writeDecimal(char *text, uint32_t size, int value) {
    if (text == nullptr || size == 0) return;
    char digits[12];
    int count = 0;
    unsigned v = static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    uint32_t n = 0;
    while (count > 0 && n + 1 < size) text[n++] = digits[--count];
    text[n] = 0;
}

}  // namespace

void IdentifyModule(int id, int slot) {
    const uint8_t byte = static_cast<uint8_t>(id & 0xFF);
    uint8_t moduleClass = 0;
    uint8_t catalogue = 0;
    for (const Identity &entry : kIdentities) {
        if (entry.id == byte) {
            moduleClass = entry.moduleClass;
            catalogue = entry.catalogue;
            break;
        }
    }
    slotTables.moduleClass[slot] = moduleClass;
    slotTables.moduleNumber[slot] = catalogue;
}

}  // namespace kivo

extern "C" {

KIVO_API uint32_t GetSlotAddr(int slot) { return slot == 1 ? kivo::kSlot1Base : 0u; }

KIVO_API int GetModuleType(int slot) {
    if (!kivo::identifySlot(slot)) return 0;
    return kivo::slotTables.moduleClass[slot];
}

KIVO_API int GetNameOfModuleEx(int slot, char *text, uint32_t size) {
    const int catalogue = kivo::identifySlot(slot) ? kivo::slotTables.moduleNumber[slot] : 0;
    kivo::writeDecimal(text, size, kivo::kCatalogueBase + catalogue);
    return catalogue;
}

KIVO_API int GetNameOfModule(int slot, char *text) {
    // Room for the longest text: four digits and the terminator.
    return GetNameOfModuleEx(slot, text, 5);
}

KIVO_API void ChangeSlotTo53M(int slot) {
    const unsigned s = static_cast<unsigned>(slot) & 0xFFu;
    const int select = (s >= 2 && s <= 7) ? (1 << s) : 0x02;
    IoWriteByte(kivo::kSerialFamilyPort, select);
}

}  // extern "C"
