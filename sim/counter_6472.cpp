// The 6472 model; counter_6472.h says what it covers and what it leaves out.
#include "counter_6472.h"

#include <cmath>

namespace kivo::sim {

namespace {

constexpr uint32_t kIdOffset = 0;
constexpr uint32_t kSelectOffset = 2;
constexpr uint32_t kPairOffset = 8;
constexpr uint32_t kOptionLowOffset = 10;
constexpr uint32_t kOptionHighOffset = 12;
constexpr uint32_t kViewOffset = 14;
constexpr uint32_t kDataPorts[Counter6472::kChips] = {32, 40, 48, 56};
constexpr int kFilterChip = 3;
constexpr uint8_t kFloating = 0xFF;

// Chip and counter of each channel.
struct Place {
    int chip;
    int counter;
};
constexpr Place kChannelPlace[Counter6472::kChannels] = {
    {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 2}, {1, 2},
};

// Chip select byte: bits 7-6 the register, bit 5 low a read, bit 4 low a write.
int selectedRegister(uint8_t select) { return select >> 6; }
bool readStrobe(uint8_t select) { return (select & 0x20) == 0; }
bool writeStrobe(uint8_t select) { return (select & 0x10) == 0; }

// The EEPROM lines on bits 0 to 2 of the chip select port.
constexpr uint8_t kEepSelect = 0x01;
constexpr uint8_t kEepClock = 0x02;
constexpr uint8_t kEepData = 0x04;

int chipOfDataPort(uint32_t offset) {
    for (int chip = 0; chip < Counter6472::kChips; ++chip)
        if (kDataPorts[chip] == offset) return chip;
    return -1;
}

}  // namespace

Counter6472::Counter6472() { restart(); }

void Counter6472::restart() {
    settle();  // pulses before the restart went to the counters it clears
    for (Chip8254 &chip : chips_) chip.reset();
    eeprom_.powerOn();
    xor_ = 0;
    select_ = kFloating;
    pair_ = 0;
    optionLow_ = 0;
    optionHigh_ = 0;
    viewSelector_ = 0;
}

uint16_t Counter6472::channelCounter(int channel) {
    settle();
    const Place place = kChannelPlace[channel];
    return chips_[place.chip].count(place.counter);
}

uint8_t Counter6472::read(uint32_t offset) {
    if (offset == kIdOffset) {
        return static_cast<uint8_t>((kIdentification & ~1u) | (eeprom_.dataOut(nowUs_) ? 1u : 0u));
    }
    if (offset == kViewOffset) {
        // Bit 2 of the selector picks channels 4-7, bit 3 the filtered view;
        // a steady level looks the same in both.
        const int first = (viewSelector_ & 0x04) != 0 ? 4 : 0;
        return static_cast<uint8_t>((channelLines() >> first) & 0x0F);
    }
    const int chip = chipOfDataPort(offset);
    if (chip >= 0 && chip != kFilterChip && readStrobe(select_)) {
        settle();
        return chips_[chip].read(selectedRegister(select_));
    }
    return kFloating;
}

void Counter6472::write(uint32_t offset, uint8_t value) {
    switch (offset) {
    case kIdOffset: {
        settle();
        const uint8_t before = channelLines();
        xor_ = value;
        linesChanged(before);
        return;
    }
    case kSelectOffset:
        select_ = value;
        eeprom_.setLines((value & kEepSelect) != 0, (value & kEepClock) != 0,
                         (value & kEepData) != 0, nowUs_);
        return;
    case kPairOffset: pair_ = value; return;
    case kOptionLowOffset: optionLow_ = value; return;
    case kOptionHighOffset: optionHigh_ = value; return;
    case kViewOffset: viewSelector_ = value; return;
    default: break;
    }
    const int chip = chipOfDataPort(offset);
    if (chip >= 0 && writeStrobe(select_)) {
        settle();
        chips_[chip].write(selectedRegister(select_), value);
    }
}

void Counter6472::setInputs(uint8_t levels) {
    settle();
    const uint8_t before = channelLines();
    inputs_ = levels;
    linesChanged(before);
}

void Counter6472::linesChanged(uint8_t before) {
    const uint8_t after = channelLines();
    const uint8_t falling = static_cast<uint8_t>(before & ~after);
    for (int channel = 0; channel < kChannels; ++channel)
        if ((falling >> channel) & 1) countEdges(channel, 1);
}

void Counter6472::countEdges(int channel, uint64_t edges) {
    const Place place = kChannelPlace[channel];
    edges_[channel] += edges;
    chips_[place.chip].clock(place.counter, edges);
}

bool Counter6472::setFrequency(int channel, double hz) {
    if (channel < 0 || channel >= kChannels || !(hz >= 0.0) || !std::isfinite(hz)) return false;
    settle();  // the old source's pulses up to now
    sources_[channel] = Source{hz, nowUs_, 0};
    anySource_ = false;
    for (const Source &s : sources_) anySource_ = anySource_ || s.hz > 0.0;
    return true;
}

bool Counter6472::addPulses(int channel, uint32_t pulses) {
    if (channel < 0 || channel >= kChannels) return false;
    settle();
    countEdges(channel, pulses);
    return true;
}

void Counter6472::clockFilters(uint64_t nowUs) {
    // 2 MHz: two clock edges per microsecond.
    if (nowUs > filterClockUs_) {
        const uint64_t edges = (nowUs - filterClockUs_) * (kFilterClockHz / 1000000u);
        for (int counter = 0; counter < Chip8254::kCounters; ++counter)
            chips_[kFilterChip].clock(counter, edges);
    }
    filterClockUs_ = nowUs;
}

void Counter6472::advanceTo(uint64_t nowUs) {
    if (nowUs > nowUs_) nowUs_ = nowUs;
}

void Counter6472::settle() {
    clockFilters(nowUs_);
    if (!anySource_) return;
    for (int channel = 0; channel < kChannels; ++channel) {
        Source &s = sources_[channel];
        if (s.hz <= 0.0) continue;
        // Pulse k (from 1) of the source arrives k periods after its start.
        const double product = static_cast<double>(nowUs_ - s.startUs) * s.hz;
        const uint64_t due = static_cast<uint64_t>(std::floor(product / 1e6));
        if (due > s.delivered) {
            countEdges(channel, due - s.delivered);
            s.delivered = due;
        }
    }
}

void Counter6472::saveNonVolatile(NonVolatile &out) const {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * Eeprom93C46::kWords);
    for (int address = 0; address < Eeprom93C46::kWords; ++address) {
        const uint16_t w = eeprom_.word(address);
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    out[kEepromBlock] = std::move(bytes);
}

void Counter6472::loadNonVolatile(const NonVolatile &in) {
    const auto it = in.find(kEepromBlock);
    // A block of another size is not this chip's: taken whole or not at all.
    if (it == in.end() || it->second.size() != 2u * Eeprom93C46::kWords) return;
    const std::vector<uint8_t> &bytes = it->second;
    for (int address = 0; address < Eeprom93C46::kWords; ++address) {
        const size_t i = 2u * static_cast<size_t>(address);
        eeprom_.setWord(address, static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
}

}  // namespace kivo::sim
