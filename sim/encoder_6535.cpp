#include "encoder_6535.h"

#include "register_fields.h"

namespace kivo::sim {
namespace {

// Registers: axis n (1 to 3) is written its control byte at +2 (n - 1) and
// read its counter byte at +2 n.
constexpr uint32_t kIdentificationPort = 0;
constexpr uint32_t kIndexPort = 8;
constexpr uint32_t controlPort(int axis) { return 2 * static_cast<uint32_t>(axis - 1); }
constexpr uint32_t counterPort(int axis) { return 2 * static_cast<uint32_t>(axis); }
// Control byte: which counter byte the read port shows, counting (0: the
// counter cleared and held at 0), the mode bits.
constexpr Field kCtlSelect{0, 2}, kCtlCount = bit(2), kCtlMode{3, 5};
constexpr unsigned kSelectLow = 0, kSelectHigh = 1;
constexpr Field kIndexInputs = Encoder6535::kIndexInputs;
// Lines: the index inputs, then each axis's counting.
constexpr unsigned kLineIndex = 0, kLineCounting = kLineIndex + kIndexInputs.width;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// Avoids converting an out-of-range unsigned value directly. All ones inverts to 0 and gives -1;
// 2^63 inverts to INT64_MAX and gives INT64_MIN without overflowing.
int64_t asSigned(uint64_t value) {
    return value <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(value)
                                                     : -static_cast<int64_t>(~value) - 1;
}

}  // namespace

uint16_t Encoder6535::counterOf(const Axis &axis) {
    if (!kCtlCount.in(axis.control)) return 0;
    return static_cast<uint16_t>(axis.position - axis.zero);
}

// Takes effect at the time of the last advanceTo(). If the clock has run on since, the next
// advance adds that movement to the new position, so advance first; the same holds for setSpeed().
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
    if (offset % 2 == 0 && validAxis(static_cast<int>(offset / 2))) {
        const int axis = static_cast<int>(offset / 2);  // at counterPort(axis)
        const Axis &a = axes_[axis - 1];
        switch (kCtlSelect.of(a.control)) {
        case kSelectLow: return static_cast<uint8_t>(a.latch & 0xFF);
        case kSelectHigh: return static_cast<uint8_t>(a.latch >> 8);
        default: break;  // the read port is not driven
        }
    }
    return 0xFF;
}

void Encoder6535::write(uint32_t offset, uint8_t value) {
    // Control bytes only (at controlPort(axis)); other writes reach nothing.
    if (offset % 2 != 0 || !validAxis(static_cast<int>(offset / 2) + 1)) return;
    Axis &a = axes_[offset / 2];
    const bool wasCounting = kCtlCount.in(a.control);
    a.control = value;
    // Leaving the clear: the counter starts from 0 at the current position.
    if (!wasCounting && kCtlCount.in(value)) a.zero = a.position;
    if (kCtlSelect.of(value) == kSelectLow) a.latch = counterOf(a);
}

void Encoder6535::advanceTo(uint64_t nowUs) {
    // Time that stands still or runs backwards is ignored, so no axis moves twice over the same
    // interval.
    if (nowUs <= nowUs_) return;
    const uint64_t elapsed = nowUs - nowUs_;
    nowUs_ = nowUs;
    // Splitting off whole seconds keeps the signed product below within 64 bits: a 32-bit speed
    // times less than 10^6 is about 2.1 × 10^15 at most. The whole-second part is multiplied
    // unsigned, where wrapping is defined.
    const uint64_t seconds = elapsed / kMicrosecondsPerSecond;
    const int64_t rest = static_cast<int64_t>(elapsed % kMicrosecondsPerSecond);
    for (Axis &a : axes_) {
        if (a.speed == 0) continue;
        // Whole seconds move speed counts each; the rest of a second moves
        // speed × rest / 10^6 counts, with the fraction of a count carried,
        // so the position does not depend on how time was split.
        a.position += static_cast<uint64_t>(static_cast<int64_t>(a.speed)) * seconds;
        // At speed 3, half a second gives 1500000: one count, 500000 carried. The next half gives
        // 2000000: two counts, nothing carried, three in all. Division truncates towards zero, so
        // at speed -3 the carry is -500000 and keeps the sign of the speed.
        const int64_t moved = a.fraction + static_cast<int64_t>(a.speed) * rest;
        a.position += static_cast<uint64_t>(moved / kMicrosecondsPerSecond);
        a.fraction = moved % kMicrosecondsPerSecond;
    }
}

// Position, speed and index bits belong to the machine and carry on. The old zero may stay, as it
// is not used while the counter is clear and is set again when counting resumes.
void Encoder6535::restart() {
    for (Axis &a : axes_) {
        a.control = 0;
        a.latch = 0;
    }
}

}  // namespace kivo::sim

// ---- As the bus sees it ----

