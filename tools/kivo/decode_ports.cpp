/*
 * Turns the raw port accesses of a module into readable lines. A table of named ports explains
 * single accesses, and decoders built on it recognise sequences, such as a calibration memory
 * transfer, an encoder counter read or an analog conversion, and show each as one line dated at
 * its first access. An access that does not fit ends the sequence: what was collected is printed
 * first, then the access itself. A sequence can still be open when the traffic stops, so flush has
 * to be called at the end. The factory functions at the bottom tie each module to its table and
 * decoder.
 */
#include "decode_ports.h"

#include <cctype>

namespace kivo::tool {

namespace {

// Control port lines of the calibration memory.
constexpr uint8_t kCalSelect = 0x02;
constexpr uint8_t kCalClock = 0x04;
constexpr uint8_t kCalData = 0x08;
constexpr uint8_t kCalFrame = 0x10;   // high in every write of a transfer
constexpr uint8_t kCalUnused = 0xE1;  // always low during a transfer
constexpr uint8_t kCalMemoryOut = 0x40;
constexpr size_t kCalPreambleBits = 4;  // 0, start 1, read opcode 1 0
constexpr size_t kCalAddressBits = 6;
constexpr size_t kCalDataBits = 16;

std::string identification(uint8_t v) { return "identification byte " + std::to_string(v); }

// Bits 0-2 are the channel and bits 3-4 the gain code: 0x0D is channel 5, gain 1.
std::string selection(uint8_t v) {
    return "channel " + std::to_string(v & 0x07) + ", hardware gain " + std::to_string((v >> 3) & 0x03);
}

std::string adControl(uint8_t v) {
    std::string text = (v & 0x80) ? "start conversion" : "conversion line low";
    if (v & 0x40) text += ", mode flag";
    return text;
}

std::string adStatus(uint8_t v) { return (v & 0x80) ? "result ready" : "not ready"; }

// The channel shares the byte with the upper code bits: 0x95 is channel 2 with 0x15 as code bits
// 8-13.
std::string daHigh(uint8_t v) {
    return "channel " + std::to_string(v >> 6) + ", code bits 8-13 = " + hex8(v & 0x3F);
}

std::string encoderControl(uint8_t v) {
    static const char *const kSelect[] = {"low byte", "high byte", "select 2", "between reads"};
    std::string text = kSelect[v & 0x03];
    text += (v & 0x04) ? ", counting" : ", held clear";
    // The mode bits are shown in place, not shifted down, so they can be compared with the byte
    // written.
    text += ", mode " + hex8(v & 0xF8);
    return text;
}

std::string indexBits(uint8_t v) { return "index bits " + std::to_string(v & 0x07); }

// A 0 bit means active, so 0xFE reads as 0x01, input 0 active. The cast drops the high bits that ~
// produces after promotion to int.
std::string activeLow(uint8_t v) { return "active inputs " + hex8(static_cast<uint8_t>(~v)); }

}  // namespace

// Looks for an entry with both the offset and the direction of the access, since one offset can be
// a different register for reads and writes. The first match wins; without one the line shows only
// the offset and value.
void NamedPorts::port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) {
    std::string text = std::string(write ? "write +" : "read  +") + std::to_string(offset);
    for (const PortName &n : names_) {
        if (n.offset != offset || n.write != write) continue;
        text += std::string(" ") + n.name;
        text += write ? " <- " : " -> ";
        text += hex8(value);
        if (n.describe != nullptr) text += " (" + n.describe(value) + ")";
        emit(timeUs, std::move(text));
        return;
    }
    text += write ? " <- " : " -> ";
    text += hex8(value);
    emit(timeUs, std::move(text));
}

void CalibratedModule::port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) {
    // Tells memory traffic from ordinary control writes on the same port. The conversion pulse
    // does not match: 0x80 has a bit that must be low, and 0x00 lacks the frame bit.
    const bool frameWrite = write && offset == 0 && (value & kCalUnused) == 0 && (value & kCalFrame) != 0;
    if (frameWrite && (value & kCalSelect) != 0) {
        if (!active_) {
            active_ = true;
            // The clock is taken as low at the start, so a first write that already has it high
            // counts as an edge.
            clock_ = false;
            startUs_ = timeUs;
            sent_.clear();
            received_.clear();
        }
        const bool clock = (value & kCalClock) != 0;
        if (clock && !clock_) sent_.push_back((value & kCalData) ? 1 : 0);
        clock_ = clock;
        return;
    }
    if (active_ && frameWrite) {  // select low: the closing write
        close(emit, true);
        return;
    }
    // During a transfer each read of the data port is one bit from the memory, whatever the clock
    // is doing; outside it the same port has its ordinary meaning.
    if (active_ && !write && offset == dataPort_) {
        received_.push_back((value & kCalMemoryOut) ? 1 : 0);
        return;
    }
    // Any other access breaks the transfer off. It is reported as incomplete before the access is
    // shown in the usual way.
    if (active_) close(emit, false);
    NamedPorts::port(timeUs, write, offset, value, emit);
}

