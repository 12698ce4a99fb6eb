/*
 * Turns module accesses into trace text. NamedPorts looks an access up by offset and direction in
 * a port list and falls back to the bare form of accessText when nothing matches. HeldAccesses
 * hands its queued accesses to that same naming, oldest first, and SerialBits::value makes a
 * number of collected bits.
 */
#include "bus.h"

#include <cstdio>

namespace kivo::sim {

std::string hex8(unsigned value) {
    char text[8];
    // The mask bounds the text to four characters, so the buffer suffices for any argument: 0x1234
    // gives "0x34".
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
    return text;
}

std::string hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFFu);
    return text;
}

std::string hex32(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string identificationText(uint8_t value) { return "identification byte " + std::to_string(value); }

bool ModuleEntry::decodes(bool write, uint32_t offset) const {
    const Access access = write ? Access::Write : Access::Read;
    for (const Port &p : ports)
        if (p.offset == offset && p.access == access) return true;
    return false;
}

std::string accessText(bool write, uint32_t offset, uint8_t value) {
    return std::string(write ? "write +" : "read  +") + std::to_string(offset) + (write ? " <- " : " -> ") +
           hex8(value);
}

void NamedPorts::port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) {
    const Access access = write ? Access::Write : Access::Read;
    for (const Port &p : ports_) {
        // Reads and writes of one offset can be different ports, so both must match; the first
        // match wins.
        if (p.offset != offset || p.access != access) continue;
        std::string text = std::string(write ? "write +" : "read  +") + std::to_string(offset);
        text += std::string(" ") + p.name;
        text += write ? " <- " : " -> ";
        text += hex8(value);
        if (p.describe != nullptr) text += " (" + p.describe(value) + ")";
        emit(timeUs, std::move(text));
        return;
    }
    emit(timeUs, accessText(write, offset, value));
}

void HeldAccesses::replay(NamedPorts &ports, const Emit &emit) {
    std::vector<Held> held;
    held.swap(held_);
    // The qualified call bypasses virtual dispatch: a derived decoder's own port() could otherwise
    // take the accesses back and hold them again.
    for (const Held &a : held) ports.NamedPorts::port(a.timeUs, a.write, a.offset, a.value, emit);
}

unsigned SerialBits::value(const std::vector<int> &bits, size_t from, size_t count, bool msbFirst) {
    unsigned v = 0;
    for (size_t k = 0; k < count; ++k) {
        const unsigned bit = static_cast<unsigned>(bits[from + k]);
        // Bits 1, 0, 1, 1 give 11 with msbFirst and 13 without.
        v = msbFirst ? (v << 1 | bit) : (v | bit << k);
    }
    return v;
}

}  // namespace kivo::sim
