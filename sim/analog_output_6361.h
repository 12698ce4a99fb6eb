// Analog output module 6361: four channels of 14-bit codes, each driving a
// voltage output and a current output, and a calibration memory.
//
// Modelled: the identification byte 26; the low code byte latched at +2 and
// the output updated by the write of +4 (code bits 8..13, channel in bits
// 6..7); the calibration memory on control bits 1..4 and bit 6 of +2. The
// memory is taken as the exact description of each channel: a code drives the
// volts of the line through (voltage low word, -10 V) and (voltage high word,
// +10 V), and the milliamperes of the line through (current low word, 0 mA)
// and (current high word, 20 mA); the current source cannot go below 0 mA. At
// construction the memory holds factory words that differ per channel.
// Not modelled: settling, load effects, a module whose memory disagrees with
// its hardware (programming other words re-calibrates the model), and any
// power-on level other than code 0.
#pragma once

#include <cstdint>

#include "bus.h"
#include "calibration_memory.h"
#include "module.h"
#include "register_fields.h"

namespace kivo::sim {

class AnalogOutput6361 final : public Module {
public:
    static constexpr uint8_t kIdentification = 26;
    static constexpr int kChannels = 4;

    // Word addresses of a channel's span codes (add the channel).
    static constexpr uint32_t kCurrentLowWord = 48;
    static constexpr uint32_t kCurrentHighWord = 52;
    static constexpr uint32_t kVoltageLowWord = 56;
    static constexpr uint32_t kVoltageHighWord = 60;

    // Registers: offsets from the slot base, read and write sides apart.
    static constexpr uint32_t kRegIdentification = 0;  // read
    static constexpr uint32_t kRegControl = 0;         // write: CalibrationMemory::kControlLines
    static constexpr uint32_t kRegCodeLow = 2;         // write: code bits 0-7, latched
    static constexpr uint32_t kRegMemoryData = 2;      // read
    static constexpr uint32_t kRegCodeHigh = 4;        // write: updates the channel's output
    static constexpr Field kHighCode{0, 6}, kHighChannel{6, 2};
    static constexpr Field kMemoryOut = CalibrationMemory::kDataOut;

    AnalogOutput6361();

    // What a channel drives now, and the code that makes it (0 for other channels).
    double volts(int channel) const;
    double milliamperes(int channel) const;
    uint16_t code(int channel) const;
    uint32_t updates(int channel) const;  // outputs written since power-on

    CalibrationMemory &calibration() { return memory_; }
    const CalibrationMemory &calibration() const { return memory_; }
    void writeFactoryCalibration();

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void restart() override;
    void saveNonVolatile(NonVolatile &out) const override;
    void loadNonVolatile(const NonVolatile &in) override;
    static constexpr const char *kName = "6361";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

private:
    uint8_t low_ = 0;
    uint16_t codes_[kChannels] = {};
    uint32_t updates_[kChannels] = {};
    CalibrationMemory memory_;
};

}  // namespace kivo::sim