void CalibratedModule::flush(const Emit &emit) {
    if (active_) close(emit, false);
}

void CalibratedModule::close(const Emit &emit, bool complete) {
    active_ = false;
    // The size test comes first because the preamble and address bits are indexed below. Ten edges
    // are the minimum; more are accepted, while the data must be exactly 16 bits.
    const bool preambleOk = sent_.size() >= kCalPreambleBits + kCalAddressBits && sent_[0] == 0 &&
                            sent_[1] == 1 && sent_[2] == 1 && sent_[3] == 0;
    if (!complete || !preambleOk || received_.size() != kCalDataBits) {
        emit(startUs_, "calibration memory: incomplete transfer (" + std::to_string(sent_.size()) +
                           " clock edges, " + std::to_string(received_.size()) + " data bits)");
        return;
    }
    unsigned address = 0;
    // Sent bits 1, 0, 1, 0, 0, 0 give address 5. The data word below is put together in the same
    // order.
    for (size_t k = 0; k < kCalAddressBits; ++k)
        address |= static_cast<unsigned>(sent_[kCalPreambleBits + k]) << k;  // least significant first
    unsigned word = 0;
    for (size_t k = 0; k < kCalDataBits; ++k) word |= static_cast<unsigned>(received_[k]) << k;
    emit(startUs_, "calibration memory: word " + std::to_string(address) + " -> " + hex16(word) + " (" +
                       std::to_string(word) + ")");
}

// Shows held accesses one by one with their original times. The list is emptied before anything is
// emitted, and the qualified call bypasses the decoder's own port, which could otherwise hold the
// same accesses again.
void HeldAccesses::replay(NamedPorts &decoder, const Emit &emit) {
    std::vector<Access> held;
    held.swap(held_);
    for (const Access &a : held) decoder.NamedPorts::port(a.timeUs, a.write, a.offset, a.value, emit);
}

namespace {

// A counter read of the encoder: byte select low, read, select high, read,
// select back to idle, on one axis. Shown as the 16-bit value it gave.
class EncoderDecoder : public NamedPorts {
public:
    using NamedPorts::NamedPorts;

    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        const bool control = write && (offset == 0 || offset == 2 || offset == 4);
        // Control writes start at +0 but counter reads at +2, so the two directions need different
        // formulas: a write to +2 and a read of +4 both belong to axis 2.
        const int axis = control ? static_cast<int>(offset / 2 + 1) : static_cast<int>(offset / 2);
        const int select = value & 0x03;
        if (control && select == 0 && stage_ < 0) {
            stage_ = 0;
            axis_ = axis;
            held_.hold(t, write, offset, value);
            return;
        }
        // Each expected access moves the stage on by one: low byte read, high byte selected, high
        // byte read, idle selected. An access out of turn or on another axis falls through to the
        // flush below.
        if (stage_ >= 0 && axis == axis_) {
            if (!write && offset == static_cast<uint32_t>(2 * axis_) && (stage_ == 0 || stage_ == 2)) {
                (stage_ == 0 ? low_ : high_) = value;
                ++stage_;
                held_.hold(t, write, offset, value);
                return;
            }
            if (control && stage_ == 1 && select == 1) {
                stage_ = 2;
                held_.hold(t, write, offset, value);
                return;
            }
            if (control && stage_ == 3 && select == 3) {
                const unsigned word = static_cast<unsigned>(high_) << 8 | low_;
                emit(held_.startUs(), "axis " + std::to_string(axis_) + " counter -> " + hex16(word) + " (" +
                                          std::to_string(word) + ")");
                // The single line replaces the four held accesses, so they are discarded and not
                // replayed.
                held_.clear();
                stage_ = -1;
                return;
            }
        }
        // The held accesses go out before the current one, which keeps the lines in time order.
        flush(emit);
        NamedPorts::port(t, write, offset, value, emit);
    }

    void flush(const Emit &emit) override {
        stage_ = -1;
        held_.replay(*this, emit);
    }

private:
    HeldAccesses held_;
    int stage_ = -1;  // -1: no read; 0 low due; 1 select high due; 2 high due; 3 idle select due
    int axis_ = 0;
    uint8_t low_ = 0, high_ = 0;
};

