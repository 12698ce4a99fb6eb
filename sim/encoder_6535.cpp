#include "encoder_6535.h"

namespace kivo::sim {
namespace {

constexpr uint32_t kIdentificationPort = 0;
constexpr uint32_t kIndexPort = 8;
constexpr uint8_t kSelectField = 0x03;
constexpr uint8_t kSelectLow = 0x00;
constexpr uint8_t kSelectHigh = 0x01;
constexpr uint8_t kCountBit = 0x04;  // 0: counter cleared and held at 0
constexpr int64_t kMicrosecondsPerSecond = 1000000;

int64_t asSigned(uint64_t value) {
    return value <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(value)
                                                     : -static_cast<int64_t>(~value) - 1;
}

}  // namespace

uint16_t Encoder6535::counterOf(const Axis &axis) {
    if ((axis.control & kCountBit) == 0) return 0;
    return static_cast<uint16_t>(axis.position - axis.zero);
}

bool Encoder6535::setPosition(int axis, int64_t counts) {
    if (!validAxis(axis)) return false;
    Axis &a = axes_[axis - 1];
    a.position = static_cast<uint64_t>(counts);
    a.fraction = 0;
    return true;
}

bool Encoder6535::setSpeed(int axis, int32_t countsPerSecond) {
    if (!validAxis(axis)) return false;
    Axis &a = axes_[axis - 1];
    a.speed = countsPerSecond;
    a.fraction = 0;  // the part of a count not yet reached is dropped
    return true;
}

int64_t Encoder6535::position(int axis) const {
    return validAxis(axis) ? asSigned(axes_[axis - 1].position) : 0;
}

int32_t Encoder6535::speed(int axis) const { return validAxis(axis) ? axes_[axis - 1].speed : 0; }

uint16_t Encoder6535::count(int axis) const {
    return validAxis(axis) ? counterOf(axes_[axis - 1]) : 0;
}

uint8_t Encoder6535::control(int axis) const {
    return validAxis(axis) ? axes_[axis - 1].control : 0;
}

bool Encoder6535::setIndex(uint8_t bits) {
    if (bits > kIndexBits) return false;
    index_ = bits;
    return true;
}

uint8_t Encoder6535::read(uint32_t offset) {
    if (offset == kIdentificationPort) return kIdentification;
    if (offset == kIndexPort) return index_;
    // Counter byte of axis n at +2 n.
    if (offset % 2 == 0 && validAxis(static_cast<int>(offset / 2))) {
        const Axis &a = axes_[offset / 2 - 1];
        switch (a.control & kSelectField) {
        case kSelectLow: return static_cast<uint8_t>(a.latch & 0xFF);
        case kSelectHigh: return static_cast<uint8_t>(a.latch >> 8);
        default: break;  // the read port is not driven
        }
    }
    return 0xFF;
}

void Encoder6535::write(uint32_t offset, uint8_t value) {
    // Control byte of axis n at +2 (n - 1); other writes reach nothing.
    if (offset % 2 != 0 || !validAxis(static_cast<int>(offset / 2) + 1)) return;
    Axis &a = axes_[offset / 2];
    const bool wasCounting = (a.control & kCountBit) != 0;
    a.control = value;
    // Leaving the clear: the counter starts from 0 at the current position.
    if (!wasCounting && (value & kCountBit) != 0) a.zero = a.position;
    if ((value & kSelectField) == kSelectLow) a.latch = counterOf(a);
}

void Encoder6535::advanceTo(uint64_t nowUs) {
    if (nowUs <= nowUs_) return;
    const uint64_t elapsed = nowUs - nowUs_;
    nowUs_ = nowUs;
    const uint64_t seconds = elapsed / kMicrosecondsPerSecond;
    const int64_t rest = static_cast<int64_t>(elapsed % kMicrosecondsPerSecond);
    for (Axis &a : axes_) {
        if (a.speed == 0) continue;
        // Whole seconds move speed counts each; the rest of a second moves
        // speed × rest / 10^6 counts, with the fraction of a count carried,
        // so the position does not depend on how time was split.
        a.position += static_cast<uint64_t>(static_cast<int64_t>(a.speed)) * seconds;
        const int64_t moved = a.fraction + static_cast<int64_t>(a.speed) * rest;
        a.position += static_cast<uint64_t>(moved / kMicrosecondsPerSecond);
        a.fraction = moved % kMicrosecondsPerSecond;
    }
}

void Encoder6535::restart() {
    for (Axis &a : axes_) {
        a.control = 0;
        a.latch = 0;
    }
}

}  // namespace kivo::sim
