// Digital I/O of the module in the slot: whole-width port reads and writes, the
// platform's per-slot output record and LED display, and single-bit variants.
// The library keeps no digital I/O state: the last output lives in the
// platform's record (commands 0x0F and 0x10).
#include "digital_registers.h"
#include "kivo_board.h"
#include "platform_calls.h"
#include "request.h"

namespace kivo::digital {
namespace {

// Record-form board command with the slot number; no follow-up call.
RecordResult boardRecord(uint32_t command, int slot, uint32_t wordValue, uint32_t longValue) {
    PlatformRequest request{};
    request.command = command;
    request.slot = static_cast<uint32_t>(slot);
    request.wordValue = wordValue;
    request.longValue = longValue;
    return sendRecord(request, FollowUp::no);
}

// Reads the first `ports` input bytes, highest first as the module expects,
// and complements the joined value over 32 bits. A slot without hardware
// reads nothing and gives 0.
uint32_t readInputs(int slot, int ports) {
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0) return 0;
    uint32_t value = 0;
    for (int port = ports - 1; port >= 0; --port) {
        const uint32_t byte = static_cast<uint32_t>(IoReadByte(base + Reg::Input[port])) & 0xFFu;
        value |= byte << (kBitsPerPort * port);
    }
    return ~value;
}

// Writes the low `ports` bytes of value to the output ports, lowest first.
// false for a slot without hardware: nothing is written.
bool writeOutputs(int slot, int ports, uint32_t value) {
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0) return false;
    for (int port = 0; port < ports; ++port) {
        IoWriteByte(base + Reg::Output[port],
                    static_cast<int>((value >> (kBitsPerPort * port)) & 0xFFu));
    }
    return true;
}

constexpr char16_t kIllegalBit[] = u"illegle bit order";

// A bit number inside 0..width-1, compared as a signed number.
bool validBit(int bit, int width) { return bit >= 0 && bit < width; }

using Reader = uint32_t (*)(int slot);
using Writer = int (*)(int slot, uint32_t value);

// Read-back first (also for an invalid bit), then the bit set or cleared within
// `width` bits and the whole value written again.
void writeBit(const char16_t *name, int width, Reader readBack, Writer write, int slot, int bit,
              int on) {
    const uint32_t current = readBack(slot);
    if (!validBit(bit, width)) {
        platformMessageBox(kIllegalBit, name);
        return;
    }
    const uint32_t mask = 1u << bit;
    uint32_t next = on != 0 ? (current | mask) : (current & ~mask);
    if (width == 8) next &= 0xFFu;
    write(slot, next);
}

int readBit(const char16_t *name, int width, Reader read, int slot, int bit) {
    const uint32_t inputs = read(slot);
    if (!validBit(bit, width)) {
        platformMessageBox(kIllegalBit, name);
        return 0;
    }
    return static_cast<int>((inputs >> bit) & 1u);
}

}  // namespace
}  // namespace kivo::digital

using kivo::digital::boardRecord;
using kivo::digital::readBit;
using kivo::digital::readInputs;
using kivo::digital::writeBit;
using kivo::digital::writeOutputs;

extern "C" {

KIVO_API uint32_t GetDIOData32(int slot) {
    return boardRecord(KIVO_CMD_DIO_READ_BACK, slot, 0, 0).reply.longResult;
}

KIVO_API int WriteDIOData32(int slot, uint32_t value) {
    return boardRecord(KIVO_CMD_DIO_RECORD, slot, 0, value).accepted;
}

KIVO_API int ShowLED16(int slot, uint32_t value) {
    return boardRecord(KIVO_CMD_LED16, slot, value, 0).accepted;
}

KIVO_API int ShowLED32(int slot, uint32_t value) {
    return boardRecord(KIVO_CMD_LED32, slot, 0, value).accepted;
}

KIVO_API uint32_t DI_8(int slot) { return readInputs(slot, 1) & 0xFFu; }
KIVO_API uint32_t DI_16(int slot) { return readInputs(slot, 2); }
KIVO_API uint32_t DI_32(int slot) { return readInputs(slot, 4); }

KIVO_API int DO_8(int slot, uint32_t value) {
    if (!writeOutputs(slot, 1, value)) return 0;
    return WriteDIOData32(slot, value & 0xFFu);
}

KIVO_API int DO_16(int slot, uint32_t value) {
    if (!writeOutputs(slot, 2, value)) return 0;
    ShowLED16(slot, value);
    return WriteDIOData32(slot, value);
}

KIVO_API int DO_32(int slot, uint32_t value) {
    if (!writeOutputs(slot, 4, value)) return 0;
    ShowLED32(slot, value);
    return WriteDIOData32(slot, value);
}

KIVO_API int DIO_DO_8(int slot, uint32_t value) { return DO_8(slot, value); }

KIVO_API int DIO_DO_16(int slot, uint32_t value) {
    if (!writeOutputs(slot, 2, value)) return 0;
    return WriteDIOData32(slot, value);
}

KIVO_API uint32_t DO_8_RB(int slot) { return GetDIOData32(slot) & 0xFFu; }
KIVO_API uint32_t DO_16_RB(int slot) { return GetDIOData32(slot); }
KIVO_API uint32_t DO_32_RB(int slot) { return GetDIOData32(slot); }
KIVO_API uint32_t DIO_DO_8_RB(int slot) { return DO_8_RB(slot); }
KIVO_API uint32_t DIO_DO_16_RB(int slot) { return GetDIOData32(slot); }

KIVO_API void DO_8_BW(int slot, int bit, int on) {
    writeBit(u"DO_8_BW", 8, DO_8_RB, DO_8, slot, bit, on);
}
KIVO_API void DO_16_BW(int slot, int bit, int on) {
    writeBit(u"DO_16_BW", 16, DO_16_RB, DO_16, slot, bit, on);
}
KIVO_API void DO_32_BW(int slot, int bit, int on) {
    writeBit(u"DO_32_BW", 32, DO_32_RB, DO_32, slot, bit, on);
}
KIVO_API void DIO_DO_8_BW(int slot, int bit, int on) {
    writeBit(u"DIO_DO_8_BW", 8, DO_8_RB, DO_8, slot, bit, on);
}
KIVO_API void DIO_DO_16_BW(int slot, int bit, int on) {
    writeBit(u"DIO_DO_16_BW", 16, DO_16_RB, DO_16, slot, bit, on);
}

KIVO_API int DI_8_BW(int slot, int bit) { return readBit(u"DI_8_BW", 8, DI_8, slot, bit); }
KIVO_API int DI_16_BW(int slot, int bit) { return readBit(u"DI_16_BW", 16, DI_16, slot, bit); }
KIVO_API int DI_32_BW(int slot, int bit) { return readBit(u"DI_32_BW", 32, DI_32, slot, bit); }

}  // extern "C"
