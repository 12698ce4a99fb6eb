/*
 * Simulates an eight-input analog module at register level and turns its port traffic into
 * readable text. A rising start bit on the control port samples the selected channel through the
 * gain and offset error of its range; settle() publishes that code once simulated time reaches the
 * deadline, so time has to be moved on through advanceTo, readAt or writeAt. The calibration
 * memory shares the control and status ports and holds the words that undo the range errors.
 * ConversionDecoder sees only port accesses, not the module's state, and entry() ties ports,
 * signal lines and decoder together.
 */
#include "analog_input_6253a.h"

#include <cmath>

namespace kivo::sim {
namespace {

constexpr double kCodesPerFullScale = 32768.0;
constexpr double kFullScaleVolts[AnalogInput6253A::kHardwareGains] = {10.0, 5.0, 2.5, 1.25};
constexpr int kCurrentRange = 2;  // the 20 mA range reads the shunt on the 2.5 V range


// Calibration words: gain word of range r at r, offset word at 5 + r (r = 0..4,
// 4 the 20 mA range).
constexpr uint32_t kOffsetWords = 5;

// Limits before rounding, so the narrowing casts cannot overflow. Halves round away from zero.
uint16_t clampWord(double v, double lo, double hi) {
    return static_cast<uint16_t>(static_cast<int32_t>(std::lround(std::fmin(std::fmax(v, lo), hi))));
}

}  // namespace

// Each range reads a little low (so that its clipped ends still reach full
// scale after calibration) with an offset of a few tens of codes.
const AnalogInput6253A::RangeError AnalogInput6253A::kRangeErrors[kHardwareGains] = {
    {0.99310, 23.4}, {0.99580, -17.8}, {0.99170, 41.2}, {0.98860, -8.6}};
const double AnalogInput6253A::kShuntOhms = 124.6;

AnalogInput6253A::AnalogInput6253A() { writeFactoryCalibration(); }

void AnalogInput6253A::writeFactoryCalibration() {
    memory_.erase();
    // The module's calibration scales a quarter of the raw code by word / 8192,
    // so the gain word is 32768 / gain error; the offset word cancels the
    // offset error and the two codes the truncating shifts lose on average.
    auto program = [&](uint32_t range, const RangeError &e) {
        // For range 0 this is 32768 / 0.9931 = 32995.67, stored as 32996.
        memory_.setWord(range, clampWord(kCodesPerFullScale / e.gain, 0, 65535));
        const int16_t offset =
            static_cast<int16_t>(std::lround(-e.offsetCodes / e.gain + 2.0));
        // Negative offsets are kept in two's complement: range 0 gives -23.4 / 0.9931 + 2 =
        // -21.56, rounded to -22 and stored as 65514.
        memory_.setWord(kOffsetWords + range, static_cast<uint16_t>(offset));
    };
    for (uint32_t r = 0; r < kHardwareGains; ++r) program(r, kRangeErrors[r]);
    const RangeError &shunted = kRangeErrors[kCurrentRange];
    // The 20 mA range has no amplifier of its own: it reuses the errors of the 2.5 V range. The
    // real shunt differs from the nominal one, and folding that ratio into the gain lets the
    // calibrated code come out as if the shunt were nominal.
    program(4, {shunted.gain * kShuntOhms / kNominalShuntOhms, shunted.offsetCodes});
}

// Takes effect at the next start; a conversion already running keeps the voltage it sampled.
// Channels out of range are ignored.
void AnalogInput6253A::setVolts(int channel, double volts) {
    if (channel >= 0 && channel < kChannels) volts_[channel] = volts;
}

void AnalogInput6253A::setMilliamperes(int channel, double milliamperes) {
    // 20 mA across 124.6 ohms gives 2.492 V, just inside the 2.5 V range.
    setVolts(channel, milliamperes / 1000.0 * kShuntOhms);
}

double AnalogInput6253A::inputVolts(int channel) const {
    return channel >= 0 && channel < kChannels ? volts_[channel] : 0.0;
}

// Applies the range's error to the ideal code. 5 V on range 0 is ideally 16384; times 0.9931 plus
// 23.4 makes 16294.35, so the raw code is 16294. The calibration words bring it back to about
// 16384.
int16_t AnalogInput6253A::rawCode(double volts, int hardwareGain) const {
    const unsigned gain = static_cast<unsigned>(hardwareGain) % kHardwareGains;
    const RangeError &e = kRangeErrors[gain];
    const double ideal = volts / kFullScaleVolts[gain] * kCodesPerFullScale;
    const double raw = std::nearbyint(ideal * e.gain + e.offsetCodes);
    // The negated comparison is what catches NaN, for which every ordered comparison is false;
    // casting NaN to an integer would be undefined.
    if (!(raw < 32767.0)) return raw != raw ? 0 : 32767;  // clipped (NaN reads 0)
    if (raw < -32768.0) return -32768;
    return static_cast<int16_t>(raw);
}

// Completes a conversion whose time has come. Until then result_ keeps the previous code, so an
// early read of the result ports returns the old value. With neverReady_ set the conversion stays
// open and the ready bit stays 0.
void AnalogInput6253A::settle() {
    if (converting_ && !neverReady_ && nowUs_ >= readyAtUs_) {
        converting_ = false;
        ready_ = true;
        result_ = pending_;
        lastCodes_[pendingChannel_] = pending_;
    }
}

int16_t AnalogInput6253A::lastCode(int channel) {
    settle();
    return channel >= 0 && channel < kChannels ? lastCodes_[channel] : 0;
}

void AnalogInput6253A::advanceTo(uint64_t nowUs) {
    nowUs_ = nowUs;
    settle();
}

uint8_t AnalogInput6253A::readAt(uint64_t nowUs, uint32_t offset) {
    nowUs_ = nowUs;
    return read(offset);  // which settles first
}

void AnalogInput6253A::writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) {
    // Time moves first, so a conversion due by now is published before a new start overwrites
    // pending_.
    advanceTo(nowUs);
    write(offset, value);
}

