// The 6472 model; counter_6472.h says what it covers and what it leaves out.
#include "counter_6472.h"

#include <cmath>

#include "register_fields.h"

namespace kivo::sim {

namespace {

// Registers. +0 reads the identification with the EEPROM's data output and
// writes the XOR register; +14 writes the view selector and reads the view.
constexpr uint32_t kIdOffset = 0;
constexpr uint32_t kSelectOffset = 2;
constexpr uint32_t kPairOffset = 8;
constexpr uint32_t kOptionLowOffset = 10;
constexpr uint32_t kOptionHighOffset = 12;
constexpr uint32_t kViewOffset = 14;
// Indexed by chip, so chipOfDataPort can turn an offset back into the chip number; the last entry
// is the filter chip's.
constexpr uint32_t kDataPorts[Counter6472::kChips] = {32, 40, 48, 56};
constexpr int kFilterChip = 3;
constexpr uint8_t kFloating = 0xFF;

// Chip and counter of each channel.
struct Place {
    int chip;
    int counter;
};
// Channels 0 to 5 take counters 0 and 1 of the first three chips, and channels 6 and 7 take
// counter 2 of the first two. Counter 2 of the third chip and the whole filter chip serve no
// channel.
constexpr Place kChannelPlace[Counter6472::kChannels] = {
    {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 2}, {1, 2},
};

constexpr Field kIdBits{1, 7}, kIdEepromOut = bit(0);
// Chip select byte: the register, the read and write strobes (active low),
// the EEPROM's lines in the low nibble, which is all ones for the chips.
constexpr Field kSelRegister{6, 2}, kSelReadStrobe = bit(5), kSelWriteStrobe = bit(4), kSelLowNibble{0, 4};
constexpr Field kSelEepData = bit(2), kSelEepClock = bit(1), kSelEepSelect = bit(0);
constexpr Field kViewHighChannels = bit(2), kViewFiltered = bit(3);
constexpr Field kViewLevels{0, 4};
// Lines after the EEPROM's: the strobes, the register, the channel lines.
constexpr unsigned kLineReadStrobe = Eeprom93C46::kLineCount, kLineWriteStrobe = kLineReadStrobe + 1,
                   kLineRegister = kLineWriteStrobe + 1, kLineInputs = kLineRegister + kSelRegister.width;

int selectedRegister(uint8_t select) { return static_cast<int>(kSelRegister.of(select)); }
// Active low, so the strobe counts as given when its bit is 0. The idle value 0xFF therefore opens
// neither reads nor writes.
bool readStrobe(uint8_t select) { return !kSelReadStrobe.in(select); }
bool writeStrobe(uint8_t select) { return !kSelWriteStrobe.in(select); }

// Returns -1 for an offset that is no data port; callers test for it before they index chips_.
int chipOfDataPort(uint32_t offset) {
    for (int chip = 0; chip < Counter6472::kChips; ++chip)
        if (kDataPorts[chip] == offset) return chip;
    return -1;
}

}  // namespace

Counter6472::Counter6472() { restart(); }

// Clears chips and registers but keeps what lies outside them: input levels, sources with their
// delivered counts, and the edge totals. A running source therefore goes on from its old start,
// and its earlier pulses are not counted again.
void Counter6472::restart() {
    settle();  // pulses before the restart went to the counters it clears
    // Moves the filter clock's mark up to now before the reset. Otherwise the next filter write
    // would clock the cleared timers with time from before the restart.
    clockFilters(nowUs_);
    for (Chip8254 &chip : chips_) chip.reset();
    eeprom_.powerOn();
    xor_ = 0;
    select_ = kFloating;
    pair_ = 0;
    optionLow_ = 0;
    optionHigh_ = 0;
    viewSelector_ = 0;
}

// The channel must be 0 to 7, as it indexes the table unchecked. Settling first makes the count
// include source pulses up to the model's current time.
uint16_t Counter6472::channelCounter(int channel) {
    settle();
    const Place place = kChannelPlace[channel];
    return chips_[place.chip].count(place.counter);
}

uint8_t Counter6472::read(uint32_t offset) {
    if (offset == kIdOffset) {
        // Bit 0 of the identification is replaced by the EEPROM's output at this moment, so two
        // reads can differ in that bit. Nothing is settled here, because source pulses do not
        // affect this port.
        return static_cast<uint8_t>(kIdEepromOut.with(kIdentification, eeprom_.dataOut(nowUs_) ? 1 : 0));
    }
    if (offset == kViewOffset) {
        // The selector picks channels 4-7 or 0-3, and the filtered view or
        // not; a steady level looks the same in both.
        const unsigned first = kViewHighChannels.in(viewSelector_) ? kViewLevels.width : 0;
        return static_cast<uint8_t>(kViewLevels.of(channelLines() >> first));
    }
    const int chip = chipOfDataPort(offset);
    // A data port answers only while the last select byte holds the read strobe active. The filter
    // chip gives the floating value whatever the strobe says.
    if (chip >= 0 && chip != kFilterChip && readStrobe(select_)) {
        settle();
        return chips_[chip].read(selectedRegister(select_));
    }
    return kFloating;
}

void Counter6472::write(uint32_t offset, uint8_t value) {
    switch (offset) {
    case kIdOffset: {
        // Pulses that arrived under the old setting are counted first, so the chips see edges in
        // time order. The lines are then compared before and after, since a new XOR value can
        // itself pull a line low and count once on that channel.
        settle();
        const uint8_t before = channelLines();
        xor_ = value;
        linesChanged(before);
        return;
    }
    case kSelectOffset:
        select_ = value;
        // Each select byte reaches both users of the port. One meant for the chips, with its low
        // nibble all ones, also drives the three EEPROM lines high.
        eeprom_.setLines(kSelEepSelect.in(value), kSelEepClock.in(value), kSelEepData.in(value), nowUs_);
        return;
    case kPairOffset: pair_ = value; return;
    case kOptionLowOffset: optionLow_ = value; return;
    case kOptionHighOffset: optionHigh_ = value; return;
    case kViewOffset: viewSelector_ = value; return;
    default: break;
    }
    const int chip = chipOfDataPort(offset);
    // Without the write strobe the byte is dropped and the chip keeps its state.
    if (chip >= 0 && writeStrobe(select_)) {
        // Earlier pulses must reach the counter before a new control word or count changes it;
        // afterwards they would be taken off the new value.
        settle();
        // Settling covers the channel sources only, so the filter timers are brought up to date
        // here, under the programming they had until this write.
        if (chip == kFilterChip) clockFilters(nowUs_);
        chips_[chip].write(selectedRegister(select_), value);
    }
}

// The change takes effect at the model's current time; a caller with a later time in mind has to
// advance the model first.
void Counter6472::setInputs(uint8_t levels) {
    settle();
    const uint8_t before = channelLines();
    inputs_ = levels;
    linesChanged(before);
}

void Counter6472::linesChanged(uint8_t before) {
    const uint8_t after = channelLines();
    // Only lines that go from high to low count. Before 0x05 and after 0x06 gives 0x01: channel 0
    // fell and counts, channel 1 rose and does not, channel 2 stayed high.
    const uint8_t falling = static_cast<uint8_t>(before & ~after);
    for (int channel = 0; channel < kChannels; ++channel)
        if ((falling >> channel) & 1) countEdges(channel, 1);
}

// Inline: a fast source counts at every access that settles.
[[gnu::always_inline]] inline void Counter6472::countEdges(int channel, uint64_t edges) {
    const Place place = kChannelPlace[channel];
    // A running total per channel, kept beside the chip's own count, which programming and resets
    // change.
    edges_[channel] += edges;
    chips_[place.chip].clock(place.counter, edges);
}

bool Counter6472::setFrequency(int channel, double hz) {
    // Written as a negated comparison so that NaN is refused along with negative rates; infinity
    // needs its own test. A refused call leaves the old source running.
    if (channel < 0 || channel >= kChannels || !(hz >= 0.0) || !std::isfinite(hz)) return false;
    settle();  // the old source's pulses up to now
    // The new source starts its phase now with nothing delivered, so at 2 Hz the first pulse comes
    // 500000 us after this call, whatever the old source had under way.
    Source source{hz, nowUs_, 0};
    constexpr double kExactBelow = 9007199254740992.0;  // 2^53
    // Whole rates can be counted in integers, as long as the product of elapsed time and rate
    // stays below 2^53. At 1000000 Hz that holds up to 9007199254 us, about two and a half hours;
    // past that, settle computes in floating point.
    if (hz >= 1.0 && hz < kExactBelow && hz == std::floor(hz)) {
        source.wholeHz = static_cast<uint64_t>(hz);
        source.exactUs = (static_cast<uint64_t>(kExactBelow) - 1) / source.wholeHz;
    }
    sources_[channel] = source;
    const auto bit = static_cast<uint8_t>(1u << channel);
    // The mask lists the channels that settle has to visit; a rate of 0 takes the channel out and
    // so stops it.
    sourceChannels_ = static_cast<uint8_t>(hz > 0.0 ? sourceChannels_ | bit : sourceChannels_ & ~bit);
    return true;
}

// Adds the pulses all at once, without touching the line level. Source pulses due by now are
// counted before them.
bool Counter6472::addPulses(int channel, uint32_t pulses) {
    if (channel < 0 || channel >= kChannels) return false;
    settle();
    countEdges(channel, pulses);
    return true;
}

void Counter6472::clockFilters(uint64_t nowUs) {
    // 2 MHz: two clock edges per microsecond.
    if (nowUs > filterClockUs_) {
        // A gap of 250 us gives 500 edges, and each timer of the chip gets the full number.
        const uint64_t edges = (nowUs - filterClockUs_) * (kFilterClockHz / 1000000u);
        for (int counter = 0; counter < Chip8254::kCounters; ++counter)
            chips_[kFilterChip].clock(counter, edges);
    }
    filterClockUs_ = nowUs;
}

void Counter6472::advanceTo(uint64_t nowUs) {
    // Time never runs backwards here: an earlier value is ignored. settle relies on this, as its
    // unsigned difference from a source's start would wrap around.
    if (nowUs > nowUs_) nowUs_ = nowUs;
}

// The model settles lazily, at the accesses that see time: advancing is a store.
uint8_t Counter6472::readAt(uint64_t nowUs, uint32_t offset) {
    // Time moves first, because both the settled counts and the EEPROM's output depend on it.
    advanceTo(nowUs);
    return read(offset);
}

void Counter6472::writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) {
    advanceTo(nowUs);
    write(offset, value);
}

