// Bounded UTF-16 text building and copying, without allocation, and UTF-16 to
// UTF-8: a small internal utility that the library, the simulator and the tool
// all use (it is not part of any of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivo {

// The two hexadecimal digits of every byte, "00" to "ff".
struct HexPairs {
    char16_t pairs[256][2];
    constexpr HexPairs() : pairs() {
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = u"0123456789abcdef"[b >> 4];
            pairs[b][1] = u"0123456789abcdef"[b & 0xF];
        }
    }
};
inline constexpr HexPairs kHexPairs{};

// Appends to a caller's buffer of `capacity` characters, always leaving it
// terminated; text that does not fit is cut off.
class WideWriter {
public:
    WideWriter(char16_t *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
        if (capacity_ > 0) buffer_[0] = 0;
    }

    // A literal: its length is known, so it is copied in one go, with its
    // terminator, when it fits.
    template <size_t N>
    void put(const char16_t (&text)[N]) {
        if (length_ + N <= capacity_) {
            std::memcpy(buffer_ + length_, text, N * sizeof(char16_t));
            length_ += N - 1;
            return;
        }
        putRun(text, N - 1);
    }
    // Any terminated text.
    void putText(const char16_t *text) {
        size_t n = 0;
        while (text[n] != 0) ++n;
        putRun(text, n);
    }

    // Lower-case hexadecimal without prefix or leading zeros.
    [[gnu::always_inline]] void putHex(uint32_t value) {
#if defined(__GNUC__)
        size_t count = value == 0 ? 1 : (35u - static_cast<unsigned>(__builtin_clz(value))) / 4u;
#else
        size_t count = 1;
        for (uint32_t rest = value >> 4; rest != 0; rest >>= 4) ++count;
#endif
        if (length_ + count < capacity_) {
            // Two digits a byte from a table: the line of every port read
            // with debug output is built here, and its addresses have eight.
            char16_t digits[8];
            for (int byte = 0; byte < 4; ++byte) {
                const char16_t *pair = kHexPairs.pairs[(value >> (24 - 8 * byte)) & 0xFFu];
                digits[2 * byte] = pair[0];
                digits[2 * byte + 1] = pair[1];
            }
            char16_t *out = buffer_ + length_;
            if (count == 8) {
                std::memcpy(out, digits, sizeof digits);
            } else {
                for (size_t i = 0; i < count; ++i) out[i] = digits[8 - count + i];
            }
            length_ += count;
        } else {
            // The leading digits that fit.
            while (count-- > 0) putChar(digit(value >> (4 * count)));
        }
        terminate();
    }

private:
    // Characters beyond the room are dropped; each put ends with the terminator.
    void putRun(const char16_t *text, size_t n) {
        const size_t room = length_ + 1 < capacity_ ? capacity_ - length_ - 1 : 0;
        if (n > room) n = room;
        std::memcpy(buffer_ + length_, text, n * sizeof(char16_t));
        length_ += n;
        terminate();
    }
    void putChar(char16_t c) {
        if (length_ + 1 < capacity_) buffer_[length_++] = c;
    }
    static char16_t digit(uint32_t value) { return u"0123456789abcdef"[value & 0xFu]; }
    void terminate() {
        if (capacity_ > 0) buffer_[length_] = 0;
    }

    char16_t *buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

// Calls put(byte) for each UTF-8 byte of a terminated UTF-16 text; surrogate
// pairs become one four-byte sequence. Allocates nothing.
template <typename Put>
void forEachUtf8Byte(const char16_t *text, Put put) {
    if (text == nullptr) return;
    for (const char16_t *p = text; *p != 0; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        }
        if (c < 0x80) {
            put(static_cast<char>(c));
        } else if (c < 0x800) {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put(static_cast<char>(0xE0 | (c >> 12)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (c >> 18)));
            put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// Copies at most `limit` characters of `source` (stopping at its terminator)
// and terminates `target`, which holds `limit` + 1 characters.
inline void copyWide(char16_t *target, const char16_t *source, size_t limit) {
    size_t n = 0;
    for (; n < limit && source[n] != 0; ++n) target[n] = source[n];
    target[n] = 0;
}

}  // namespace kivo
