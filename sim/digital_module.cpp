#include "digital_module.h"

namespace kivo::sim {
namespace {

constexpr uint32_t kIdentificationPort = 0;
constexpr uint32_t kFirstOutputPort = 0;  // +0, +2, +4, +6: output lines by byte
constexpr uint32_t kFirstInputPort = 2;   // +2, +4, +6, +8: input lines by byte
constexpr uint32_t kPortsPerDirection = 4;
constexpr uint8_t kUndriven = 0xFF;

// Byte index 0..3 of a port in a run of four even offsets from `first`, or -1.
int byteIndex(uint32_t offset, uint32_t first) {
    if (offset < first || (offset - first) % 2 != 0) return -1;
    const uint32_t index = (offset - first) / 2;
    return index < kPortsPerDirection ? static_cast<int>(index) : -1;
}

}  // namespace

uint8_t DigitalModule::read(uint32_t offset) {
    if (offset == kIdentificationPort) return kIdentification;
    const int index = byteIndex(offset, kFirstInputPort);
    if (index < 0) return kUndriven;
    // An active input pulls its line low.
    return static_cast<uint8_t>(~(inputs_ >> (8 * index)));
}

void DigitalModule::write(uint32_t offset, uint8_t value) {
    const int index = byteIndex(offset, kFirstOutputPort);
    if (index < 0) return;
    const uint32_t shift = 8u * static_cast<uint32_t>(index);
    outputs_ = (outputs_ & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

}  // namespace kivo::sim
