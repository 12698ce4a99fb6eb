// The counter module's port +2 carries two things: select bytes of the counter
// chips (low nibble all ones) and the three lines of the 93C46 EEPROM (chip
// select, clock, data in; its data out is bit 0 of +0). Chip accesses are shown
// by chip, counter and channel; EEPROM transfers as the command and word they carry.
#include <array>

#include "decode_ports.h"

namespace kivo::tool {

namespace {

// Chip select port values.
constexpr uint8_t kSelectIdle = 0xFF;
// Top bits 11 name no counter, the write strobe bit is 0 and the read strobe bit is 1, so a write
// under this select is a control word for the chip.
constexpr uint8_t kSelectControl = 0xEF;
constexpr uint8_t kSelectLowNibble = 0x0F;
constexpr uint8_t kSelectReadStrobe = 0x20;   // 0: read
constexpr uint8_t kSelectWriteStrobe = 0x10;  // 0: write

// EEPROM lines on +2.
constexpr uint8_t kEepSelect = 0x01;
constexpr uint8_t kEepClock = 0x02;
constexpr uint8_t kEepDataIn = 0x04;
constexpr uint8_t kEepDataOut = 0x01;  // on +0

// Data ports of chips A to D.
int chipOf(uint32_t offset) {
    // Any other offset gives -1, which sends the access to the module's own registers instead of a
    // counter chip.
    switch (offset) {
    case 32: return 0;
    case 40: return 1;
    case 48: return 2;
    case 56: return 3;
    default: return -1;
    }
}

// Channel counted by chip/counter, -1 for the unused C2 and the filter timers.
int channelOf(int chip, int counter) {
    // The table is indexed without a range check, so callers must pass chip 0 to 3 and counter 0
    // to 2. chipAccess turns counter 3 away before it gets here.
    static const int kChannel[4][3] = {{0, 1, 6}, {2, 3, 7}, {4, 5, -1}, {-1, -1, -1}};
    return kChannel[chip][counter];
}

std::string counterName(int chip, int counter) {
    std::string name = "counter ";
    name += static_cast<char>('A' + chip);
    name += static_cast<char>('0' + counter);
    const int channel = channelOf(chip, counter);
    if (channel >= 0) name += " (channel " + std::to_string(channel) + ")";
    if (chip == 3) name += " (filter timer " + std::to_string(counter) + ")";
    return name;
}

std::string controlWord(uint8_t v) {
    // Bits 7-6 are the counter, 5-4 the access, 3-1 the mode and bit 0 the number format. 0x74
    // gives counter 1, access 3 (low then high byte), mode 2, binary.
    const int counter = v >> 6;
    const int access = (v >> 4) & 0x03;
    if (counter == 3) return "read-back command";
    std::string text = "counter " + std::to_string(counter);
    // A latch command has no mode to show, so it returns before the table is used; the empty first
    // entry only keeps the indices aligned with the access codes.
    if (access == 0) return text + ": latch";
    static const char *const kAccess[] = {"", "low byte only", "high byte only", "low then high byte"};
    return text + ": " + kAccess[access] + ", mode " + std::to_string((v >> 1) & 0x07) +
           ((v & 1) ? ", decimal" : ", binary");
}

std::string registerWrite(uint32_t offset, uint8_t v) {
    switch (offset) {
    case 0: return "XOR register <- " + hex8(v);
    case 8: return "pair register <- " + hex8(v);
    case 10: return "option register (channels 0-3) <- " + hex8(v);
    case 12: return "option register (channels 4-7) <- " + hex8(v);
    case 14: return "input view select <- " + std::to_string(v);
    default: return "write +" + std::to_string(offset) + " <- " + hex8(v);
    }
}

// Follows the module's port traffic with two pieces of state that outlive a single access: the
// last select byte, which gives the following chip accesses their meaning, and the EEPROM command
// being clocked in. A select byte prints nothing by itself. An EEPROM command is printed when it
// ends, but with the time at which it began.
class CounterDecoder : public ModuleDecoder {
public:
    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        if (write && offset == 2) {
            // The low nibble decides: 0xEF is a select byte, while 0xF0 is a write of the EEPROM
            // lines with its chip select low.
            if ((value & kSelectLowNibble) == kSelectLowNibble) {
                closeEeprom(emit);
                select_ = value;
                return;
            }
            eepromLines(t, value, emit);
            return;
        }
        // While an EEPROM command is open, a read of +0 samples the memory's data out; otherwise
        // the same read is the identification byte further down. This test must therefore come
        // before closeEeprom.
        if (!write && offset == 0 && eepActive_) {
            eepOut_.push_back(value & kEepDataOut);
            return;
        }
        closeEeprom(emit);
        const int chip = chipOf(offset);
        // With the select byte idle no chip is addressed, so an access to a chip's data port falls
        // through and is shown by its bare offset.
        if (chip >= 0 && select_ != kSelectIdle) {
            chipAccess(t, write, chip, value, emit);
            return;
        }
        if (write) {
            emit(t, registerWrite(offset, value));
        } else if (offset == 0) {
            emit(t, "read  +0 identification -> " + hex8(value));
        } else if (offset == 14) {
            emit(t, "input view -> " + hex8(value & 0x0F));
        } else {
            emit(t, "read  +" + std::to_string(offset) + " -> " + hex8(value));
        }
    }