uint8_t AnalogInput6253A::read(uint32_t offset) {
    settle();
    const uint16_t result = static_cast<uint16_t>(result_);
    switch (offset) {
    case kRegIdentification: return kIdentification;
    case kRegResultLow: return static_cast<uint8_t>(result & 0xFF);
    case kRegResultHigh: return static_cast<uint8_t>(result >> 8);
    case kRegStatus:
        // Reading the status or the result does not clear the ready bit; only a new start or
        // restart() does.
        return static_cast<uint8_t>(kStatReady.with(0, ready_ ? 1 : 0) |
                                    kStatMemoryOut.with(0, memory_.dataOut() ? 1 : 0));
    default: return 0;
    }
}

void AnalogInput6253A::write(uint32_t offset, uint8_t value) {
    switch (offset) {
    case kRegControl: {
        // Compared with the previous control value, so rewriting the port with the start bit still
        // set, as when memory lines are toggled, starts nothing. The bit has to go low first.
        const bool start = !kCtlStart.in(control_) && kCtlStart.in(value);
        control_ = value;
        // The memory's lines sit on the same port, so it sees every control write, whether or not
        // that write starts a conversion.
        memory_.controlWrite(value);
        if (start) {
            // Sample and hold at the start; the code is there once converted.
            ++started_;
            pendingChannel_ = selectedChannel();
            pending_ = rawCode(volts_[pendingChannel_], selectedHardwareGain());
            converting_ = true;
            ready_ = false;
            // A start at 1000 us with a conversion time of 20 us is ready from 1020 us on. A
            // second start before then replaces the pending code and the deadline.
            readyAtUs_ = nowUs_ + conversionUs_;
            // With a conversion time of 0 the result is ready at once.
            settle();
        }
        return;
    }
    case kRegSelection: selection_ = value; return;
    case kRegLedLow: led_ = static_cast<uint16_t>((led_ & 0xFF00) | value); return;
    case kRegLedHigh: led_ = static_cast<uint16_t>((led_ & 0x00FF) | (value << 8)); return;
    default: return;
    }
}

// Clears the registers and the conversion state. The applied voltages, the simulated time, the
// conversion time and the count of starts are left as they are.
void AnalogInput6253A::restart() {
    control_ = 0;
    selection_ = 0;
    led_ = 0;
    converting_ = false;
    ready_ = false;
    pending_ = 0;
    result_ = 0;
    for (int16_t &code : lastCodes_) code = 0;
    memory_.restart();
}

void AnalogInput6253A::saveNonVolatile(NonVolatile &out) const {
    memory_.save(out, name());
}

void AnalogInput6253A::loadNonVolatile(const NonVolatile &in) {
    memory_.load(in, name());
}

}  // namespace kivo::sim

// ---- As the bus sees it ----

