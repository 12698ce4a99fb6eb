// Command frames of the motion card as they travel on its data port: an
// incremental assembler of the 28 bytes, the frame's check status, and the
// commands named with their parameters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo::tool {

struct MotionFrame {
    std::array<uint8_t, 28> bytes{};
    uint8_t command() const { return bytes[3]; }
    uint8_t p(int k) const { return bytes[3 + k]; }  // p1 to p8
    uint8_t sequence() const { return bytes[13]; }

    bool headersOk() const;
    bool checkOk() const;       // check byte of the first copy
    bool complementOk() const;  // second copy: same bytes, check complemented
    bool ok() const { return headersOk() && checkOk() && complementOk(); }
    std::string status() const;  // "check ok" or what is wrong
};

// Bytes written to the data port, one at a time. Bytes that do not start a
// frame (the zeros of a queue flush) are counted as stray.
class FrameAssembler {
public:
    std::optional<MotionFrame> push(uint8_t byte);
    bool inFrame() const { return fill_ > 0; }
    // The header of the first block has come: the bytes so far are a frame.
    bool headerSeen() const { return fill_ >= 3; }
    // Bytes held that never became a frame count as stray.
    void dropPending() {
        if (fill_ < 3) stray_ += fill_;
        fill_ = 0;
    }
    size_t pending() const { return fill_; }
    uint64_t stray() const { return stray_; }
    void reset() { fill_ = 0; }

private:
    MotionFrame frame_;
    size_t fill_ = 0;
    uint64_t stray_ = 0;
};

// One interpolation burst (command 0x10): the signed pulses of X and Y.
struct Burst {
    int dx;
    int dy;
};
std::optional<Burst> burstOf(const MotionFrame &frame);

// "INTP_PULSE dx -5 dy 300", "STOP_ALL", "HSP_PULSE_MOVE X +1000", ...
std::string describeCommand(const MotionFrame &frame);

}  // namespace kivo::tool
