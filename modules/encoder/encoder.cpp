// The encoder card table, registration, 16-bit counter reads and clears, and
// the accumulation of the counters into 32-bit totals.
#include "encoder_state.h"
#include "kivo_board.h"
#include "kivo_encoder.h"
#include "registers.h"

namespace kivo::encoder {

EncoderCardTable encoderCardTable{};

CardEntry *registeredCard(uint8_t card) {
    CardEntry *entry = cardEntry(encoderCardTable.cards, card);
    return entry != nullptr && entry->slotBase != 0 ? entry : nullptr;
}

namespace {

// Writes an axis's control byte and keeps it as the card's copy.
void writeControl(CardEntry &entry, int axis, uint8_t value) {
    entry.axisControl[axis - 1] = value;
    IoWriteByte(entry.slotBase + Reg::control(axis), value);
}

// One 16-bit read: selecting the low byte latches the count, so the high byte
// read next belongs to the same count; then the select returns to idle.
uint16_t readCounter(CardEntry &entry, int axis) {
    const uint32_t port = entry.slotBase + Reg::counter(axis);
    const uint8_t control = entry.axisControl[axis - 1];
    writeControl(entry, axis, withReadSelect(control, Control::SelectLow));
    const int low = IoReadByte(port);
    writeControl(entry, axis, withReadSelect(control, Control::SelectHigh));
    const int high = IoReadByte(port);
    writeControl(entry, axis, withReadSelect(control, Control::SelectIdle));
    return static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
}

void accumulate(CardEntry &entry) {
    for (int axis = 1; axis <= kAxisCount; ++axis)
        entry.latestReading[axis - 1] = readCounter(entry, axis);
    for (int i = 0; i < kAxisCount; ++i) {
        const int32_t delta = counterDelta(entry.latestReading[i], entry.previousReading[i]);
        entry.previousReading[i] = entry.latestReading[i];
        entry.total[i] = addWrapping(entry.total[i], delta);
    }
}

}  // namespace

}  // namespace kivo::encoder

using namespace kivo::encoder;

extern "C" {

KIVO_API int i6535_REGISTRATION(uint8_t card, int slot) {
    CardEntry *entry = kivo::cardEntry(encoderCardTable.cards, card);
    if (entry == nullptr) return 0;
    const uint32_t base = kivo::identifiedSlot(slot, kIdentification);
    if (base == 0) return 0;
    entry->slotBase = base;
    return 1;
}

KIVO_API void i6535_INIT_CARD(uint8_t card, uint8_t mode1, uint8_t mode2, uint8_t mode3) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr) return;
    const uint8_t modes[kAxisCount] = {mode1, mode2, mode3};
    // Clear all three counters, then let them count.
    for (int axis = 1; axis <= kAxisCount; ++axis)
        writeControl(*entry, axis, clearingControl(modes[axis - 1]));
    for (int axis = 1; axis <= kAxisCount; ++axis)
        writeControl(*entry, axis, withCounting(entry->axisControl[axis - 1], true));
}

KIVO_API uint16_t i6535_GET_ENCODER(uint8_t card, uint8_t axis) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr || !validAxis(axis)) return 0;
    return readCounter(*entry, axis);
}

KIVO_API void i6535_RESET_ENCODER(uint8_t card, uint8_t axis) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr || !validAxis(axis)) return;
    const uint8_t control = entry->axisControl[axis - 1];
    writeControl(*entry, axis, withCounting(control, false));
    writeControl(*entry, axis, withCounting(control, true));
}

KIVO_API uint8_t i6535_GET_INDEX(uint8_t card) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr) return 0;
    return static_cast<uint8_t>(IoReadByte(entry->slotBase + Reg::Index) & Index::Bits);
}

KIVO_API void i6535_ENCODER32_ISR(uint8_t card) {
    CardEntry *entry = registeredCard(card);
    if (entry != nullptr) accumulate(*entry);
}

KIVO_API void i6535_RESET_ENCODER32(uint8_t card, uint8_t axis) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr) return;
    // Re-base every axis, so that no axis's movement since the last
    // accumulation reaches its total; only the named total starts again.
    for (int a = 1; a <= kAxisCount; ++a) entry->previousReading[a - 1] = readCounter(*entry, a);
    if (validAxis(axis)) entry->total[axis - 1] = 0;
}

KIVO_API int32_t i6535_GET_ENCODER32(uint8_t card, uint8_t axis) {
    CardEntry *entry = registeredCard(card);
    if (entry == nullptr) return 0;
    accumulate(*entry);
    return validAxis(axis) ? entry->total[axis - 1] : 0;
}

}  // extern "C"
