// Port map of the encoder module 6535, offsets from the slot base address.
#pragma once

#include <cstdint>

namespace kivo::encoder {

constexpr uint8_t kIdentification = 13;
constexpr int kAxisCount = 3;  // axes 1, 2 and 3

namespace Reg {
constexpr uint32_t Identification = 0;  // read: module identification byte
constexpr uint32_t Index = 8;           // read: index bits, one per axis

// write: control byte of axis n (1..3) at +2 (n - 1)
constexpr uint32_t control(int axis) { return 2u * static_cast<uint32_t>(axis - 1); }
// read: counter byte of axis n (1..3) at +2 n, low or high as its control byte selects
constexpr uint32_t counter(int axis) { return 2u * static_cast<uint32_t>(axis); }
}  // namespace Reg

// Axis control byte (write).
namespace Control {
constexpr uint8_t ReadSelect = 0x03;  // bits 0-1: which counter byte the read port shows
constexpr uint8_t SelectLow = 0x00;   //   low byte; the module latches the count
constexpr uint8_t SelectHigh = 0x01;  //   high byte of the latched count
constexpr uint8_t SelectIdle = 0x03;  //   between reads
constexpr uint8_t Count = 0x04;       // bit 2: 1 counts; 0 clears the counter and holds it at 0
constexpr uint8_t Mode = 0xF8;        // bits 3-7: counting mode, as the application gives it
}  // namespace Control

// Index bits (read at Reg::Index): bit n - 1 belongs to axis n.
namespace Index {
constexpr uint8_t Bits = 0x07;
}  // namespace Index

// The control byte with its read select field replaced.
constexpr uint8_t withReadSelect(uint8_t control, uint8_t select) {
    return static_cast<uint8_t>((control & ~Control::ReadSelect) | select);
}

// The control byte with the counter counting, or cleared and held at 0.
constexpr uint8_t withCounting(uint8_t control, bool counting) {
    return static_cast<uint8_t>(counting ? control | Control::Count : control & ~Control::Count);
}

// The first control byte of card initialisation: the caller's mode bits, the
// counter held clear, the read select idle.
constexpr uint8_t clearingControl(uint8_t mode) {
    return static_cast<uint8_t>((mode & Control::Mode) | Control::SelectIdle);
}

}  // namespace kivo::encoder
