// Packing of command parameters: the axis byte, big-endian bytes of a value
// and the magnitude of a signed count.
#pragma once

#include <cstdint>

#include "registers.h"

namespace kivo::motion {

// Bit 4 of the axis byte: 1 selects the negative direction.
constexpr uint8_t directionBit(bool negative) { return negative ? AxisByte::Negative : 0; }

// The axis byte: the axis in bits 0-1 (1 X, 2 Y), the direction bit in bit 4
// (only bit 0 of direction counts), every other bit 0.
constexpr uint8_t axisByte(uint8_t axis, uint8_t direction) {
    return static_cast<uint8_t>((axis & AxisByte::Axis) | directionBit((direction & 1) != 0));
}

// Byte `index` of a value sent big-endian over `width` bytes: index 0 is the
// most significant byte.
constexpr uint8_t bigEndianByte(uint32_t value, int width, int index) {
    return static_cast<uint8_t>(value >> (8 * (width - 1 - index)));
}

// |value| as an unsigned count; also correct for the most negative value.
constexpr uint32_t magnitude(int32_t value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Bit 0 of each flag, X in bit 0 and Y in bit 1.
constexpr uint8_t axisFlags(uint8_t xFlag, uint8_t yFlag) {
    return static_cast<uint8_t>(((xFlag & 1) != 0 ? AxisFlags::X : 0) |
                                ((yFlag & 1) != 0 ? AxisFlags::Y : 0));
}

}  // namespace kivo::motion
