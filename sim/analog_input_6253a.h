// Analog input module 6253A: eight inputs, a 16-bit converter behind a
// programmable-gain amplifier, a 16-bit LED display and a calibration memory.
//
// Modelled: the identification byte 25; the selection byte (channel in bits
// 0..2, hardware gain 0..3 in bits 3..4: +-10, +-5, +-2.5, +-1.25 V); a
// conversion started by the rising edge of control bit 7, sampling the
// selected input at that moment and ready (status bit 7) a set time later in
// virtual time, the ready bit cleared by the next start; the result ports with
// the last finished code (and, for the simulator's user, each channel's
// last finished code); raw codes with a gain and an offset error per
// hardware range, rounded and clipped to the converter's 16 bits; current
// inputs as the current through the channel's shunt (nominal 125 ohm, so that
// 20 mA is the full scale of the 2.5 V range, which the 20 mA range uses); the
// LED pattern; the level of the mode bit (control bit 6); the calibration
// memory on control bits 1..4 and status bit 6, written at construction with
// the words that correct this module's errors, as the factory does.
// Not modelled: noise, settling after a channel change, what the mode bit
// selects on the real module, conversions that overlap a start.
#pragma once

#include <cstdint>

#include "bus.h"
#include "calibration_memory.h"
#include "module.h"
#include "register_fields.h"

namespace kivo::sim {

class AnalogInput6253A final : public Module {
public:
    static constexpr uint8_t kIdentification = 25;
    static constexpr int kChannels = 8;
    static constexpr int kHardwareGains = 4;
    static constexpr uint32_t kDefaultConversionUs = 25;
    static constexpr double kNominalShuntOhms = 125.0;

    // Registers: offsets from the slot base, read and write sides apart.
    static constexpr uint32_t kRegIdentification = 0;  // read
    static constexpr uint32_t kRegControl = 0;         // write
    static constexpr uint32_t kRegSelection = 2;       // write
    static constexpr uint32_t kRegResultLow = 2;       // read
    static constexpr uint32_t kRegResultHigh = 4;      // read
    static constexpr uint32_t kRegLedLow = 4;          // write
    static constexpr uint32_t kRegLedHigh = 6;         // write
    static constexpr uint32_t kRegStatus = 6;          // read
    // Control: the mode flag and the conversion start (the calibration
    // memory's lines are CalibrationMemory::kControlLines).
    static constexpr Field kCtlMode = bit(6), kCtlStart = bit(7);
    static constexpr Field kSelChannel{0, 3}, kSelGain{3, 2};
    static constexpr Field kStatMemoryOut = CalibrationMemory::kDataOut, kStatReady = bit(7);
    // Lines after the calibration memory's.
    static constexpr unsigned kLineStart = CalibrationMemory::kLineCount, kLineReady = kLineStart + 1;

    // Error of one hardware range: raw = ideal code * gain + offset.
    struct RangeError {
        double gain;
        double offsetCodes;
    };

    AnalogInput6253A();

    // Inputs: volts on a channel, or a current (milliamperes) through its shunt.
    void setVolts(int channel, double volts);
    void setMilliamperes(int channel, double milliamperes);
    double inputVolts(int channel) const;

    void setConversionTimeUs(uint32_t us) { conversionUs_ = us; }
    // A converter that never finishes: the ready bit stays clear.
    void setNeverReady(bool never) { neverReady_ = never; }

    uint16_t ledPattern() const { return led_; }
    bool modeBit() const { return kCtlMode.in(control_); }
    int selectedChannel() const { return static_cast<int>(kSelChannel.of(selection_)); }
    int selectedHardwareGain() const { return static_cast<int>(kSelGain.of(selection_)); }
    uint32_t conversionsStarted() const { return started_; }
    // The raw code of the last conversion finished on a channel (0 before any, and outside 0..7).
    int16_t lastCode(int channel);

    // Raw code the converter gives for `volts` on a hardware range.
    int16_t rawCode(double volts, int hardwareGain) const;
    static const RangeError kRangeErrors[kHardwareGains];
    static const double kShuntOhms;  // this module's shunt, off nominal

    CalibrationMemory &calibration() { return memory_; }
    const CalibrationMemory &calibration() const { return memory_; }
    // Writes the words that correct this module's errors (as at the factory).
    void writeFactoryCalibration();

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void advanceTo(uint64_t nowUs) override;
    uint8_t readAt(uint64_t nowUs, uint32_t offset) override;
    void writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) override;
    void restart() override;
    void saveNonVolatile(NonVolatile &out) const override;
    void loadNonVolatile(const NonVolatile &in) override;
    static constexpr const char *kName = "6253A";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

private:
    void settle();

    double volts_[kChannels] = {};
    uint8_t control_ = 0;
    uint8_t selection_ = 0;
    uint16_t led_ = 0;
    uint32_t conversionUs_ = kDefaultConversionUs;
    bool neverReady_ = false;
    bool converting_ = false;
    bool ready_ = false;
    uint64_t readyAtUs_ = 0;
    int16_t pending_ = 0;  // code of the conversion in progress
    int16_t result_ = 0;   // code in the result ports
    int pendingChannel_ = 0;  // channel sampled by the conversion in progress
    int16_t lastCodes_[kChannels] = {};
    uint32_t started_ = 0;
    uint64_t nowUs_ = 0;
    CalibrationMemory memory_;
};

}  // namespace kivo::sim
