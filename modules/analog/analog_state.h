// State of the analog subsystem: the calibration tables and selection of the
// input module, the calibration pairs and output shadows of the output module,
// and the internal conversions that the exported operations share.
#pragma once

#include <cstdint>

#include "registers.h"
#include "slots.h"  // kSlotCount

namespace kivo::analog {

struct SelectedCalibration {
    int32_t gain;    // gain word, unsigned 16-bit value
    int16_t offset;  // offset word
    uint32_t base;   // slot base address; 0 until a slot with hardware is selected
};

struct Input6253AState {
    int32_t gainTable[kSlotCount][In6253A::kGainCodes];
    int16_t offsetTable[kSlotCount][In6253A::kGainCodes];
    SelectedCalibration selected;  // one for the whole library
};

struct CalibrationPair {
    int32_t low;   // code of the span's low end (-10 V, 0 mA)
    int32_t high;  // code of the span's high end (+10 V, 20 mA)
};

// The output shadows have rows for slots 1 to 7 only: row = slot - 1.
constexpr int kShadowSlots = 7;

struct Output6361State {
    CalibrationPair voltagePair[kSlotCount][Out6361::kChannels];
    CalibrationPair currentPair[kSlotCount][Out6361::kChannels];
    float voltageShadow[kShadowSlots][Out6361::kChannels];
    float currentShadow[kShadowSlots][Out6361::kChannels];
    int32_t voltageHexShadow[kShadowSlots][Out6361::kChannels];
    int32_t currentHexShadow[kShadowSlots][Out6361::kChannels];
};

struct AnalogState {
    Input6253AState input;
    Output6361State output;
};

extern AnalogState analogState;

// offset + ((raw >> 2) * gain >> 13), arithmetic shifts, clamped to
// -32768..32767. The product is formed in 64 bits, so raw codes wider than 16
// bits reach the clamp instead of overflowing.
int32_t calibrate(int32_t raw, int32_t gain, int32_t offset);

// One conversion on the selected calibration: the clamped calibrated code.
int32_t AD_ConvertOnce();

// Output code of a value through the channel's calibration pair, in single
// precision step by step; saturates at the 32-bit limits, NaN gives 0.
// Slots outside 0..7 or channels outside 0..3 give 0.
int32_t VoltageToCode(int slot, int channel, float volts);
int32_t CurrentToCode(int slot, int channel, float milliamperes);

}  // namespace kivo::analog