// A conversion of the 6253A: the start pulse (0x80, 0x00 on +0), status reads
// of +6 until bit 7, then the result bytes +2 and +4. Shown as one line.
class AnalogInputDecoder : public CalibratedModule {
public:
    using CalibratedModule::CalibratedModule;

    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        // A new start pulse first releases an unfinished conversion, then resets the flags and the
        // poll count for its own.
        if (write && offset == 0 && value == 0x80) {
            endConversion(emit);
            converting_ = true;
            polls_ = 0;
            ready_ = false;
            haveLow_ = false;
            held_.hold(t, write, offset, value);
            return;
        }
        if (converting_) {
            // The falling half of the start pulse belongs to the conversion only before the first
            // status read.
            if (write && offset == 0 && value == 0x00 && polls_ == 0) {
                held_.hold(t, write, offset, value);
                return;
            }
            if (!write && offset == 6 && !ready_) {
                ++polls_;
                ready_ = (value & 0x80) != 0;
                held_.hold(t, write, offset, value);
                return;
            }
            // The low byte is accepted only after a ready status, and the high byte only after the
            // low one, so haveLow_ implies ready_.
            if (!write && offset == 2 && ready_ && !haveLow_) {
                low_ = value;
                haveLow_ = true;
                held_.hold(t, write, offset, value);
                return;
            }
            if (!write && offset == 4 && haveLow_) {
                // The result is a signed 16-bit number: high 0xFF and low 0xFE give 0xFFFE, raw
                // -2.
                const auto raw = static_cast<int16_t>(static_cast<uint16_t>(value << 8 | low_));
                emit(held_.startUs(), "conversion: ready at status read " + std::to_string(polls_) + ", raw " +
                                          hex16(static_cast<uint16_t>(raw)) + " (" + std::to_string(raw) + ")");
                held_.clear();
                converting_ = false;
                return;
            }
            // Reached when something else follows unsuccessful polls. One summary line replaces
            // the held reads, so endConversion below finds nothing to replay.
            if (!ready_ && polls_ > 0) {
                emit(held_.startUs(), "conversion: not ready after " + std::to_string(polls_) + " status reads");
                held_.clear();
                converting_ = false;
            }
        }
        endConversion(emit);
        CalibratedModule::port(t, write, offset, value, emit);
    }

    void flush(const Emit &emit) override {
        endConversion(emit);
        CalibratedModule::flush(emit);
    }

private:
    // Accesses held for a conversion that did not complete are shown one by one.
    void endConversion(const Emit &emit) {
        converting_ = false;
        held_.replay(*this, emit);
    }

    HeldAccesses held_;
    bool converting_ = false, ready_ = false, haveLow_ = false;
    int polls_ = 0;
    uint8_t low_ = 0;
};

}  // namespace

std::unique_ptr<ModuleDecoder> digitalDecoder() {
    return std::make_unique<NamedPorts>(std::vector<PortName>{
        {0, false, "identification", identification},
        {0, true, "outputs 0-7", nullptr},
        {2, true, "outputs 8-15", nullptr},
        {4, true, "outputs 16-23", nullptr},
        {6, true, "outputs 24-31", nullptr},
        {2, false, "inputs 0-7", activeLow},
        {4, false, "inputs 8-15", activeLow},
        {6, false, "inputs 16-23", activeLow},
        {8, false, "inputs 24-31", activeLow},
    });
}

// Builds the table and passes 6 as the data port: during a calibration transfer, reads of +6 are
// memory bits instead of the status.
std::unique_ptr<ModuleDecoder> analogInputDecoder() {
    return std::make_unique<AnalogInputDecoder>(
        std::vector<PortName>{
            {0, false, "identification", identification},
            {0, true, "control", adControl},
            {2, true, "selection", selection},
            {2, false, "result low", nullptr},
            {4, false, "result high", nullptr},
            {4, true, "LEDs 0-7", nullptr},
            {6, true, "LEDs 8-15", nullptr},
            {6, false, "status", adStatus},
        },
        6);
}

// Here the calibration memory is read back at +2, an offset that the table names only for writes.
std::unique_ptr<ModuleDecoder> analogOutputDecoder() {
    return std::make_unique<CalibratedModule>(
        std::vector<PortName>{
            {0, false, "identification", identification},
            {0, true, "control", nullptr},
            {2, true, "code bits 0-7", nullptr},
            {4, true, "channel and code bits 8-13", daHigh},
        },
        2);
}

std::unique_ptr<ModuleDecoder> encoderDecoder() {
    return std::make_unique<EncoderDecoder>(std::vector<PortName>{
        {0, false, "identification", identification},
        {0, true, "axis 1 control", encoderControl},
        {2, true, "axis 2 control", encoderControl},
        {4, true, "axis 3 control", encoderControl},
        {2, false, "axis 1 counter byte", nullptr},
        {4, false, "axis 2 counter byte", nullptr},
        {6, false, "axis 3 counter byte", nullptr},
        {8, false, "index", indexBits},
    });
}

// Names are compared in lower case, so "6253A" matches too. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
std::unique_ptr<ModuleDecoder> decoderFor(const std::string &module) {
    std::string m;
    for (char c : module) m.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (m == "digital") return digitalDecoder();
    if (m == "6253a") return analogInputDecoder();
    if (m == "6361") return analogOutputDecoder();
    if (m == "6472") return counterDecoder();
    if (m == "6535") return encoderDecoder();
    if (m == "6546") return motionDecoder();
    // An unknown name still gets a decoder: the identification read is named and the other ports
    // appear by offset.
    return std::make_unique<NamedPorts>(std::vector<PortName>{{0, false, "identification", identification}});
}

}  // namespace kivo::tool
