// The 93C46 model; eeprom_93c46.h says what it covers and what it leaves out.
#include "eeprom_93c46.h"

namespace kivo::sim {

namespace {
constexpr int kCommandBits = 8;  // opcode and six address bits
constexpr int kDataBits = 16;
}  // namespace

Eeprom93C46::Eeprom93C46() {
    for (uint16_t &w : words_) w = 0xFFFF;  // erased
}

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
    return cycleStarted_ && (stayBusy_ || nowUs < busyUntilUs_);
}

void Eeprom93C46::setLines(bool select, bool clock, bool dataIn, uint64_t nowUs) {
    const bool selecting = select && !select_;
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
            busyUntilUs_ = nowUs + kWriteCycleUs;
        }
    } else if (!busy(nowUs)) {
        cycleStarted_ = false;  // the status of a finished cycle has been shown
    }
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
            cycleStarted_ = false;
        }
        break;
    case Phase::Command:
        shift_ = shift_ << 1 | (dataIn ? 1u : 0u);
        if (++bits_ == kCommandBits) decode();
        break;
    case Phase::ReadData:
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
    case Phase::Done: break;
    }
}

void Eeprom93C46::decode() {
    const uint8_t opcode = static_cast<uint8_t>(shift_ >> 6);
    address_ = static_cast<uint8_t>(shift_ & 0x3F);
    bits_ = 0;
    data_ = 0;
    phase_ = Phase::Done;
    switch (opcode) {
    case 2:  // READ: a dummy 0 comes first
        data_ = words_[address_];
        readBit_ = -1;
        output_ = false;
        phase_ = Phase::ReadData;
        break;
    case 1:  // WRITE
        pending_ = Pending::Write;
        phase_ = Phase::WriteData;
        break;
    case 3:  // ERASE
        pending_ = Pending::Erase;
        break;
    default:  // 00: the next two bits choose
        switch (address_ >> 4) {
        case 3: writeEnabled_ = true; break;   // EWEN
        case 0: writeEnabled_ = false; break;  // EWDS
        case 2: pending_ = Pending::EraseAll; break;
        case 1:
            pending_ = Pending::WriteAll;
            phase_ = Phase::WriteData;
            break;
        }
        break;
    }
}

bool Eeprom93C46::dataOut(uint64_t nowUs) const {
    if (!select_) return true;  // floating
    if (phase_ == Phase::ReadData) return output_;
    // Selected after a programming cycle and before a new start bit: the status.
    if (phase_ == Phase::Idle && cycleStarted_) return !busy(nowUs);
    return true;
}

}  // namespace kivo::sim
