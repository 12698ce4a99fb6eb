// Bit-serial read of one word of an analog module's calibration memory.
#pragma once

#include <cstdint>

namespace kivo::analog {

// Reads the 16-bit word at `address` (bits 0..5 used) of the calibration memory
// of the module in `slot`, sampling the memory's output on bit 6 of the port at
// base + dataPort (6 on the 6253A, 2 on the 6361). 54 writes and 16 reads; the
// control port is left at the idle level. A slot without hardware (base 0) is
// not accessed and reads as 0.
int32_t ReadCalibrationWord(int slot, uint32_t address, uint32_t dataPort);

}  // namespace kivo::analog
