// The motion card 6546's command frames as they travel on its data port +2:
// the frame layout, the one table of commands with their parameter fields,
// the check of a frame, and an assembler of frames from single bytes. The card
// model takes its commands by these codes; the decoders name them from the
// same table.
//
// A frame is two blocks of 14 bytes: header 00 55 AA, the command, eight
// parameters p1 to p8, the check byte (XOR of command and parameters) and a
// sequence number. The second block repeats the first with its check byte
// complemented.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::sim::motion {

constexpr uint32_t kDataPort = 2;  // write: the frame bytes; read: status byte 1

constexpr size_t kBlockBytes = 14;
constexpr size_t kFrameBytes = 2 * kBlockBytes;
constexpr size_t kHeaderBytes = 3;
constexpr uint8_t kHeader[kHeaderBytes] = {0x00, 0x55, 0xAA};
constexpr size_t kCommandAt = 3, kParamsAt = 4, kParamBytes = 8, kCheckAt = 12, kSequenceAt = 13;
constexpr uint8_t kComplement = 0xFF;  // second copy's check byte: the first one XOR this

// Command codes.
namespace Code {
constexpr uint8_t Null = 0x00;
constexpr uint8_t LowSpeedOrigin = 0x01;   // LSP_ORG
constexpr uint8_t HighSpeedOrigin = 0x02;  // HSP_ORG
constexpr uint8_t HsdOrigin = 0x03;        // HSD_ORG: high speed, slowing down at the origin
constexpr uint8_t LowSpeedPulse = 0x04;    // LSP_PULSE_MOVE
constexpr uint8_t HighSpeedPulse = 0x05;   // HSP_PULSE_MOVE
constexpr uint8_t LowSpeedMove = 0x06;     // LSP_MOVE
constexpr uint8_t HighSpeedMove = 0x07;    // HSP_MOVE
constexpr uint8_t ConstantSpeedMove = 0x08;  // CSP_MOVE
constexpr uint8_t SlowDown = 0x09;
constexpr uint8_t SlowStop = 0x0A;
constexpr uint8_t Burst = 0x10;     // INTP_PULSE: both axes by signed counts in one tick
constexpr uint8_t SideLine = 0x11;  // INTP_LINE: the card interpolates the line itself
constexpr uint8_t SetVariables = 0x20;
constexpr uint8_t SetDefaultDirection = 0x21;
constexpr uint8_t SetMode = 0x22;
constexpr uint8_t SetServoOn = 0x23;
constexpr uint8_t SetNc = 0x25;
constexpr uint8_t Reset = 0x30;
constexpr uint8_t StopAxes = 0x31;
constexpr uint8_t StopAll = 0x32;
}  // namespace Code

// Parameter fields.
constexpr uint8_t kAxisX = 0x01, kAxisY = 0x02;  // p1 bits 0-1: the axes a command names
constexpr uint8_t kAxisField = 0x03;
constexpr uint8_t kNegative = 0x10;  // p1 bit 4: direction
constexpr uint16_t kBurstMagnitude = 0x07FF, kBurstSign = 0x8000;        // 16-bit sign and magnitude
constexpr uint32_t kLineMagnitude = 0x7FFFF, kLineSign = 0x80000000u;    // 32-bit sign and magnitude

// Big-endian parameter words.
inline uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
// Sign and magnitude: false when a bit between magnitude and sign is set.
bool signMagnitude(uint32_t raw, uint32_t magnitudeMask, uint32_t signBit, int64_t &value);
// XOR of the command and its eight parameters.
uint8_t checkOf(const uint8_t *block);

struct Frame {
    std::array<uint8_t, kFrameBytes> bytes{};
    uint8_t command() const { return bytes[kCommandAt]; }
    uint8_t p(int k) const { return bytes[kCommandAt + k]; }  // p1 to p8
    const uint8_t *params() const { return bytes.data() + kParamsAt; }
    uint8_t sequence() const { return bytes[kSequenceAt]; }

    bool headersOk() const;
    bool checkOk() const;       // check byte of the first copy
    bool complementOk() const;  // second copy: same bytes, check complemented
    bool ok() const { return headersOk() && checkOk() && complementOk(); }
    std::string status() const;  // "check ok" or what is wrong
};

// One command of the table.
struct CommandInfo {
    uint8_t code;
    const char *name;
    bool motion;  // starts a motion (taken at most one a tick, when its axes stand)
    std::string (*describe)(const CommandInfo &command, const Frame &frame);
};
const std::vector<CommandInfo> &commands();
const CommandInfo *findCommand(uint8_t code);

// "INTP_PULSE burst dx +5 dy -300", "STOP_ALL", "HSP_PULSE_MOVE X positive, 1000 pulses", ...
std::string describeCommand(const Frame &frame);

// One interpolation burst: the signed pulses of X and Y.
struct BurstCounts {
    int dx;
    int dy;
};
std::optional<BurstCounts> burstOf(const Frame &frame);

// Bytes written to the data port, one at a time. Bytes that do not start a
// frame (the zeros of a queue flush) are counted as stray.
class FrameAssembler {
public:
    std::optional<Frame> push(uint8_t byte);
    bool inFrame() const { return fill_ > 0; }
    // The header of the first block has come: the bytes so far are a frame.
    bool headerSeen() const { return fill_ >= kHeaderBytes; }
    // Bytes held that never became a frame count as stray.
    void dropPending() {
        if (fill_ < kHeaderBytes) stray_ += fill_;
        fill_ = 0;
    }
    size_t pending() const { return fill_; }
    uint64_t stray() const { return stray_; }
    void reset() { fill_ = 0; }

private:
    Frame frame_;
    size_t fill_ = 0;
    uint64_t stray_ = 0;
};

// The frames in a run of data port bytes: each header block followed by its
// copy; bytes outside frames are passed over. A header block whose copy does
// not follow is kept with its second block missing (bytes beyond it zero).
struct FoundFrame {
    Frame frame;
    bool secondBlock;  // the copy's header came where it belongs
};
std::vector<FoundFrame> framesIn(const std::vector<uint8_t> &bytes);

}  // namespace kivo::sim::motion