    void flush(const Emit &emit) override { closeEeprom(emit); }

private:
    void chipAccess(uint64_t t, bool write, int chip, uint8_t value, const Emit &emit) {
        const char chipName = static_cast<char>('A' + chip);
        // Only a write is a control word; a read under the same select continues and ends in the
        // counter > 2 case.
        if (select_ == kSelectControl && write) {
            emit(t, std::string("chip ") + chipName + " control <- " + hex8(value) + " (" + controlWord(value) + ")");
            return;
        }
        // The top two bits can give 3, which has no entry in pending_. Returning here keeps the
        // index below in range.
        const int counter = select_ >> 6;
        if (counter > 2) {
            emit(t, std::string("chip ") + chipName + (write ? " <- " : " -> ") + hex8(value) + " (select " +
                        hex8(select_) + ")");
            return;
        }
        Pending &p = pending_[chip][counter];
        // The strobes are active low and must agree with the direction of the access. 0x5F is
        // counter 1 with the read strobe low, 0x6F is counter 1 with the write strobe low.
        const bool reading = (select_ & kSelectReadStrobe) == 0 && !write;
        const bool writing = (select_ & kSelectWriteStrobe) == 0 && write;
        if (!reading && !writing) {
            emit(t, std::string("chip ") + chipName + (write ? " <- " : " -> ") + hex8(value) +
                        " without its strobe (select " + hex8(select_) + ")");
            return;
        }
        // Bytes are paired low first. The first byte is only held; a byte in the other direction
        // replaces it and starts a new pair, so a word is not made from a read and a write.
        if (!p.haveLow || p.write != writing) {
            p = Pending{true, writing, value, t};
            return;
        }
        // A held 0x34 followed by 0x12 gives 0x1234 (4660), reported at the time of the low byte.
        const unsigned word = static_cast<unsigned>(value) << 8 | p.low;
        emit(p.timeUs, counterName(chip, counter) + (writing ? " <- " : " -> ") + hex16(word) + " (" +
                           std::to_string(word) + ")");
        p = Pending{};
    }

    // One write of the EEPROM lines.
    void eepromLines(uint64_t t, uint8_t value, const Emit &emit) {
        const bool select = (value & kEepSelect) != 0;
        const bool clock = (value & kEepClock) != 0;
        // Dropping chip select ends the command, so it is decoded now. The clock level is still
        // recorded, because the next command needs it to recognise its first rising edge.
        if (!select) {
            closeEeprom(emit);
            if (value == 0xF0) emit(t, "EEPROM: lines left at 0xf0 (write never finished)");
            eepClock_ = clock;
            return;
        }
        // eepClock_ is deliberately not reset here: a clock line that is already high when select
        // rises is not an edge and must not add a bit.
        if (!eepActive_) {
            eepActive_ = true;
            eepStartUs_ = t;
            eepIn_.clear();
            eepOut_.clear();
        }
        // A bit counts only on a rising clock, with the data level of that same write. Further
        // writes with the clock still high add nothing.
        if (clock && !eepClock_) eepIn_.push_back((value & kEepDataIn) ? 1 : 0);
        eepClock_ = clock;
    }

    // There is no bounds check: the caller must have made sure that from + count does not exceed
    // the size of the vector.
    unsigned bitsAt(const std::vector<int> &bits, size_t from, size_t count) const {
        unsigned v = 0;
        for (size_t k = 0; k < count; ++k) v = v << 1 | static_cast<unsigned>(bits[from + k]);  // MSB first
        return v;
    }

