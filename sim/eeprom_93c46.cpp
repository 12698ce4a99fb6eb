// The 93C46 model; eeprom_93c46.h says what it covers and what it leaves out.
#include "eeprom_93c46.h"

#include "register_fields.h"

namespace kivo::sim {

namespace {
// The command after the start bit, first bit the highest: two opcode bits and
// six address bits, of which opcode 00 takes the first two as its command.
constexpr Field kCmdOpcode{6, 2}, kCmdAddress{0, 6}, kCmdExtended{4, 2};
// Eight bits in all; the start bit is not among them.
constexpr int kCommandBits = static_cast<int>(kCmdOpcode.width + kCmdAddress.width);
constexpr int kDataBits = 16;

enum Opcode : unsigned { Extended = 0, Write = 1, Read = 2, Erase = 3 };
// The values also index kNames in Eeprom93C46Transfers::close(), so the two must keep the same
// order.
enum ExtendedCommand : unsigned { Ewds = 0, Wral = 1, Eral = 2, Ewen = 3 };
}  // namespace

Eeprom93C46::Eeprom93C46() {
    for (uint16_t &w : words_) w = 0xFFFF;  // erased
}

// Also forgets a programming cycle under way; its data is already in words_, which deselected()
// changes when the cycle starts. The stayBusy_ fault setting is kept.
void Eeprom93C46::powerOn() {
    select_ = false;
    clock_ = false;
    dataIn_ = false;
    writeEnabled_ = false;
    phase_ = Phase::Idle;
    pending_ = Pending::None;
    cycleStarted_ = false;
    busyUntilUs_ = 0;
}

bool Eeprom93C46::busy(uint64_t nowUs) const {
    // The fault setting counts only once a cycle has started. A cycle begun at 1000 us is busy up
    // to 2999 and ready at 3000.
    return cycleStarted_ && (stayBusy_ || nowUs < busyUntilUs_);
}

void Eeprom93C46::changeLines(bool select, bool clock, bool dataIn, uint64_t nowUs) {
    const bool selecting = select && !select_;
    // Handled before the new levels are stored and while phase_ and pending_ still describe the
    // instruction that is ending.
    if (!select && select_) deselected(nowUs);
    if (selecting) {
        phase_ = Phase::Idle;
        bits_ = 0;
        shift_ = 0;
    }
    const bool rising = clock && !clock_;
    const bool settled = dataIn_;  // data in must stand before the clock rises
    select_ = select;
    clock_ = clock;
    dataIn_ = dataIn;
    if (select && rising && !selecting) risingEdge(settled, nowUs);
}

void Eeprom93C46::deselected(uint64_t nowUs) {
    // Deselecting after a complete programming instruction starts the cycle.
    if (pending_ != Pending::None && phase_ == Phase::Done) {
        // With writing disabled the instruction is dropped without a cycle, so the next selection
        // shows no busy status.
        if (writeEnabled_) {
            switch (pending_) {
            case Pending::Write: words_[address_] = data_; break;
            case Pending::WriteAll:
                for (uint16_t &w : words_) w = data_;
                break;
            case Pending::Erase: words_[address_] = 0xFFFF; break;
            case Pending::EraseAll:
                for (uint16_t &w : words_) w = 0xFFFF;
                break;
            case Pending::None: break;
            }
            cycleStarted_ = true;
            // Only the status and the acceptance of a new start bit wait for this time; the words
            // have changed already.
            busyUntilUs_ = nowUs + kWriteCycleUs;
        }
    } else if (!busy(nowUs)) {
        cycleStarted_ = false;  // the status of a finished cycle has been shown
    }
    // An instruction cut short is lost here: after 15 of 16 data bits phase_ is still WriteData,
    // so nothing was programmed.
    pending_ = Pending::None;
    phase_ = Phase::Idle;
    bits_ = 0;
    shift_ = 0;
}

void Eeprom93C46::risingEdge(bool dataIn, uint64_t nowUs) {
    switch (phase_) {
    case Phase::Idle:
        // Leading zeros are ignored; the chip takes no instruction while busy.
        if (dataIn && !busy(nowUs)) {
            phase_ = Phase::Command;
            bits_ = 0;
            shift_ = 0;
            // The start bit ends the status display, even if the finished cycle was never polled
            // to ready.
            cycleStarted_ = false;
        }
        break;
    case Phase::Command:
        // Highest bit first: 1, 0, 0, 0, 0, 1, 0, 1 gives 0x85, opcode 2 (Read) and address 5.
        shift_ = shift_ << 1 | (dataIn ? 1u : 0u);
        if (++bits_ == kCommandBits) decode();
        break;
    case Phase::ReadData:
        // -1 marks both ends of the word. The first edge after decode() moves it to 15, the
        // sixteenth shows bit 0, and the seventeenth brings it back to -1 and leaves this phase.
        if (readBit_ < 0) readBit_ = kDataBits - 1;
        else --readBit_;
        if (readBit_ < 0) {
            phase_ = Phase::Done;  // one word only: the output floats again
            output_ = true;
        } else {
            output_ = ((data_ >> readBit_) & 1) != 0;
        }
        break;
    case Phase::WriteData:
        data_ = static_cast<uint16_t>(data_ << 1 | (dataIn ? 1 : 0));
        if (++bits_ == kDataBits) phase_ = Phase::Done;
        break;
    // Surplus clocks change nothing, so a complete instruction stays pending until deselect.
    case Phase::Done: break;
    }
}

void Eeprom93C46::decode() {
    const unsigned opcode = kCmdOpcode.of(shift_);
    // Six bits, so the address stays within the 64 words. For opcode 00 its top two bits are the
    // extended command.
    address_ = static_cast<uint8_t>(kCmdAddress.of(shift_));
    bits_ = 0;
    data_ = 0;
    // The default for instructions that need no more bits; Read, Write and Wral override it below.
    // deselected() programs only from Done.
    phase_ = Phase::Done;
    switch (opcode) {
    case Read:  // a dummy 0 comes first
        // The word is copied now, and the read shifts out this copy.
        data_ = words_[address_];
        readBit_ = -1;
        output_ = false;
        phase_ = Phase::ReadData;
        break;
    case Write:
        pending_ = Pending::Write;
        phase_ = Phase::WriteData;
        break;
    case Erase:
        pending_ = Pending::Erase;
        break;
    default:
        switch (kCmdExtended.of(shift_)) {
        // Enabling and disabling take effect on the last command bit, without waiting for
        // deselect.
        case Ewen: writeEnabled_ = true; break;
        case Ewds: writeEnabled_ = false; break;
        case Eral: pending_ = Pending::EraseAll; break;
        case Wral:
            pending_ = Pending::WriteAll;
            phase_ = Phase::WriteData;
            break;
        }
        break;
    }
}

bool Eeprom93C46::dataOut(uint64_t nowUs) const {
    if (!select_) return true;  // floating
    // decode() has set output_ to the dummy 0, so that is what shows until the next rising edge.
    if (phase_ == Phase::ReadData) return output_;
    // Selected after a programming cycle and before a new start bit: the status.
    if (phase_ == Phase::Idle && cycleStarted_) return !busy(nowUs);
    return true;
}

}  // namespace kivo::sim

