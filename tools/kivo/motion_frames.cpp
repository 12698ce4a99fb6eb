/*
 * Rebuilds the motion card's 28-byte frames from single bytes, checks them and puts their commands
 * into words. A frame is two blocks of 14 bytes: header, command, eight parameters, check byte and
 * sequence, with the check byte complemented in the second. FrameAssembler::push tests only the
 * first header, so callers ask status() or ok() about the rest. burstOf and describeCommand read
 * the first block without checking it, so a damaged frame still gets a description.
 */
#include "motion_frames.h"

#include <cstdio>

namespace kivo::tool {

namespace {

constexpr uint8_t kHeader[3] = {0x00, 0x55, 0xAA};
constexpr size_t kBlock = 14;

// High byte first, with k counted as in p(): the bytes 0x01 0x2C at k and k + 1 give 300.
uint32_t be16(const MotionFrame &f, int k) { return static_cast<uint32_t>(f.p(k)) << 8 | f.p(k + 1); }

uint32_t be32(const MotionFrame &f, int k) { return be16(f, k) << 16 | be16(f, k + 2); }

// 16-bit sign and magnitude: bit 15 the sign, bits 0-10 the magnitude.
int signMagnitude16(uint32_t v) {
    // Bits 11 to 14 are ignored. 0x8005 gives -5, where a two's complement reading would give
    // -32763.
    const int magnitude = static_cast<int>(v & 0x07FF);
    return (v & 0x8000) ? -magnitude : magnitude;
}

// 32-bit sign and magnitude: bit 31 the sign, bits 0-18 the magnitude.
long signMagnitude32(uint32_t v) {
    // Bits 19 to 30 are ignored, so 0x80000064 gives -100.
    const long magnitude = static_cast<long>(v & 0x7FFFF);
    return (v & 0x80000000u) ? -magnitude : magnitude;
}

// Bits 0 and 1 pick the axis, and the mask keeps the index inside the four names. Bit 4 is the
// direction: 0x12 reads "Y negative".
std::string axisByte(uint8_t v) {
    static const char *const kAxis[] = {"axis 0", "X", "Y", "axis 3"};
    return std::string(kAxis[v & 0x03]) + ((v & 0x10) ? " negative" : " positive");
}

std::string flags(uint8_t v) {
    return std::string("X ") + ((v & 1) ? "on" : "off") + ", Y " + ((v & 2) ? "on" : "off");
}

}  // namespace

bool MotionFrame::headersOk() const {
    for (size_t k = 0; k < 3; ++k)
        if (bytes[k] != kHeader[k] || bytes[kBlock + k] != kHeader[k]) return false;
    return true;
}

// The check byte is the XOR of the command and p1 to p8. For command 0x31 with p1 = 1 and the rest
// zero it is 0x30. Header and sequence are not covered by it.
bool MotionFrame::checkOk() const {
    uint8_t check = command();
    for (int k = 1; k <= 8; ++k) check ^= p(k);
    return bytes[12] == check;
}

// Command and parameters must be equal in both blocks, and so must the sequence. A check byte of
// 0x30 has to come back as 0xCF.
bool MotionFrame::complementOk() const {
    for (size_t k = 3; k < 12; ++k)
        if (bytes[k] != bytes[kBlock + k]) return false;
    return bytes[kBlock + 12] == static_cast<uint8_t>(bytes[12] ^ 0xFF) && bytes[kBlock + 13] == bytes[13];
}

std::string MotionFrame::status() const {
    // The first failed test names the status, so a frame with several faults reports the earliest
    // one.
    if (!headersOk()) return "bad header";
    if (!checkOk()) return "bad check byte";
    if (!complementOk()) return "copies disagree";
    return "check ok";
}

std::optional<MotionFrame> FrameAssembler::push(uint8_t byte) {
    // Header positions of the first block must hold 00 55 AA; anything else
    // there means the bytes so far were not the start of a frame.
    if (fill_ < 3 && byte != kHeader[fill_]) {
        // The held bytes are given up, but the new byte may itself begin a header. In 00 00 55 AA
        // the second 00 fails against 55, the first counts as stray and the second is kept as the
        // new start.
        stray_ += fill_;
        fill_ = 0;
        if (byte != kHeader[0]) {
            ++stray_;
            return std::nullopt;
        }
    }
    frame_.bytes[fill_++] = byte;
    if (fill_ < frame_.bytes.size()) return std::nullopt;
    // Ready for the next frame at once; the caller gets a copy, which later bytes do not change.
    fill_ = 0;
    return frame_;
}

std::optional<Burst> burstOf(const MotionFrame &frame) {
    if (frame.command() != 0x10) return std::nullopt;
    // X is in p1 and p2, Y in p3 and p4, each from -2047 to 2047.
    return Burst{signMagnitude16(be16(frame, 1)), signMagnitude16(be16(frame, 3))};
}

std::string describeCommand(const MotionFrame &f) {
    char text[96];
    const uint8_t c = f.command();
    switch (c) {
    case 0x00: return "null frame";
    case 0x01: return "LSP_ORG " + axisByte(f.p(1));
    case 0x02: return "HSP_ORG " + axisByte(f.p(1));
    case 0x03: return "HSD_ORG " + axisByte(f.p(1));
    case 0x04:
    case 0x05:
        // p1 holds the axis and direction, so the unsigned pulse count starts at p2 and ends at
        // p5.
        std::snprintf(text, sizeof text, "%s_PULSE_MOVE %s, %lu pulses", c == 0x04 ? "LSP" : "HSP",
                      axisByte(f.p(1)).c_str(), static_cast<unsigned long>(be32(f, 2)));
        return text;
    case 0x06: return "LSP_MOVE " + axisByte(f.p(1));
    case 0x07: return "HSP_MOVE " + axisByte(f.p(1));
    case 0x08: return "CSP_MOVE " + axisByte(f.p(1)) + ", speed " + std::to_string(be16(f, 2));
    case 0x09: return "SLOW_DOWN axis " + std::to_string(f.p(1) & 0x03);
    case 0x0A: return "SLOW_STOP axis " + std::to_string(f.p(1) & 0x03);
    case 0x10: {
        // Dereferenced without a test because burstOf returns a value for exactly this command.
        const Burst b = *burstOf(f);
        std::snprintf(text, sizeof text, "INTP_PULSE burst dx %+d dy %+d", b.dx, b.dy);
        return text;
    }
    case 0x11:
        // The two 32-bit distances fill all eight parameters, p1 to p4 for X and p5 to p8 for Y.
        std::snprintf(text, sizeof text, "INTP_LINE card-side line dx %+ld dy %+ld", signMagnitude32(be32(f, 1)),
                      signMagnitude32(be32(f, 5)));
        return text;
    case 0x20:
        std::snprintf(text, sizeof text, "SET_VAR setting %u, accel %u, low %u, high %u", f.p(1), f.p(2),
                      be16(f, 3), be16(f, 5));
        return text;
    case 0x21: return "SET_DEFDIR " + flags(f.p(1));
    case 0x22: return "SET_MODE " + flags(f.p(1));
    case 0x23: return "SET_SERVO_ON " + flags(f.p(1));
    case 0x25: return "SET_NC " + std::to_string(f.p(1));
    case 0x30: return "RESET_SYSTEM (card reset)";
    case 0x31: return f.p(1) == 1 ? "STOP_X" : f.p(1) == 2 ? "STOP_Y" : "stop axis " + std::to_string(f.p(1));
    case 0x32: return "STOP_ALL";
    default:
        std::snprintf(text, sizeof text, "command 0x%02x", c);
        return text;
    }
}

}  // namespace kivo::tool