namespace kivo::sim {
namespace {

constexpr unsigned kSelectBetween = 3;  // neither byte: the read port floats

std::string controlText(uint8_t v) {
    static const char *const kSelect[] = {"low byte", "high byte", "select 2", "between reads"};
    std::string text = kSelect[kCtlSelect.of(v)];
    text += kCtlCount.in(v) ? ", counting" : ", held clear";
    text += ", mode " + hex8(v & kCtlMode.mask());
    return text;
}

std::string indexText(uint8_t v) { return "index bits " + std::to_string(kIndexInputs.of(v)); }

// A counter read: byte select low, read, select high, read, select back
// between reads, on one axis. Shown as the 16-bit value it gave.
class CounterReads : public NamedPorts {
public:
    using NamedPorts::NamedPorts;

    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        // A control byte, or (read) the counter byte, of `axis`.
        const bool control = write && offset % 2 == 0 && offset / 2 < Encoder6535::kAxes;
        const int axis = control ? static_cast<int>(offset / 2 + 1) : static_cast<int>(offset / 2);
        const unsigned select = kCtlSelect.of(value);
        if (control && select == kSelectLow && stage_ < 0) {
            stage_ = 0;
            axis_ = axis;
            held_.hold(t, write, offset, value);
            return;
        }
        if (stage_ >= 0 && axis == axis_) {
            if (!write && offset == counterPort(axis_) && (stage_ == 0 || stage_ == 2)) {
                (stage_ == 0 ? low_ : high_) = value;
                ++stage_;
                held_.hold(t, write, offset, value);
                return;
            }
            if (control && stage_ == 1 && select == kSelectHigh) {
                stage_ = 2;
                held_.hold(t, write, offset, value);
                return;
            }
            if (control && stage_ == 3 && select == kSelectBetween) {
                const unsigned word = static_cast<unsigned>(high_) << 8 | low_;
                emit(held_.startUs(), "axis " + std::to_string(axis_) + " counter -> " + hex16(word) + " (" +
                                          std::to_string(word) + ")");
                held_.clear();
                stage_ = -1;
                return;
            }
        }
        flush(emit);
        NamedPorts::port(t, write, offset, value, emit);
    }

    void flush(const Emit &emit) override {
        // Reset before the replay, so this decoder is no longer in the middle of a read when it is
        // handed over.
        stage_ = -1;
        held_.replay(*this, emit);
    }

private:
    HeldAccesses held_;
    int stage_ = -1;  // -1: no read; 0 low due; 1 select high due; 2 high due; 3 idle select due
    int axis_ = 0;
    uint8_t low_ = 0, high_ = 0;
};

const std::vector<BitField> kControlFields = {
    {"byte select (0 low, 1 high, 3 between reads)", kCtlSelect.mask()},
    {"count (0: cleared and held at 0)", kCtlCount.mask()},
    {"mode", kCtlMode.mask()},
};

}  // namespace

uint64_t Encoder6535::lineLevels() const {
    uint64_t levels = static_cast<uint64_t>(index_) << kLineIndex;
    for (int k = 0; k < kAxes; ++k)
        if (kCtlCount.in(axes_[k].control)) levels |= uint64_t{1} << (kLineCounting + k);
    return levels;
}

const ModuleEntry &Encoder6535::entry() {
    static const ModuleEntry e{
        "6535",
        "6535",
        "6535",
        "encoder module, three axes",
        "encoder",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<Encoder6535>(); },
        {
            {kIdentificationPort, Access::Read, "identification", {}, identificationText},
            {controlPort(1), Access::Write, "axis 1 control", kControlFields, controlText},
            {controlPort(2), Access::Write, "axis 2 control", kControlFields, controlText},
            {controlPort(3), Access::Write, "axis 3 control", kControlFields, controlText},
            {counterPort(1), Access::Read, "axis 1 counter byte", {{"selected counter byte", 0xFF}}},
            {counterPort(2), Access::Read, "axis 2 counter byte", {{"selected counter byte", 0xFF}}},
            {counterPort(3), Access::Read, "axis 3 counter byte", {{"selected counter byte", 0xFF}}},
            {kIndexPort, Access::Read, "index", {{"index inputs of axes 1-3", kIndexInputs.mask()}}, indexText},
        },
        {
            // kLineIndex, then kLineCounting on:
            {"enc.index", "index inputs of axes 1 to 3 (bits 0-2 of +8)", kIndexInputs.width},
            {"enc.1.count", "axis 1 counting (control bit 2), low: held clear"},
            {"enc.2.count", "axis 2 counting (control bit 2), low: held clear"},
            {"enc.3.count", "axis 3 counting (control bit 2), low: held clear"},
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<CounterReads>(entry().ports)); },
        {
            {"encoder axis", kAxes, "16-bit up/down counter, wraps", "counts", "1 count"},
        },
    };
    return e;
}

}  // namespace kivo::sim