namespace kivo::sim {
namespace {

using A = AnalogInput6253A;

std::string selectionText(uint8_t v) {
    return "channel " + std::to_string(A::kSelChannel.of(v)) + ", hardware gain " + std::to_string(A::kSelGain.of(v));
}

std::string controlText(uint8_t v) {
    std::string text = A::kCtlStart.in(v) ? "start conversion" : "conversion line low";
    if (A::kCtlMode.in(v)) text += ", mode flag";
    return text;
}

std::string statusText(uint8_t v) { return A::kStatReady.in(v) ? "result ready" : "not ready"; }

// A conversion: the start pulse (the start bit alone, then 0, on the control
// port), status reads until ready, then the low and high result bytes. Shown
// as one line.
class ConversionDecoder : public CalibratedPorts {
public:
    using CalibratedPorts::CalibratedPorts;

    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        // Only the start bit alone counts as a pulse; a start combined with other control bits
        // goes to the base decoder. Whatever an earlier, unfinished conversion still held is
        // replayed first.
        if (write && offset == A::kRegControl && value == kStartPulse) {
            endConversion(emit);
            converting_ = true;
            polls_ = 0;
            ready_ = false;
            haveLow_ = false;
            held_.hold(t, write, offset, value);
            return;
        }
        // Each test below accepts the next step of the sequence and holds it. An access that fits
        // none falls through, ends the conversion and is then decoded normally.
        if (converting_) {
            if (write && offset == A::kRegControl && value == 0x00 && polls_ == 0) {
                held_.hold(t, write, offset, value);
                return;
            }
            if (!write && offset == A::kRegStatus && !ready_) {
                ++polls_;
                ready_ = A::kStatReady.in(value);
                held_.hold(t, write, offset, value);
                return;
            }
            if (!write && offset == A::kRegResultLow && ready_ && !haveLow_) {
                low_ = value;
                haveLow_ = true;
                held_.hold(t, write, offset, value);
                return;
            }
            if (!write && offset == A::kRegResultHigh && haveLow_) {
                // High byte 0x3F and low byte 0xA6 give 0x3FA6, raw 16294; 0xFF and 0xFE give -2
                // through the signed cast.
                const auto raw = static_cast<int16_t>(static_cast<uint16_t>(value << 8 | low_));
                emit(held_.startUs(), "conversion: ready at status read " + std::to_string(polls_) + ", raw " +
                                          hex16(static_cast<uint16_t>(raw)) + " (" + std::to_string(raw) + ")");
                held_.clear();
                converting_ = false;
                return;
            }
            // The caller gave up polling: the status reads collapse into one line, and clearing
            // the held accesses leaves endConversion nothing to replay. The access that broke the
            // sequence is still decoded below.
            if (!ready_ && polls_ > 0) {
                emit(held_.startUs(), "conversion: not ready after " + std::to_string(polls_) + " status reads");
                held_.clear();
                converting_ = false;
            }
        }
        endConversion(emit);
        CalibratedPorts::port(t, write, offset, value, emit);
    }

    // A conversion still open when the traffic ends is shown access by access, without a summary
    // line.
    void flush(const Emit &emit) override {
        endConversion(emit);
        CalibratedPorts::flush(emit);
    }

private:
    static constexpr unsigned kStartPulse = A::kCtlStart.mask();  // the start bit alone

    // Accesses held for a conversion that did not complete are shown one by one.
    void endConversion(const Emit &emit) {
        // Dropped before the replay, which is handed this decoder, so that no conversion is open
        // while the held accesses are shown.
        converting_ = false;
        held_.replay(*this, emit);
    }

    HeldAccesses held_;
    bool converting_ = false, ready_ = false, haveLow_ = false;
    int polls_ = 0;
    uint8_t low_ = 0;
};

}  // namespace

// Shows the ready state as last settled; being const, this cannot settle, so advance the time
// first to see a conversion that has just come due.
uint64_t AnalogInput6253A::lineLevels() const {
    return memory_.lineLevels() | (kCtlStart.in(control_) ? uint64_t{1} << kLineStart : 0) |
           (ready_ ? uint64_t{1} << kLineReady : 0);
}

// Built once, on the first call, and shared by all instances. The decoder factory calls entry()
// again, which works because it runs only after the table is complete. The order of the line list
// has to agree with the bit numbers used in lineLevels(). The stated resolution is 20 V / 65536 =
// 0.305 mV.
const ModuleEntry &AnalogInput6253A::entry() {
    static const ModuleEntry e{
        "6253a",
        "6253A",
        "6440",
        "analog input module, eight inputs",
        "analog input",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<AnalogInput6253A>(); },
        {
            {kRegIdentification, Access::Read, "identification", {}, identificationText},
            {kRegControl, Access::Write, "control",
             {{"start conversion (rising edge)", kCtlStart.mask()}, {"mode", kCtlMode.mask()},
              {"calibration memory lines", CalibrationMemory::kControlLines}},
             controlText},
            {kRegSelection, Access::Write, "selection",
             {{"channel", kSelChannel.mask()}, {"hardware gain", kSelGain.mask()}}, selectionText},
            {kRegResultLow, Access::Read, "result low", {{"code bits 0-7", 0xFF}}},
            {kRegResultHigh, Access::Read, "result high", {{"code bits 8-15", 0xFF}}},
            {kRegLedLow, Access::Write, "LEDs 0-7", {{"LED pattern", 0xFF}}},
            {kRegLedHigh, Access::Write, "LEDs 8-15", {{"LED pattern", 0xFF}}},
            {kRegStatus, Access::Read, "status",
             {{"result ready", kStatReady.mask()}, {"calibration memory out", kStatMemoryOut.mask()}}, statusText},
        },
        {
            CalibrationMemory::kLines[0],
            CalibrationMemory::kLines[1],
            CalibrationMemory::kLines[2],
            CalibrationMemory::kLines[3],
            // kLineStart, kLineReady:
            {"ad.start", "conversion start (control bit 7), the rising edge samples the input"},
            {"ad.ready", "conversion ready (status bit 7)"},
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<ConversionDecoder>(entry().ports, kRegStatus)); },
        {
            {"analog input", kChannels, "-10 to +10, -5 to +5, -2.5 to +2.5, -1.25 to +1.25 (gain codes 0 to 3)", "V",
             "16 bits (0.31 mV on -10 to +10 V)"},
            {"current input", kChannels, "0 to 20 (gain code 4, through a 125 ohm shunt)", "mA", "16 bits"},
        },
    };
    return e;
}

}  // namespace kivo::sim