    // Decodes the collected bits into one line. It does nothing when no command is open, so port
    // and flush can call it freely. The bit vectors keep their contents until the next command
    // clears them.
    void closeEeprom(const Emit &emit) {
        if (!eepActive_) return;
        eepActive_ = false;
        // Zeros clocked in before the start bit carry no information; the first 1 is the start
        // bit.
        size_t start = 0;
        while (start < eepIn_.size() && eepIn_[start] == 0) ++start;
        if (start == eepIn_.size()) {  // no start bit: chip selected to watch the ready line
            if (eepOut_.empty()) return;
            // The memory answers 0 while busy and 1 when ready, so samples 0, 0, 1 give "ready
            // after 3 polls" and a single 1 gives "ready after 1 poll".
            size_t polls = 0;
            while (polls < eepOut_.size() && eepOut_[polls] == 0) ++polls;
            if (polls < eepOut_.size())
                emit(eepStartUs_, "EEPROM: ready after " + std::to_string(polls + 1) + " poll" + (polls ? "s" : ""));
            else
                emit(eepStartUs_, "EEPROM: still busy after " + std::to_string(eepOut_.size()) + " polls");
            return;
        }
        const size_t op = start + 1;
        // After the start bit come two opcode bits and six address bits. The bits 1 10 000101 are
        // opcode 2 (READ) of word 5.
        if (eepIn_.size() < op + 8) {
            emit(eepStartUs_, "EEPROM: incomplete command (" + std::to_string(eepIn_.size() - start) + " bits)");
            return;
        }
        const unsigned opcode = bitsAt(eepIn_, op, 2);
        const unsigned address = bitsAt(eepIn_, op + 2, 6);
        const size_t dataAt = op + 8;
        switch (opcode) {
        case 2: {  // READ: a dummy 0, then 16 bits; the library samples them on +0
            if (eepOut_.size() < 16) {
                emit(eepStartUs_, "EEPROM: READ word " + std::to_string(address) + ", only " +
                                      std::to_string(eepOut_.size()) + " bits read");
                return;
            }
            // Taking the last 16 samples drops the dummy bit if it was sampled too: of 17 samples
            // the first is ignored.
            const unsigned word = bitsAt(eepOut_, eepOut_.size() - 16, 16);
            emit(eepStartUs_, "EEPROM: READ word " + std::to_string(address) + " -> " + hex16(word));
            return;
        }
        case 1: {
            if (eepIn_.size() < dataAt + 16) {
                emit(eepStartUs_, "EEPROM: WRITE word " + std::to_string(address) + " with too few data bits");
                return;
            }
            emit(eepStartUs_, "EEPROM: WRITE word " + std::to_string(address) + " <- " +
                                  hex16(bitsAt(eepIn_, dataAt, 16)));
            return;
        }
        case 3:
            emit(eepStartUs_, "EEPROM: ERASE word " + std::to_string(address));
            return;
        // Opcode 0 has no word address; the top two address bits choose the command. Address 0x30
        // gives index 3, EWEN. Six address bits shifted by four cannot exceed 3, so the index
        // stays inside the table.
        default: {
            static const char *const kNames[] = {"EWDS (writes disabled)", "WRAL (write all)",
                                                 "ERAL (erase all)", "EWEN (writes enabled)"};
            emit(eepStartUs_, std::string("EEPROM: ") + kNames[address >> 4]);
            return;
        }
        }
    }

    // The first byte of a 16-bit counter access, waiting for its second. Each counter of each chip
    // has its own, so transfers of different counters may interleave without mixing their bytes.
    struct Pending {
        bool haveLow = false;
        bool write = false;
        uint8_t low = 0;
        uint64_t timeUs = 0;
    };
    uint8_t select_ = kSelectIdle;
    std::array<std::array<Pending, 3>, 4> pending_{};
    bool eepActive_ = false;
    bool eepClock_ = false;
    uint64_t eepStartUs_ = 0;
    std::vector<int> eepIn_;
    std::vector<int> eepOut_;
};

}  // namespace

std::unique_ptr<ModuleDecoder> counterDecoder() { return std::make_unique<CounterDecoder>(); }

}  // namespace kivo::tool
