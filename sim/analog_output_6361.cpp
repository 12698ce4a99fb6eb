/*
 * Simulates a four-channel output module whose codes become volts and milliamperes through words
 * in its calibration memory. A register write stores a code, and the output is computed when asked
 * for, from that code and the channel's current words. Changing the calibration therefore moves an
 * output without a new code. The low code byte must be written before the high byte, which picks
 * the channel and completes the update. The table at the end describes the same registers and
 * fields to the rest of the simulator.
 */
#include "analog_output_6361.h"

#include <algorithm>

namespace kivo::sim {
namespace {

// Each base starts a run of one word per channel: 40 to 43, then 44 to 47, ending just below
// kCurrentLowWord at 48. A fifth channel would overwrite the next run.
constexpr uint32_t kModuleWord = 39, kZeroVoltWords = 40, kFourMaWords = 44;

// The value on the line through (lowCode, lowValue) and (highCode, highValue).
double onLine(uint16_t code, uint16_t lowCode, uint16_t highCode, double lowValue,
              double highValue) {
    if (highCode == lowCode) return 0.0;  // no span: an unprogrammed channel drives nothing
    return lowValue + (highValue - lowValue) * (static_cast<double>(code) - lowCode) /
                          (static_cast<double>(highCode) - lowCode);
}

}  // namespace

AnalogOutput6361::AnalogOutput6361() { writeFactoryCalibration(); }

// Erases first, so earlier programming does not survive in words that are not set here. The span
// words differ per channel, so using another channel's words gives a measurably wrong output.
void AnalogOutput6361::writeFactoryCalibration() {
    memory_.erase();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const uint16_t vLow = static_cast<uint16_t>(92 + 7 * ch);
        const uint16_t vHigh = static_cast<uint16_t>(16291 - 5 * ch);
        const uint16_t cLow = static_cast<uint16_t>(41 + 3 * ch);
        const uint16_t cHigh = static_cast<uint16_t>(16250 - 9 * ch);
        memory_.setWord(kVoltageLowWord + ch, vLow);
        memory_.setWord(kVoltageHighWord + ch, vHigh);
        memory_.setWord(kCurrentLowWord + ch, cLow);
        memory_.setWord(kCurrentHighWord + ch, cHigh);
        // Words the library reads and does not use: the 0 V and 4 mA codes.
        memory_.setWord(kZeroVoltWords + ch, static_cast<uint16_t>((vLow + vHigh + 1) / 2));
        // A fifth of the span above the low word, since 4 mA is a fifth of 20 mA; adding 2 rounds
        // to nearest. Channel 0: 41 + (16209 + 2) / 5 = 3283.
        memory_.setWord(kFourMaWords + ch, static_cast<uint16_t>(cLow + (cHigh - cLow + 2) / 5));
    }
    memory_.setWord(kModuleWord, 0x6361);
}

// Codes outside the span extrapolate, without clamping. With the factory words, code 0 on channel
// 0 gives about -10.11 V, not 0 V.
double AnalogOutput6361::volts(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0.0;
    const uint32_t ch = static_cast<uint32_t>(channel);
    return onLine(codes_[ch], memory_.word(kVoltageLowWord + ch),
                  memory_.word(kVoltageHighWord + ch), -10.0, 10.0);
}

double AnalogOutput6361::milliamperes(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0.0;
    const uint32_t ch = static_cast<uint32_t>(channel);
    const double ma = onLine(codes_[ch], memory_.word(kCurrentLowWord + ch),
                             memory_.word(kCurrentHighWord + ch), 0.0, 20.0);
    // Code 0 on channel 0 would otherwise give about -0.05 mA with the factory words. The top is
    // not limited: code 16383 gives about 20.16 mA.
    return std::max(ma, 0.0);  // a current source does not sink
}

uint16_t AnalogOutput6361::code(int channel) const {
    return channel >= 0 && channel < kChannels ? codes_[channel] : 0;
}

uint32_t AnalogOutput6361::updates(int channel) const {
    return channel >= 0 && channel < kChannels ? updates_[channel] : 0;
}

uint8_t AnalogOutput6361::read(uint32_t offset) {
    switch (offset) {
    case kRegIdentification: return kIdentification;
    case kRegMemoryData: return static_cast<uint8_t>(kMemoryOut.with(0, memory_.dataOut() ? 1 : 0));
    default: return 0;
    }
}

void AnalogOutput6361::write(uint32_t offset, uint8_t value) {
    switch (offset) {
    case kRegControl: memory_.controlWrite(value); return;
    case kRegCodeLow: low_ = value; return;
    case kRegCodeHigh: {
        // The two-bit channel field cannot exceed 3, so it needs no range check. After low byte
        // 0x34, writing 0x52 sets channel 1 to code 0x1234. The latch is kept, so another high
        // byte reuses it, and rewriting an equal code still counts as an update.
        const unsigned ch = kHighChannel.of(value);
        codes_[ch] = static_cast<uint16_t>((kHighCode.of(value) << 8) | low_);
        ++updates_[ch];
        return;
    }
    default: return;
    }
}

void AnalogOutput6361::restart() {
    low_ = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        codes_[ch] = 0;
        updates_[ch] = 0;
    }
    memory_.restart();
}

void AnalogOutput6361::saveNonVolatile(NonVolatile &out) const {
    memory_.save(out, name());
}

void AnalogOutput6361::loadNonVolatile(const NonVolatile &in) {
    memory_.load(in, name());
}

}  // namespace kivo::sim

// ---- As the bus sees it ----

namespace kivo::sim {
namespace {

using A = AnalogOutput6361;

std::string channelAndHighBits(uint8_t v) {
    return "channel " + std::to_string(A::kHighChannel.of(v)) + ", code bits 8-13 = " + hex8(A::kHighCode.of(v));
}

}  // namespace

uint64_t AnalogOutput6361::lineLevels() const { return memory_.lineLevels(); }

// Built once, on the first call. The decoder lambda calls entry() again, which works because it
// runs after the table is complete; calling it during construction would re-enter the
// initialisation.
const ModuleEntry &AnalogOutput6361::entry() {
    static const ModuleEntry e{
        "6361",
        "6361",
        "6441",
        "analog output module, four outputs",
        "analog output",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<AnalogOutput6361>(); },
        {
            {kRegIdentification, Access::Read, "identification", {}, identificationText},
            {kRegControl, Access::Write, "control", {{"calibration memory lines", CalibrationMemory::kControlLines}}},
            {kRegCodeLow, Access::Write, "code bits 0-7", {{"code bits 0-7", 0xFF}}},
            {kRegCodeHigh, Access::Write, "channel and code bits 8-13",
             {{"code bits 8-13", kHighCode.mask()}, {"channel", kHighChannel.mask()}}, channelAndHighBits},
            {kRegMemoryData, Access::Read, "calibration memory data", {{"calibration memory out", kMemoryOut.mask()}}},
        },
        {
            CalibrationMemory::kLines[0],
            CalibrationMemory::kLines[1],
            CalibrationMemory::kLines[2],
            CalibrationMemory::kLines[3],
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<CalibratedPorts>(entry().ports, kRegMemoryData)); },
        {
            {"voltage output", kChannels, "-10 to +10", "V", "14 bits (1.2 mV)"},
            {"current output", kChannels, "0 to 20", "mA", "14 bits (1.2 uA)"},
        },
    };
    return e;
}

}  // namespace kivo::sim
