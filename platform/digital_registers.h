// Port map of a digital I/O module, offsets from the slot base address.
// Outputs are written a byte at a time; inputs are read a byte at a time and
// show an active input as 0.
#pragma once

#include <cstdint>

namespace kivo::digital {

namespace Reg {
// write: output bits 0-7, 8-15, 16-23, 24-31
constexpr uint32_t Output[4] = {0, 2, 4, 6};
// read: input bits 0-7, 8-15, 16-23, 24-31 (active low)
constexpr uint32_t Input[4] = {2, 4, 6, 8};
}  // namespace Reg

constexpr int kBitsPerPort = 8;

}  // namespace kivo::digital
