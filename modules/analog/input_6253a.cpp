// Analog input module 6253A: eight channels, five ranges, a conversion started
// by a pulse on the control port and polled on the status port, and a gain and
// an offset word per range in the calibration memory.
#include <cstdint>

#include "analog_state.h"
#include "calibration_reader.h"
#include "kivo_analog.h"
#include "kivo_board.h"
#include "registers.h"

namespace kivo::analog {

using namespace In6253A;

AnalogState analogState{};

namespace {

constexpr int kMaxBlock = 32766;  // samples of one block acquisition

bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }
bool validGain(int gain) { return gain >= 0 && gain < kGainCodes; }

// Pulses the start bit: the module converts the selected channel.
void startConversion(uint32_t base) {
    IoWriteByte(base + Reg::Control, Control::Start);
    IoWriteByte(base + Reg::Control, Control::Idle);
}

// Polls the ready bit at most kReadyPolls times, without waiting in between.
bool waitReady(uint32_t base) {
    for (int i = 0; i < kReadyPolls; ++i)
        if ((IoReadByte(base + Reg::Status) & Status::Ready) != 0) return true;
    return false;
}

// The result ports, low byte first: a signed 16-bit raw code.
int16_t readResult(uint32_t base) {
    const uint32_t low = static_cast<uint32_t>(IoReadByte(base + Reg::ResultLow)) & 0xFF;
    const uint32_t high = static_cast<uint32_t>(IoReadByte(base + Reg::ResultHigh)) & 0xFF;
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
}

// Start, poll, read: true with the raw code when the conversion became ready.
bool convert(uint32_t base, int16_t &raw) {
    startConversion(base);
    if (!waitReady(base)) return false;
    raw = readResult(base);
    return true;
}

// Fraction of full scale, times the range's full-scale value for gain codes 0..4.
float scaled(int32_t calibrated, int gain) {
    const float fraction = static_cast<float>(calibrated) * kCodeFraction;
    return validGain(gain) ? fraction * kFullScale[gain] : fraction;
}

}  // namespace

int32_t calibrate(int32_t raw, int32_t gain, int32_t offset) {
    const int64_t product = static_cast<int64_t>(raw >> 2) * gain;
    const int64_t calibrated = offset + (product >> 13);
    if (calibrated > INT16_MAX) return INT16_MAX;
    if (calibrated < INT16_MIN) return INT16_MIN;
    return static_cast<int32_t>(calibrated);
}

int32_t AD_ConvertOnce() {
    const SelectedCalibration &sel = analogState.input.selected;
    if (sel.base == 0) return 0;  // nothing selected, or a slot without hardware
    int16_t raw = 0;              // a conversion that never became ready converts 0
    convert(sel.base, raw);
    IoWriteByte(sel.base + Reg::Control, Control::Idle);
    return calibrate(raw, sel.gain, sel.offset);
}

}  // namespace kivo::analog

using namespace kivo::analog;
using namespace kivo::analog::In6253A;

extern "C" {

KIVO_API void Init_6253A(int slot) {
    if (!kivo::slotInTable(slot)) return;
    Input6253AState &in = analogState.input;
    for (int g = 0; g < kGainCodes; ++g) {
        in.gainTable[slot][g] = ReadCalibrationWord(slot, static_cast<uint32_t>(g), kCalDataPort);
        in.offsetTable[slot][g] = static_cast<int16_t>(static_cast<uint16_t>(
            ReadCalibrationWord(slot, kOffsetWordBase + static_cast<uint32_t>(g), kCalDataPort)));
    }
    Set_6253A_LED(slot, 0);
}

KIVO_API void Set_6253A_Channel_Gain_Mode(int slot, int channel, int gain, int mode) {
    if (!kivo::slotInTable(slot) || !validChannel(channel) || !validGain(gain)) return;
    Input6253AState &in = analogState.input;
    const uint32_t base = GetSlotAddr(slot);
    in.selected = {in.gainTable[slot][gain], in.offsetTable[slot][gain], base};
    if (base == 0) return;
    IoWriteByte(base + Reg::Selection, selectionByte(channel, gain));
    IoWriteByte(base + Reg::Control, mode != 0 ? Control::Mode : Control::Idle);
}

KIVO_API void Set_6253A_LED(int slot, uint32_t pattern) {
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0) return;
    IoWriteByte(base + Reg::LedLow, static_cast<int>(pattern & 0xFF));
    IoWriteByte(base + Reg::LedHigh, static_cast<int>((pattern >> 8) & 0xFF));
}

KIVO_API int16_t Get_AD_HValue(void) { return static_cast<int16_t>(AD_ConvertOnce()); }

KIVO_API float Get_AD_FValue(int gain) { return scaled(AD_ConvertOnce(), gain); }

KIVO_API float Get_AD_IValue(void) {
    const float fraction = static_cast<float>(AD_ConvertOnce()) * kCodeFraction;
    return fraction * kFullScale[kCurrentGain];
}

KIVO_API int32_t I6253A_AD_POLLING(int slot, int channel, int gain, int count, int32_t *buffer) {
    const int32_t n = count < 0 ? 0 : (count > kMaxBlock ? kMaxBlock : count);
    if (!kivo::slotInTable(slot) || !validChannel(channel) || !validGain(gain)) return n;
    Set_6253A_Channel_Gain_Mode(slot, channel, gain, 0);
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0 || (buffer == nullptr && n > 0)) return n;

    int16_t raw = 0;
    convert(base, raw);  // the first conversion after a selection is discarded
    int32_t stored = 0;
    for (int32_t i = 0; i < n; ++i)
        if (convert(base, raw)) buffer[stored++] = raw;
    return n - stored;
}

KIVO_API float HEX_TO_FLOAT(int32_t code, int slot, int gain) {
    if (!kivo::slotInTable(slot) || !validGain(gain)) return 0.0f;
    const Input6253AState &in = analogState.input;
    return scaled(calibrate(code, in.gainTable[slot][gain], in.offsetTable[slot][gain]), gain);
}

KIVO_API void ARRAY_HEX_TO_FLOAT_ALL(const int32_t *source, float *destination, int slot, int gain,
                                     int count) {
    if (source == nullptr || destination == nullptr) return;
    if (!kivo::slotInTable(slot) || !validGain(gain)) return;
    for (int i = 0; i < count; ++i) destination[i] = HEX_TO_FLOAT(source[i], slot, gain);
}

}  // extern "C"
