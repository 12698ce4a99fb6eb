// The bounded writer behind the library's debug lines: hexadecimal as the
// lines print it, and text cut off where the buffer ends, always terminated.
#include <gtest/gtest.h>

#include <string>

#include "wide_text.h"

namespace {

struct HexCase {
    size_t capacity;
    uint32_t value;
    const char16_t *expected;
};

TEST(WideWriter, HexDigitsWithoutLeadingZerosCutWhereTheBufferEnds) {
    const HexCase cases[] = {
        {32, 0, u"IoReadByte 0"},
        {32, 0x7, u"IoReadByte 7"},
        {32, 0x10, u"IoReadByte 10"},
        {32, 0xbca00006u, u"IoReadByte bca00006"},
        {32, 0xffffffffu, u"IoReadByte ffffffff"},
        {32, 0x80000000u, u"IoReadByte 80000000"},
        {20, 0xbca00006u, u"IoReadByte bca00006"},  // exactly room for the terminator
        {19, 0xbca00006u, u"IoReadByte bca0000"},   // the leading digits that fit
        {13, 0xbca00006u, u"IoReadByte b"},
        {12, 0xbca00006u, u"IoReadByte "},
    };
    for (const HexCase &c : cases) {
        char16_t line[32];
        for (char16_t &ch : line) ch = u'#';
        kivo::WideWriter writer(line, c.capacity);
        writer.put(u"IoReadByte ");
        writer.putHex(c.value);
        EXPECT_EQ(std::u16string(line), std::u16string(c.expected)) << "capacity " << c.capacity;
        if (c.capacity < 32) {
            EXPECT_EQ(line[c.capacity], u'#') << "wrote past the buffer";
        }
    }
}

}  // namespace
