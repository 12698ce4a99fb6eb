// Port maps of the analog input module 6253A and the analog output module 6361,
// offsets from the slot base address, and the lines of the calibration memory
// that both modules carry behind their control port.
#pragma once

#include <cstdint>

namespace kivo::analog {

// Calibration memory: 64 words of 16 bits, read bit-serially through lines of
// the control port (offset 0) of either module.
namespace CalLine {
constexpr uint8_t Select = 0x02;  // memory selected for the whole transfer
constexpr uint8_t Clock = 0x04;   // a bit is taken on the rising edge
constexpr uint8_t DataIn = 0x08;  // bit sent to the memory
constexpr uint8_t Always = 0x10;  // held at 1 in every write of a transfer
constexpr uint8_t Idle = Always;  // closing write: memory deselected
}  // namespace CalLine
constexpr uint8_t kCalDataOut = 0x40;     // memory output, on the module's data port
constexpr uint32_t kCalAddressMask = 0x3F;  // six address bits
constexpr int kCalAddressBits = 6;
constexpr int kCalWordBits = 16;
// Read command: a leading 0, the start bit 1, the read opcode 1 0.
constexpr uint8_t kCalReadPreamble[4] = {0, 1, 1, 0};

// ---- Analog input module 6253A ----
namespace In6253A {

namespace Reg {
constexpr uint32_t Control = 0;     // write: start, mode, calibration memory lines
constexpr uint32_t Selection = 2;   // write: channel and hardware gain code
constexpr uint32_t ResultLow = 2;   // read: conversion result bits 0..7
constexpr uint32_t ResultHigh = 4;  // read: conversion result bits 8..15
constexpr uint32_t LedLow = 4;      // write: LED pattern bits 0..7
constexpr uint32_t LedHigh = 6;     // write: LED pattern bits 8..15
constexpr uint32_t Status = 6;      // read: ready bit, calibration memory data
}  // namespace Reg

namespace Control {
constexpr uint8_t Idle = 0x00;
constexpr uint8_t Start = 0x80;  // a pulse 0x80, 0x00 starts one conversion
constexpr uint8_t Mode = 0x40;
}  // namespace Control

namespace Status {
constexpr uint8_t Ready = 0x80;  // the result ports hold a finished conversion
}  // namespace Status

constexpr uint32_t kCalDataPort = Reg::Status;
constexpr int kReadyPolls = 10;  // status reads before a conversion is given up

constexpr int kChannels = 8;
constexpr int kGainCodes = 5;  // 10 V, 5 V, 2.5 V, 1.25 V, 20 mA
constexpr int kCurrentGain = 4;
// Gain word of gain code g at address g, offset word at kOffsetWordBase + g.
constexpr uint32_t kOffsetWordBase = 5;

// Full-scale value of each gain code, in volts or (gain code 4) milliamperes.
constexpr float kFullScale[kGainCodes] = {10.0f, 5.0f, 2.5f, 1.25f, 20.0f};
// One calibrated code as a fraction of full scale: 2^-15.
constexpr float kCodeFraction = 3.0517578125e-05f;

// Selection byte: channel in bits 0..2, hardware gain code in bits 3..4. The
// current range is the 2.5 V hardware range reading the channel's shunt.
constexpr uint8_t hardwareGain(int gain) { return static_cast<uint8_t>(gain <= 3 ? gain : 2); }
constexpr uint8_t selectionByte(int channel, int gain) {
    return static_cast<uint8_t>((channel & 0x07) | (hardwareGain(gain) << 3));
}

}  // namespace In6253A

// ---- Analog output module 6361 ----
namespace Out6361 {

namespace Reg {
constexpr uint32_t Control = 0;   // write: reset at initialisation, calibration memory lines
constexpr uint32_t CodeLow = 2;   // write: output code bits 0..7
constexpr uint32_t CalData = 2;   // read: calibration memory data
constexpr uint32_t CodeHigh = 4;  // write: code bits 8..13 and the channel; updates the output
}  // namespace Reg

namespace Control {
constexpr uint8_t ResetLow = 0x00;   // written first at initialisation
constexpr uint8_t ResetHigh = 0xFF;  // then this
}  // namespace Control

constexpr uint32_t kCalDataPort = Reg::CalData;
constexpr int kChannels = 4;
constexpr int kCodeBits = 14;
constexpr int32_t kCodeMax = (1 << kCodeBits) - 1;  // 16383
constexpr int kChannelShift = 6;                     // channel in bits 6..7 of CodeHigh

// Low and high bytes of an output: only code bits 0..13 reach the module.
constexpr uint8_t codeLowByte(int32_t code) { return static_cast<uint8_t>(static_cast<uint32_t>(code) & 0xFF); }
constexpr uint8_t codeHighByte(int32_t code, int channel) {
    const uint32_t bits = (static_cast<uint32_t>(code) >> 8) & 0x3F;
    const uint32_t ch = channel >= 0 && channel < kChannels ? static_cast<uint32_t>(channel) : 0;
    return static_cast<uint8_t>(bits | (ch << kChannelShift));
}

// Calibration memory map, word addresses (ch = channel 0..3).
namespace CalWord {
constexpr uint32_t Module = 39;         // read at initialisation, not used
constexpr uint32_t Unused1 = 40;        // + ch, read at initialisation, not used
constexpr uint32_t Unused2 = 44;        // + ch, read at initialisation, not used
constexpr uint32_t CurrentLow = 48;     // + ch: code for 0 mA
constexpr uint32_t CurrentHigh = 52;    // + ch: code for 20 mA
constexpr uint32_t VoltageLow = 56;     // + ch: code for -10 V
constexpr uint32_t VoltageHigh = 60;    // + ch: code for +10 V
}  // namespace CalWord

}  // namespace Out6361

}  // namespace kivo::analog