void Counter6472::settle() {
    // Each round clears the lowest set bit, so a mask of 0x12 visits channels 1 and 4 and costs
    // nothing for the others.
    for (unsigned rest = sourceChannels_; rest != 0; rest &= rest - 1) {
        const int channel = __builtin_ctz(rest);
        Source &s = sources_[channel];
        // Pulse k (from 1) of the source arrives k periods after its start.
        // Not negative: truncation is the floor.
        const uint64_t elapsed = nowUs_ - s.startUs;
        // The total since the start is computed afresh each time, so rounding does not add up over
        // many calls. At 1000 Hz, 2500 us give 2 pulses; if 1 was delivered before, 1 is new.
        const uint64_t due = elapsed <= s.exactUs
                                 ? elapsed * s.wholeHz / 1000000u
                                 : static_cast<uint64_t>(static_cast<double>(elapsed) * s.hz / 1e6);
        // Settling twice at the same time adds nothing, and the comparison keeps the unsigned
        // subtraction from wrapping.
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
        // High byte first, so word 0x1234 is stored as 0x12, 0x34. loadNonVolatile relies on the
        // same order.
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    // Replaces this module's block only; other entries of the map stay as they are.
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

// ---- As the bus sees it ----
//
// The chip select port +2 carries two things: select bytes of the counter
// chips (low nibble all ones) and the three input lines of the 93C46 (its data
// output is bit 0 of +0). Chip accesses are shown by chip, counter and
// channel; EEPROM transfers as the command and word they carry.

namespace kivo::sim {
namespace {

// Register 3 with the write strobe alone active: a control word.
constexpr unsigned kSelectControl = kSelRegister.with(kSelReadStrobe.mask() | kSelLowNibble.mask(), 3);
constexpr uint8_t kEepromLeftAtTimeout = 0xF0;  // what the driver leaves when a write never ends

// Chip 0, counter 2 becomes "counter A2 (channel 6)" and chip 3, counter 1 becomes "counter D1
// (filter timer 1)". A counter without either role gets the bare name.
std::string counterName(int chip, int counter) {
    std::string name = "counter ";
    name += static_cast<char>('A' + chip);
    name += static_cast<char>('0' + counter);
    for (int channel = 0; channel < Counter6472::kChannels; ++channel)
        if (kChannelPlace[channel].chip == chip && kChannelPlace[channel].counter == counter)
            name += " (channel " + std::to_string(channel) + ")";
    if (chip == kFilterChip) name += " (filter timer " + std::to_string(counter) + ")";
    return name;
}

std::string viewText(uint8_t v) { return hex8(kViewLevels.of(v)); }

// Rebuilds transfers from the port accesses alone, without looking into the model. It keeps its
// own select byte and half-finished words, so it must be given the accesses in the order they
// happened.
class CounterTransfers : public TransferDecoder {
public:
    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        if (write && offset == kSelectOffset) {
            // An all-ones low nibble marks a select byte for the chips. It is remembered without a
            // line of its own, since it only shows its meaning with the data access that follows.
            if (kSelLowNibble.of(value) == kSelLowNibble.of(~0u)) {
                eeprom_.close(emit);
                select_ = value;
                return;
            }
            const bool select = kSelEepSelect.in(value);
            // Dropping the EEPROM's select ends its transfer. Closing comes first so that the
            // finished transfer is emitted ahead of the timeout note.
            if (!select) {
                eeprom_.close(emit);
                if (value == kEepromLeftAtTimeout) emit(t, "EEPROM: lines left at 0xf0 (write never finished)");
            }
            eeprom_.lines(t, select, kSelEepClock.in(value), kSelEepData.in(value), emit);
            return;
        }
        // During an EEPROM transfer, reads of this port sample its data output bit by bit; they
        // are collected there and not shown as identification reads.
        if (!write && offset == kIdOffset && eeprom_.active()) {
            eeprom_.dataOut(kIdEepromOut.in(value));
            return;
        }
        eeprom_.close(emit);
        const int chip = chipOfDataPort(offset);
        // While the remembered select byte is 0xFF, no register or strobe can be assigned to the
        // access, so it falls through to the plain text below.
        if (chip >= 0 && select_ != kFloating) {
            chipAccess(t, write, chip, value, emit);
            return;
        }
        const Port *p = findPort(offset, write);
        if (p != nullptr && write && chip < 0) {
            // The view selector is shown in decimal, the other registers in hex.
            emit(t, std::string(p->name) + " <- " + (offset == kViewOffset ? std::to_string(value) : hex8(value)));
        } else if (!write && offset == kIdOffset) {
            emit(t, "read  +0 identification -> " + hex8(value));
        } else if (!write && offset == kViewOffset) {
            emit(t, "input view -> " + viewText(value));
        } else {
            emit(t, accessText(write, offset, value));
        }
    }

    void flush(const Emit &emit) override { eeprom_.close(emit); }

private:
    static const Port *findPort(uint32_t offset, bool write) {
        // The direction has to match as well, because +0 and +14 are listed once for reading and
        // once for writing, with different meanings.
        for (const Port &p : Counter6472::entry().ports)
            if (p.offset == offset && (p.access == Access::Write) == write) return &p;
        return nullptr;
    }

    void chipAccess(uint64_t t, bool write, int chip, uint8_t value, const Emit &emit) {
        const std::string chipName = std::string("chip ") + static_cast<char>('A' + chip);
        // The whole select byte is compared: register 3, read strobe idle, write strobe active and
        // low nibble all ones make 0xEF.
        if (select_ == kSelectControl && write) {
            emit(t, chipName + " control <- " + hex8(value) + " (" + Chip8254::describeControl(value) + ")");
            return;
        }
        const int counter = selectedRegister(select_);
        // Register 3 in any other combination belongs to no counter. Leaving here also keeps the
        // index into pending_ in range.
        if (counter >= Chip8254::kCounters) {
            emit(t, chipName + (write ? " <- " : " -> ") + hex8(value) + " (select " + hex8(select_) + ")");
            return;
        }
        // Each counter has its own half word, so bytes of several counters may interleave and
        // still pair up correctly.
        Pending &p = pending_[chip][counter];
        // An access counts only with the strobe of its own direction; a read under the write
        // strobe alone is reported as lacking it and leaves the pending byte alone.
        const bool reading = readStrobe(select_) && !write;
        const bool writing = writeStrobe(select_) && write;
        if (!reading && !writing) {
            emit(t, chipName + (write ? " <- " : " -> ") + hex8(value) + " without its strobe (select " +
                        hex8(select_) + ")");
            return;
        }
        // The first byte is held as the low one. A change of direction starts over, so a read byte
        // is never joined to a written one.
        if (!p.haveLow || p.write != writing) {
            p = Pending{true, writing, value, t};
            return;
        }
        // Low byte 0x34 followed by 0x12 gives 0x1234, shown as 4660 too. The line carries the
        // time of the first byte, when the transfer began.
        const unsigned word = static_cast<unsigned>(value) << 8 | p.low;
        emit(p.timeUs, counterName(chip, counter) + (writing ? " <- " : " -> ") + hex16(word) + " (" +
                           std::to_string(word) + ")");
        p = Pending{};
    }

    struct Pending {
        bool haveLow = false;
        bool write = false;
        uint8_t low = 0;
        uint64_t timeUs = 0;
    };
    uint8_t select_ = kFloating;
    Pending pending_[Counter6472::kChips][Chip8254::kCounters]{};
    Eeprom93C46Transfers eeprom_;
};

const std::vector<BitField> kDataPortFields = {{"byte of the selected counter or control word", 0xFF}};

}  // namespace

// Bit positions must follow the order and widths of the line list in entry(): four EEPROM lines,
// two strobes, two register bits, then eight channel lines from bit 8. With select byte 0xFF, bits
// 4 to 7 are all set.
uint64_t Counter6472::lineLevels() const {
    uint64_t levels = eeprom_.lineLevels(nowUs_);
    if (!readStrobe(select_)) levels |= uint64_t{1} << kLineReadStrobe;  // the strobes are active low
    if (!writeStrobe(select_)) levels |= uint64_t{1} << kLineWriteStrobe;
    levels |= static_cast<uint64_t>(selectedRegister(select_)) << kLineRegister;
    levels |= static_cast<uint64_t>(channelLines()) << kLineInputs;
    return levels;
}

const ModuleEntry &Counter6472::entry() {
    // Built once, on the first call, and shared from then on; references and pointers to its
    // ports, such as those findPort returns, stay valid.
    static const ModuleEntry e{
        "6472",
        "6472",
        "6472",
        "counter/frequency module, eight channels",
        "counter",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<Counter6472>(); },
        {
            {kIdOffset, Access::Read, "identification",
             {{"identification", kIdBits.mask()}, {"EEPROM data out", kIdEepromOut.mask()}}, identificationText},
            {kIdOffset, Access::Write, "XOR register", {{"invert input of channel n (bit n)", 0xFF}}},
            {kSelectOffset, Access::Write, "chip select",
             {{"register (0-2 counter, 3 control)", kSelRegister.mask()},
              {"read strobe, 0 active", kSelReadStrobe.mask()},
              {"write strobe, 0 active", kSelWriteStrobe.mask()},
              {"EEPROM data in", kSelEepData.mask()},
              {"EEPROM clock", kSelEepClock.mask()},
              {"EEPROM chip select", kSelEepSelect.mask()}}},
            {kPairOffset, Access::Write, "pair register", {{"pairs", 0xFF}}},
            {kOptionLowOffset, Access::Write, "option register (channels 0-3)", {{"options", 0xFF}}},
            {kOptionHighOffset, Access::Write, "option register (channels 4-7)", {{"options", 0xFF}}},
            {kViewOffset, Access::Write, "input view select",
             {{"channels 4-7", kViewHighChannels.mask()}, {"filtered", kViewFiltered.mask()}}},
            {kViewOffset, Access::Read, "input view", {{"four input levels", kViewLevels.mask()}}, viewText},
            {kDataPorts[0], Access::Read, "chip A data", kDataPortFields},
            {kDataPorts[0], Access::Write, "chip A data", kDataPortFields},
            {kDataPorts[1], Access::Read, "chip B data", kDataPortFields},
            {kDataPorts[1], Access::Write, "chip B data", kDataPortFields},
            {kDataPorts[2], Access::Read, "chip C data", kDataPortFields},
            {kDataPorts[2], Access::Write, "chip C data", kDataPortFields},
            {kDataPorts[3], Access::Write, "chip D data (filter timers)", kDataPortFields},
        },
        {
            Eeprom93C46::kLines[0],
            Eeprom93C46::kLines[1],
            Eeprom93C46::kLines[2],
            Eeprom93C46::kLines[3],
            // From kLineReadStrobe on:
            {"cnt.rd", "8254 read strobe, active low (bit 5 of +2)"},
            {"cnt.wr", "8254 write strobe, active low (bit 4 of +2)"},
            {"cnt.register", "8254 register selected (bits 7-6 of +2)", kSelRegister.width},
            {"cnt.inputs", "channel lines 0-7 behind the XOR register", 8},
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<CounterTransfers>()); },
        {
            {"counter", kChannels, "0 to 65535, counting down", "pulses", "1 pulse"},
            {"frequency", kChannels, "pulses counted over each scan interval", "Hz", "1 pulse per interval"},
        },
    };
    return e;
}

}  // namespace kivo::sim
