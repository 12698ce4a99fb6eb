// Analog output module 6361: four channels of 14-bit codes, each driving a
// voltage or a current. The calibration memory holds, per channel, the codes
// that give the ends of both spans; values are turned into codes in single
// precision, in the order the module's calibration was made for.
#include <cstdint>

#include "analog_state.h"
#include "calibration_reader.h"
#include "kivo_analog.h"
#include "kivo_board.h"
#include "registers.h"

namespace kivo::analog {

using namespace Out6361;

namespace {

constexpr float kSpanFraction = 0.05f;    // 1/20 of the span per volt or milliampere
constexpr float kVoltageLowEnd = 10.0f;   // volts above the span's low end, -10 V
constexpr float kRound = 0.5f;

bool validOutput(int slot, int channel) {
    return slot >= 1 && slot <= kShadowSlots && channel >= 0 && channel < kChannels;
}
bool inCalibrationTable(int slot, int channel) {
    return kivo::slotInTable(slot) && channel >= 0 && channel < kChannels;
}

// Truncation toward zero that saturates at the 32-bit limits; NaN gives 0.
int32_t truncateSaturated(float d) {
    if (d != d) return 0;
    if (d >= 2147483648.0f) return INT32_MAX;
    if (d < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// low + span * x * 0.05 + 0.5, truncated; every step rounded to single precision.
int32_t spanCode(const CalibrationPair &pair, float x) {
    const float span = static_cast<float>(pair.high - pair.low);
    const float a = span * x;
    const float b = a * kSpanFraction;
    const float c = b + static_cast<float>(pair.low);
    const float d = c + kRound;
    return truncateSaturated(d);
}

// Codes beyond the 14-bit scale stop at its ends rather than losing their
// upper bits (which would turn -10.5 V into almost +10 V).
int32_t limitToScale(int32_t code) { return code < 0 ? 0 : (code > kCodeMax ? kCodeMax : code); }

// Low byte, then high bits with the channel: the second write updates the output.
void writeCode(uint32_t base, int channel, int32_t code) {
    if (base == 0) return;  // no hardware behind this slot
    IoWriteByte(base + Reg::CodeLow, codeLowByte(code));
    IoWriteByte(base + Reg::CodeHigh, codeHighByte(code, channel));
}

}  // namespace

int32_t VoltageToCode(int slot, int channel, float volts) {
    if (!inCalibrationTable(slot, channel)) return 0;
    const float t = volts + kVoltageLowEnd;
    return spanCode(analogState.output.voltagePair[slot][channel], t);
}

int32_t CurrentToCode(int slot, int channel, float milliamperes) {
    if (!inCalibrationTable(slot, channel)) return 0;
    return spanCode(analogState.output.currentPair[slot][channel], milliamperes);
}

}  // namespace kivo::analog

using namespace kivo::analog;
using namespace kivo::analog::Out6361;

extern "C" {

KIVO_API void I6361_Initial(int slot) {
    if (slot < 1 || slot > kShadowSlots) return;
    const uint32_t base = GetSlotAddr(slot);
    if (base != 0) {
        IoWriteByte(base + Reg::Control, Control::ResetLow);
        IoWriteByte(base + Reg::Control, Control::ResetHigh);
    }
    Output6361State &out = analogState.output;
    for (int ch = 0; ch < kChannels; ++ch) {
        const uint32_t c = static_cast<uint32_t>(ch);
        CalibrationPair &voltage = out.voltagePair[slot][ch];
        CalibrationPair &current = out.currentPair[slot][ch];
        voltage.low = ReadCalibrationWord(slot, CalWord::VoltageLow + c, kCalDataPort);
        voltage.high = ReadCalibrationWord(slot, CalWord::VoltageHigh + c, kCalDataPort);
        current.high = ReadCalibrationWord(slot, CalWord::CurrentHigh + c, kCalDataPort);
        current.low = ReadCalibrationWord(slot, CalWord::CurrentLow + c, kCalDataPort);
        ReadCalibrationWord(slot, CalWord::Unused2 + c, kCalDataPort);
        ReadCalibrationWord(slot, CalWord::Unused1 + c, kCalDataPort);
    }
    ReadCalibrationWord(slot, CalWord::Module, kCalDataPort);
}

KIVO_API void I6361_VoltageOut(int slot, int channel, float volts) {
    if (!validOutput(slot, channel)) return;
    writeCode(GetSlotAddr(slot), channel, limitToScale(VoltageToCode(slot, channel, volts)));
    analogState.output.voltageShadow[slot - 1][channel] = volts;
}

KIVO_API void I6361_CurrentOut(int slot, int channel, float milliamperes) {
    if (!validOutput(slot, channel)) return;
    writeCode(GetSlotAddr(slot), channel, limitToScale(CurrentToCode(slot, channel, milliamperes)));
    analogState.output.currentShadow[slot - 1][channel] = milliamperes;
}

KIVO_API void I6361_VoltageHexOut(int slot, int channel, int32_t code) {
    if (!validOutput(slot, channel)) return;
    writeCode(GetSlotAddr(slot), channel, code);
    analogState.output.voltageHexShadow[slot - 1][channel] = code;
}

KIVO_API void I6361_CurrentHexOut(int slot, int channel, int32_t code) {
    if (!validOutput(slot, channel)) return;
    writeCode(GetSlotAddr(slot), channel, code);
    analogState.output.currentHexShadow[slot - 1][channel] = code;
}

KIVO_API float I6361_VoltageOutReadBack(int slot, int channel) {
    return validOutput(slot, channel) ? analogState.output.voltageShadow[slot - 1][channel] : 0.0f;
}

KIVO_API float I6361_CurrentOutReadBack(int slot, int channel) {
    return validOutput(slot, channel) ? analogState.output.currentShadow[slot - 1][channel] : 0.0f;
}

KIVO_API int32_t I6361_VoltageHexOutReadBack(int slot, int channel) {
    return validOutput(slot, channel) ? analogState.output.voltageHexShadow[slot - 1][channel] : 0;
}

KIVO_API int32_t I6361_CurrentHexOutReadBack(int slot, int channel) {
    return validOutput(slot, channel) ? analogState.output.currentHexShadow[slot - 1][channel] : 0;
}

}  // extern "C"
