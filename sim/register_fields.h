// The bits of a register as data: a model names each register's offset and
// each field's place once, and both its decoding and its port list read them
// from there ("kSelChannel.of(selection_)", "{"channel", kSelChannel.mask()}").
#pragma once

namespace kivo::sim {

// `width` bits from bit `shift` of a register.
struct Field {
    unsigned shift;
    unsigned width;

    // The field's bits in place.
    constexpr unsigned mask() const { return (width >= 32 ? ~0u : (1u << width) - 1u) << shift; }
    // The field's value in the register value `v`.
    constexpr unsigned of(unsigned v) const { return (v & mask()) >> shift; }
    // `v` with the field set to `field` (cut to its width).
    constexpr unsigned with(unsigned v, unsigned field) const {
        return (v & ~mask()) | ((field << shift) & mask());
    }
    // Whether a one-bit field (a flag) is set in `v`.
    constexpr bool in(unsigned v) const { return (v & mask()) != 0; }
};

// A field of one bit.
constexpr Field bit(unsigned shift) { return {shift, 1}; }

static_assert(Field{3, 2}.mask() == 0x18 && Field{3, 2}.of(0xF7) == 2 && Field{3, 2}.with(0xFF, 1) == 0xEF &&
                  Field{0, 32}.mask() == ~0u && bit(7).in(0x80) && !bit(7).in(0x7F),
              "fields take their bits in place");

}  // namespace kivo::sim
