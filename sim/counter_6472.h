// The counter/frequency module 6472 in the slot, at the register level.
//
// Modelled: the identification byte 0x61 at +0, whose bit 0 is the EEPROM's
// data output; the XOR register (+0 write) in front of each channel, so that a
// change of the register or of an input that takes a channel's line from 1 to
// 0 is one counting edge; four 8254 chips behind the chip select port (+2) and
// their data ports (+32 A, +40 B, +48 C, +56 D, the last write-only): channels
// 0, 1 on A 0, A 1; 2, 3 on B 0, B 1; 4, 5 on C 0, C 1; 6, 7 on A 2, B 2; the
// filter timers on D 0 to D 2, clocked at 2 MHz; the pair (+8) and option
// (+10, +12) registers, kept as written; the input view port (+14) with its
// selectors 0, 4, 8 and 12; a 93C46 on bits 0 to 2 of the chip select port.
// Each channel can be driven by a pulse source in virtual time (a frequency, or
// a number of pulses at once); pulses are short against every sampling, so the
// input view shows the static input levels.
// Not modelled: what the pair and option bits do to the counting, and the
// filtering itself (a steady level passes every filter, so the filtered view
// equals the unfiltered one). Reads of write-only ports give 0xFF.
#pragma once

#include <cstdint>

#include "bus.h"
#include "chip_8254.h"
#include "eeprom_93c46.h"
#include "module.h"

namespace kivo::sim {

class Counter6472 final : public Module {
public:
    static constexpr uint8_t kIdentification = 0x61;
    static constexpr int kChannels = 8;
    static constexpr int kChips = 4;
    static constexpr uint64_t kFilterClockHz = 2000000;
    static constexpr const char *kEepromBlock = "6472.eeprom";

    Counter6472();

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void advanceTo(uint64_t nowUs) override;
    uint8_t readAt(uint64_t nowUs, uint32_t offset) override;
    void writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) override;
    void restart() override;
    void saveNonVolatile(NonVolatile &out) const override;
    void loadNonVolatile(const NonVolatile &in) override;
    static constexpr const char *kName = "6472";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

    // Pulse sources. A frequency of 0 stops the channel's source.
    bool setFrequency(int channel, double hz);
    double frequency(int channel) const {
        return channel >= 0 && channel < kChannels ? sources_[channel].hz : 0.0;
    }
    bool addPulses(int channel, uint32_t pulses);
    // Static levels of the eight inputs, bit n channel n, before the XOR register.
    void setInputs(uint8_t levels);
    uint8_t inputs() const { return inputs_; }

    // The write-only registers as the hardware holds them.
    uint8_t xorRegister() const { return xor_; }
    uint8_t pairRegister() const { return pair_; }
    uint8_t optionLow() const { return optionLow_; }
    uint8_t optionHigh() const { return optionHigh_; }
    // A channel's counting element, and the counting edges it has seen.
    uint16_t channelCounter(int channel);
    uint64_t channelEdges(int channel) {
        settle();
        return edges_[channel];
    }
    const Chip8254 &chip(int index) {
        settle();
        clockFilters(nowUs_);
        return chips_[index];
    }

    Eeprom93C46 &eeprom() { return eeprom_; }
    const Eeprom93C46 &eeprom() const { return eeprom_; }

private:
    struct Source {
        double hz = 0.0;
        uint64_t startUs = 0;
        uint64_t delivered = 0;  // pulses of this frequency already counted
        // A whole frequency (else 0), counted in integers while the product
        // of time and frequency stays below 2^53 (up to exactUs after the
        // start): there the floating-point count is exact, and the same.
        uint64_t wholeHz = 0;
        uint64_t exactUs = 0;
    };

    // The lines behind the XOR register: bit n is channel n.
    uint8_t channelLines() const { return static_cast<uint8_t>(inputs_ ^ xor_); }
    void linesChanged(uint8_t before);
    void countEdges(int channel, uint64_t edges);
    void clockFilters(uint64_t nowUs);
    // Applies the pulses due up to the present time. The clock only notes
    // the time; whatever can see or change the counters settles first (a chip
    // access, the XOR register, the accessors, a change of inputs or
    // sources), so that a fast source costs no more than a slow one between
    // them. The filter timers, which no read reaches, run up to the present
    // only where they can be changed or seen: a write to their chip, the
    // chip accessor, a restart.
    void settle();

    Chip8254 chips_[kChips];
    Eeprom93C46 eeprom_;
    Source sources_[kChannels];
    uint64_t edges_[kChannels] = {};
    uint64_t nowUs_ = 0;
    uint64_t filterClockUs_ = 0;  // time up to which the filter timers have run
    uint8_t inputs_ = 0;
    uint8_t xor_ = 0;
    uint8_t select_ = 0xFF;
    uint8_t pair_ = 0;
    uint8_t optionLow_ = 0;
    uint8_t optionHigh_ = 0;
    uint8_t viewSelector_ = 0;
    uint8_t sourceChannels_ = 0;  // bit n: channel n has a pulse source
};

}  // namespace kivo::sim
