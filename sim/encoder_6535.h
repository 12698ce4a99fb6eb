// Simulated encoder module 6535.
//
// Models: three axes (1 to 3) whose positions, in counts, are set or move at a
// signed speed in virtual time; per axis a 16-bit up/down counter that follows
// the position and wraps at 16 bits; the axis control byte with its counter
// clear (bit 2 at 0 clears the counter and holds it at 0, counting starts from
// 0 when the bit returns to 1) and its read select (bits 0-1): selecting the
// low byte latches the count, the high byte is then read from the same latch,
// so the two bytes of one read always belong together; the index bits at +8
// and the identification byte 13 at +0.
//
// Does not model: the mode bits 3 to 7 (kept, without effect: the position is
// counted as the counter sees it), the quadrature signals themselves, input
// filters or a counting rate limit, index pulses in time (the index bits are
// static inputs that the test or application sets). A read port whose select is
// neither low nor high, and every port the module does not drive, reads 0xFF
// (pulled-up data lines). At power-on and after a restart every control byte is
// 0: counters held clear, low byte selected.
#pragma once

#include <cstdint>

#include "bus.h"
#include "module.h"
#include "register_fields.h"

namespace kivo::sim {

class Encoder6535 final : public Module {
public:
    static constexpr uint8_t kIdentification = 13;
    static constexpr int kAxes = 3;
    static constexpr Field kIndexInputs{0, 3};  // of the index port, one for each axis
    static constexpr uint8_t kIndexBits = kIndexInputs.mask();

    // Axis numbers 1 to 3; the setters refuse (false) every other number, the
    // getters give 0 for it.
    // Puts the axis at a position now; its speed stays. The counter counts the jump.
    bool setPosition(int axis, int64_t counts);
    // From now on the axis moves at this many counts per second (negative: down).
    bool setSpeed(int axis, int32_t countsPerSecond);
    int64_t position(int axis) const;
    int32_t speed(int axis) const;
    // The axis's 16-bit counter as it stands now, and its last control byte.
    uint16_t count(int axis) const;
    uint8_t control(int axis) const;

    // Index bits 0 to 2 (bit 0 axis 1) shown at +8; false for values above 7.
    bool setIndex(uint8_t bits);
    uint8_t index() const { return index_; }

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void advanceTo(uint64_t nowUs) override;
    void restart() override;
    static constexpr const char *kName = "6535";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

private:
    struct Axis {
        // Counts in two's complement, so that a position wraps instead of overflowing.
        uint64_t position = 0;
        int32_t speed = 0;
        // Count-microseconds moved but not yet a whole count; same sign as the speed.
        int64_t fraction = 0;
        uint64_t zero = 0;    // position at which the counter last left the clear
        uint8_t control = 0;  // power-on: held clear, low byte selected
        uint16_t latch = 0;   // count latched by the last select of the low byte
    };

    static bool validAxis(int axis) { return axis >= 1 && axis <= kAxes; }
    static uint16_t counterOf(const Axis &axis);

    Axis axes_[kAxes];
    uint8_t index_ = 0;
    uint64_t nowUs_ = 0;
};

}  // namespace kivo::sim
