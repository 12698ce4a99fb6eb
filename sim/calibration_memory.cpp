#include "calibration_memory.h"

namespace kivo::sim {
namespace {

constexpr uint8_t kReadOpcode = 0x2;  // "1 0", first bit the high one
constexpr int kOpcodeBits = 2;
constexpr int kAddressBits = 6;
constexpr int kWordBits = 16;
constexpr size_t kBlockBytes = CalibrationMemory::kWords * 2;

std::string blockName(const char *model) { return std::string(model) + ".calibration"; }

}  // namespace

CalibrationMemory::CalibrationMemory() { erase(); }

void CalibrationMemory::erase() {
    for (uint16_t &w : words_) w = 0xFFFF;
}

void CalibrationMemory::restart() {
    lines_ = 0;
    phase_ = Phase::Deselected;
    out_ = false;
}

void CalibrationMemory::controlWrite(uint8_t value) {
    const bool wasSelected = (lines_ & kSelect) != 0;
    const bool selected = (value & kSelect) != 0;
    const bool rising = (lines_ & kClock) == 0 && (value & kClock) != 0;
    lines_ = value;
    if (!selected) {
        phase_ = Phase::Deselected;
        out_ = false;
        return;
    }
    if (!wasSelected) {
        // A new transfer; a clock edge in the same write misses the set-up time.
        phase_ = Phase::AwaitStart;
        out_ = false;
        return;
    }
    if (rising) clockEdge((value & kDataIn) != 0);
}

void CalibrationMemory::clockEdge(bool dataIn) {
    switch (phase_) {
    case Phase::Deselected:
    case Phase::Ignore:
        return;
    case Phase::AwaitStart:
        if (dataIn) {
            phase_ = Phase::Opcode;
            count_ = 0;
            opcode_ = 0;
        }
        return;
    case Phase::Opcode:
        opcode_ = static_cast<uint8_t>((opcode_ << 1) | (dataIn ? 1 : 0));
        if (++count_ == kOpcodeBits) {
            phase_ = opcode_ == kReadOpcode ? Phase::Address : Phase::Ignore;
            count_ = 0;
            address_ = 0;
        }
        return;
    case Phase::Address:
        address_ |= static_cast<uint32_t>(dataIn ? 1 : 0) << count_;
        if (++count_ == kAddressBits) {
            phase_ = Phase::Data;
            count_ = 0;
            out_ = false;  // dummy 0 ahead of the data
        }
        return;
    case Phase::Data:
        // Each rising edge shows the next bit, bit 0 first, then the next word.
        out_ = ((words_[address_] >> count_) & 1u) != 0;
        if (++count_ == kWordBits) {
            count_ = 0;
            address_ = (address_ + 1) % kWords;
        }
        return;
    }
}

void CalibrationMemory::save(NonVolatile &out, const char *model) const {
    std::vector<uint8_t> bytes(kBlockBytes);
    for (int i = 0; i < kWords; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words_[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words_[i] >> 8);
    }
    out[blockName(model)] = std::move(bytes);
}

void CalibrationMemory::load(const NonVolatile &in, const char *model) {
    const auto it = in.find(blockName(model));
    if (it == in.end() || it->second.size() != kBlockBytes) return;
    for (int i = 0; i < kWords; ++i)
        words_[i] = static_cast<uint16_t>(it->second[2 * i] | (it->second[2 * i + 1] << 8));
}

}  // namespace kivo::sim
