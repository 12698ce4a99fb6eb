/*
 * Names motion card command frames in text, checks their two copies and cuts frames out of a byte
 * stream. One static table ties a command code to its name, its motion flag and the function that
 * words its parameters, and describeCommand looks the code up there and calls that function.
 * FrameAssembler builds frames from single bytes, while framesIn searches a recorded run and also
 * keeps a block whose copy is absent. Neither checks the contents, so a caller asks Frame::ok() or
 * status() before relying on a frame.
 */
#include "motion_commands.h"

#include <cstdarg>
#include <cstdio>

namespace kivo::sim::motion {

namespace {

// 16-bit and 32-bit sign and magnitude as a decoder shows them: the bits
// between magnitude and sign (which the card refuses) are left out.
long shownValue(uint32_t raw, uint32_t magnitudeMask, uint32_t signBit) {
    // With the burst masks, raw 0x812C has magnitude 0x12C = 300 and the sign bit set, giving
    // -300.
    const long magnitude = static_cast<long>(raw & magnitudeMask);
    return (raw & signBit) ? -magnitude : magnitude;
}

// The two-bit mask keeps the index within the four names: 0x11 reads as "X negative", and 0 or 3
// in the axis field still gets a text.
std::string axisByte(uint8_t v) {
    static const char *const kAxis[] = {"axis 0", "X", "Y", "axis 3"};
    return std::string(kAxis[v & kAxisField]) + ((v & kNegative) ? " negative" : " positive");
}

std::string flags(uint8_t v) {
    return std::string("X ") + ((v & kAxisX) ? "on" : "off") + ", Y " + ((v & kAxisY) ? "on" : "off");
}

// The separate declaration carries the format attribute, which lets the compiler check the
// arguments of a call against its format string.
std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *format, ...) {
    // vsnprintf cuts a text longer than 95 characters and still terminates it.
    char text[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string named(const CommandInfo &c, const Frame &) { return c.name; }
std::string onAxis(const CommandInfo &c, const Frame &f) { return std::string(c.name) + " " + axisByte(f.p(1)); }
std::string axisNumber(const CommandInfo &c, const Frame &f) {
    return std::string(c.name) + " axis " + std::to_string(f.p(1) & kAxisField);
}
std::string withFlags(const CommandInfo &c, const Frame &f) { return std::string(c.name) + " " + flags(f.p(1)); }

// The pulse count is the big-endian word p2 to p5: 00 00 03 E8 gives 1000.
std::string pulseMove(const CommandInfo &c, const Frame &f) {
    return printed("%s %s, %lu pulses", c.name, axisByte(f.p(1)).c_str(),
                   static_cast<unsigned long>(be32(f.params() + 1)));
}

std::string constantSpeed(const CommandInfo &c, const Frame &f) {
    return onAxis(c, f) + ", speed " + std::to_string(be16(f.params() + 1));
}

std::string burst(const CommandInfo &c, const Frame &f) {
    // Dereferenced without a test because the table pairs this function with Code::Burst alone,
    // the one command for which burstOf returns a value.
    const BurstCounts b = *burstOf(f);
    return printed("%s burst dx %+d dy %+d", c.name, b.dx, b.dy);
}

// p1 to p4 hold dx and p5 to p8 hold dy.
std::string sideLine(const CommandInfo &c, const Frame &f) {
    return printed("%s card-side line dx %+ld dy %+ld", c.name, shownValue(be32(f.params()), kLineMagnitude, kLineSign),
                   shownValue(be32(f.params() + 4), kLineMagnitude, kLineSign));
}

std::string variables(const CommandInfo &c, const Frame &f) {
    return printed("%s setting %u, accel %u, low %u, high %u", c.name, f.p(1), f.p(2), be16(f.params() + 2),
                   be16(f.params() + 4));
}

std::string number(const CommandInfo &c, const Frame &f) { return std::string(c.name) + " " + std::to_string(f.p(1)); }

// Compares the whole of p1 instead of masking the axis field, so 0x03 is shown as "stop axis 3".
std::string stopAxes(const CommandInfo &, const Frame &f) {
    return f.p(1) == kAxisX ? "STOP_X" : f.p(1) == kAxisY ? "STOP_Y" : "stop axis " + std::to_string(f.p(1));
}

std::string nullFrame(const CommandInfo &, const Frame &) { return "null frame"; }
std::string reset(const CommandInfo &c, const Frame &) { return std::string(c.name) + " (card reset)"; }

}  // namespace

// The strict counterpart of shownValue: with the burst masks 0x812C gives -300, but 0x0800 is
// refused because bit 11 belongs to neither mask. On refusal value is left as it was.
bool signMagnitude(uint32_t raw, uint32_t magnitudeMask, uint32_t signBit, int64_t &value) {
    if ((raw & ~(magnitudeMask | signBit)) != 0) return false;
    const int64_t m = raw & magnitudeMask;
    value = (raw & signBit) != 0 ? -m : m;
    return true;
}

// Expects the start of a block, header included. For command 05 with parameters 01 00 00 03 E8 00
// 00 00 the XOR is 0xEF, so the second copy must carry 0x10.
uint8_t checkOf(const uint8_t *block) {
    uint8_t check = block[kCommandAt];
    for (size_t k = 0; k < kParamBytes; ++k) check ^= block[kParamsAt + k];
    return check;
}

const std::vector<CommandInfo> &commands() {
    // Built at the first call and constant afterwards, so the pointers findCommand hands out stay
    // valid. A code without a row here is described by its number.
    static const std::vector<CommandInfo> table = {
        {Code::Null, "NULL", false, nullFrame},
        {Code::LowSpeedOrigin, "LSP_ORG", true, onAxis},
        {Code::HighSpeedOrigin, "HSP_ORG", true, onAxis},
        {Code::HsdOrigin, "HSD_ORG", true, onAxis},
        {Code::LowSpeedPulse, "LSP_PULSE_MOVE", true, pulseMove},
        {Code::HighSpeedPulse, "HSP_PULSE_MOVE", true, pulseMove},
        {Code::LowSpeedMove, "LSP_MOVE", true, onAxis},
        {Code::HighSpeedMove, "HSP_MOVE", true, onAxis},
        {Code::ConstantSpeedMove, "CSP_MOVE", true, constantSpeed},
        {Code::SlowDown, "SLOW_DOWN", false, axisNumber},
        {Code::SlowStop, "SLOW_STOP", false, axisNumber},
        {Code::Burst, "INTP_PULSE", true, burst},
        {Code::SideLine, "INTP_LINE", true, sideLine},
        {Code::SetVariables, "SET_VAR", false, variables},
        {Code::SetDefaultDirection, "SET_DEFDIR", false, withFlags},
        {Code::SetMode, "SET_MODE", false, withFlags},
        {Code::SetServoOn, "SET_SERVO_ON", false, withFlags},
        {Code::SetNc, "SET_NC", false, number},
        {Code::Reset, "RESET_SYSTEM", false, reset},
        {Code::StopAxes, "STOP_AXES", false, stopAxes},
        {Code::StopAll, "STOP_ALL", false, named},
    };
    return table;
}

const CommandInfo *findCommand(uint8_t code) {
    for (const CommandInfo &c : commands())
        if (c.code == code) return &c;
    return nullptr;
}

std::string describeCommand(const Frame &frame) {
    const CommandInfo *c = findCommand(frame.command());
    if (c == nullptr) return printed("command 0x%02x", frame.command());
    return c->describe(*c, frame);
}

// Reads dx from p1 and p2, dy from p3 and p4. Bits between magnitude and sign are dropped, so
// 0x0805 counts as 5; signMagnitude is the one that refuses such a word.
std::optional<BurstCounts> burstOf(const Frame &frame) {
    if (frame.command() != Code::Burst) return std::nullopt;
    return BurstCounts{static_cast<int>(shownValue(be16(frame.params()), kBurstMagnitude, kBurstSign)),
                       static_cast<int>(shownValue(be16(frame.params() + 2), kBurstMagnitude, kBurstSign))};
}

bool Frame::headersOk() const {
    for (size_t k = 0; k < kHeaderBytes; ++k)
        if (bytes[k] != kHeader[k] || bytes[kBlockBytes + k] != kHeader[k]) return false;
    return true;
}

bool Frame::checkOk() const { return bytes[kCheckAt] == checkOf(bytes.data()); }

// Compares command and parameters byte by byte, then the check byte against its complement, then
// the sequence number. The headers are left to headersOk.
bool Frame::complementOk() const {
    for (size_t k = kCommandAt; k < kCheckAt; ++k)
        if (bytes[k] != bytes[kBlockBytes + k]) return false;
    return bytes[kBlockBytes + kCheckAt] == static_cast<uint8_t>(bytes[kCheckAt] ^ kComplement) &&
           bytes[kBlockBytes + kSequenceAt] == bytes[kSequenceAt];
}

// Reports the first failure in this order, so a frame with several faults shows one of them.
std::string Frame::status() const {
    if (!headersOk()) return "bad header";
    if (!checkOk()) return "bad check byte";
    if (!complementOk()) return "copies disagree";
    return "check ok";
}

std::optional<Frame> FrameAssembler::push(uint8_t byte) {
    // Header positions of the first block must hold 00 55 AA; anything else
    // there means the bytes so far were not the start of a frame.
    if (fill_ < kHeaderBytes && byte != kHeader[fill_]) {
        // The bytes held so far become stray, but the current one may itself open a frame. In 00
        // 00 55 AA the second 00 fails as 55, the first is counted as stray and the second is kept
        // as the new start.
        stray_ += fill_;
        fill_ = 0;
        if (byte != kHeader[0]) {
            ++stray_;
            return std::nullopt;
        }
    }
    frame_.bytes[fill_++] = byte;
    if (fill_ < frame_.bytes.size()) return std::nullopt;
    // Emptying the count makes the next byte start a new frame. The second block's header has not
    // been compared here; headersOk does that.
    fill_ = 0;
    return frame_;
}

std::vector<FoundFrame> framesIn(const std::vector<uint8_t> &b) {
    // The length test comes first, so the header bytes are read only where a whole block fits, and
    // an index past the end gives false.
    const auto blockAt = [&b](size_t i) {
        return i + kBlockBytes <= b.size() && b[i] == kHeader[0] && b[i + 1] == kHeader[1] && b[i + 2] == kHeader[2];
    };
    std::vector<FoundFrame> frames;
    size_t i = 0;
    while (i < b.size()) {
        if (!blockAt(i)) {
            ++i;
            continue;
        }
        FoundFrame found{};
        const size_t j = i + kBlockBytes;
        found.secondBlock = blockAt(j);
        const size_t n = found.secondBlock ? kFrameBytes : kBlockBytes;
        for (size_t k = 0; k < n; ++k) found.frame.bytes[k] = b[i + k];
        frames.push_back(found);
        // Skips what was taken, 28 bytes or 14. After a lone block the search goes on right behind
        // it, where another frame may start.
        i += n;
    }
    return frames;
}

}  // namespace kivo::sim::motion