// ---- Transfers on the lines ----

namespace kivo::sim {

const Line Eeprom93C46::kLines[kLineCount] = {
    {"eeprom.cs", "93C46 chip select"},
    {"eeprom.sk", "93C46 clock, data in taken on its rising edge"},
    {"eeprom.di", "93C46 data in"},
    {"eeprom.do", "93C46 data out (0 busy, 1 ready after a write)"},
};

uint64_t Eeprom93C46::lineLevels(uint64_t nowUs) const {
    return (select_ ? 1u : 0u) | (clock_ ? 2u : 0u) | (dataIn_ ? 4u : 0u) | (dataOut(nowUs) ? 8u : 0u);
}

void Eeprom93C46Transfers::lines(uint64_t timeUs, bool select, bool clock, bool dataIn, const Emit &emit) {
    if (!select) {
        close(emit);
        // The clock level is followed while deselected too, so the next transfer knows the level
        // that stood before it.
        bits_.clock = clock;
        return;
    }
    if (!bits_.active) {
        const bool wasClock = bits_.clock;
        bits_.begin(timeUs);
        // Put back after begin(), so the level from before the selection holds whatever begin()
        // does to it.
        bits_.clock = wasClock;
    }
    bits_.lines(clock, dataIn);
}

void Eeprom93C46Transfers::close(const Emit &emit) {
    if (!bits_.active) return;
    // Cleared first, so a second close() reports nothing.
    bits_.active = false;
    const std::vector<int> &in = bits_.sent;
    const std::vector<int> &out = bits_.received;
    const uint64_t t = bits_.startUs;
    size_t start = 0;
    while (start < in.size() && in[start] == 0) ++start;
    if (start == in.size()) {  // no start bit: chip selected to watch the ready line
        if (out.empty()) return;
        size_t polls = 0;
        while (polls < out.size() && out[polls] == 0) ++polls;
        // Samples 0, 0, 1 give "ready after 3 polls"; a first sample of 1 gives "1 poll".
        if (polls < out.size())
            emit(t, "EEPROM: ready after " + std::to_string(polls + 1) + " poll" + (polls ? "s" : ""));
        else
            emit(t, "EEPROM: still busy after " + std::to_string(out.size()) + " polls");
        return;
    }
    const size_t op = start + 1;
    const size_t commandBits = kCommandBits, dataBits = kDataBits;
    // With two leading zeros, `op` is 3 and at least 11 bits are needed. The count reported
    // includes the start bit but not the zeros.
    if (in.size() < op + commandBits) {
        emit(t, "EEPROM: incomplete command (" + std::to_string(in.size() - start) + " bits)");
        return;
    }
    const unsigned command = SerialBits::value(in, op, commandBits, true);
    const unsigned opcode = kCmdOpcode.of(command);
    const unsigned address = kCmdAddress.of(command);
    const size_t dataAt = op + commandBits;
    const std::string word = "word " + std::to_string(address);
    switch (opcode) {
    case Read:  // the driver samples the 16 bits after the dummy 0
        if (out.size() < dataBits) {
            emit(t, "EEPROM: READ " + word + ", only " + std::to_string(out.size()) + " bits read");
            return;
        }
        // Takes the last 16 samples, so a sample of the dummy 0 before them does no harm.
        emit(t, "EEPROM: READ " + word + " -> " + hex16(SerialBits::value(out, out.size() - dataBits, dataBits, true)));
        return;
    case Write:
        // Bits beyond the sixteenth are ignored, as in the model's Done phase.
        if (in.size() < dataAt + dataBits) {
            emit(t, "EEPROM: WRITE " + word + " with too few data bits");
            return;
        }
        emit(t, "EEPROM: WRITE " + word + " <- " + hex16(SerialBits::value(in, dataAt, dataBits, true)));
        return;
    case Erase: emit(t, "EEPROM: ERASE " + word); return;
    default: {
        static const char *const kNames[] = {"EWDS (writes disabled)", "WRAL (write all)", "ERAL (erase all)",
                                             "EWEN (writes enabled)"};
        emit(t, std::string("EEPROM: ") + kNames[kCmdExtended.of(command)]);
        return;
    }
    }
}

}  // namespace kivo::sim
