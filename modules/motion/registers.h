// Port map of the motion control card 6546, offsets from the slot base address.
#pragma once

#include <cstdint>

namespace kivo::motion {

namespace Reg {
constexpr uint32_t Identification = 0;  // read: module identification byte
constexpr uint32_t CommandData = 2;     // write: every byte of a command frame
constexpr uint32_t Status1 = 2;         // read: ready and busy bits; X status
constexpr uint32_t QueueClear = 4;      // write: 0 twice discards the queued bytes
constexpr uint32_t Status2 = 4;         // read: moving bits; Y status
}  // namespace Reg

namespace Status1 {
constexpr uint8_t Busy = 0x20;   // card busy: neither axis counts as stopped
constexpr uint8_t Ready = 0x40;  // the card accepts the next command byte
}  // namespace Status1

namespace Status2 {
constexpr uint8_t XMoving = 0x40;
constexpr uint8_t YMoving = 0x80;
}  // namespace Status2

constexpr uint8_t kIdentification = 14;

// Parameter layouts of the commands.
namespace AxisByte {             // p1 of the axis commands
constexpr uint8_t Axis = 0x03;   // bits 0-1: 1 X, 2 Y
constexpr uint8_t Negative = 0x10;  // bit 4: move in the negative direction
}  // namespace AxisByte

namespace AxisFlags {            // p1 of the per-axis option commands
constexpr uint8_t X = 0x01;
constexpr uint8_t Y = 0x02;
}  // namespace AxisFlags

namespace StopAxis {             // p1 of the axis stop
constexpr uint8_t X = 1;
constexpr uint8_t Y = 2;
}  // namespace StopAxis

// Ranges of the card's variables and of a speed.
constexpr uint32_t kMaxSpeed = 2047;        // highest speed, pulses per tick
constexpr uint8_t kMaxCardSetting = 254;    // cardSetting 1..254
constexpr uint8_t kMaxAccelStep = 200;      // accelStep 1..200
constexpr uint32_t kMaxLowSpeed = 200;      // lowSpeed 1..200

// Frame: header 00 55 AA, command, p1..p8, check, sequence; then the same block
// again with the check byte complemented.
constexpr uint8_t kFrameHeader[3] = {0x00, 0x55, 0xAA};
constexpr int kFrameParameters = 8;
constexpr int kFrameBlockBytes = 14;
constexpr int kFrameBytes = 2 * kFrameBlockBytes;  // 28 bytes on the wire
constexpr uint8_t kLastSequence = 80;  // sequence numbers run 1..80

namespace Command {
constexpr uint8_t Null = 0x00;
constexpr uint8_t LowSpeedOrigin = 0x01;
constexpr uint8_t HighSpeedOrigin = 0x02;
constexpr uint8_t HsdOrigin = 0x03;
constexpr uint8_t LowSpeedPulseMove = 0x04;
constexpr uint8_t HighSpeedPulseMove = 0x05;
constexpr uint8_t LowSpeedMove = 0x06;
constexpr uint8_t HighSpeedMove = 0x07;
constexpr uint8_t ConstantSpeedMove = 0x08;
constexpr uint8_t SlowDown = 0x09;
constexpr uint8_t SlowStop = 0x0A;
constexpr uint8_t Burst = 0x10;
constexpr uint8_t CardLine = 0x11;
constexpr uint8_t SetVariables = 0x20;
constexpr uint8_t SetDefaultDirection = 0x21;
constexpr uint8_t SetMode = 0x22;
constexpr uint8_t SetServoOn = 0x23;
constexpr uint8_t SetNc = 0x25;
constexpr uint8_t Reset = 0x30;
constexpr uint8_t StopAxis = 0x31;
constexpr uint8_t StopAll = 0x32;
}  // namespace Command

}  // namespace kivo::motion
