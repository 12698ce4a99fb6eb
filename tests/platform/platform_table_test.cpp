// KivoSetPlatform: copies, NULL entries take their defaults, NULL restores the default.
#include <gtest/gtest.h>

#include "kivo_board.h"
#include "kivo_platform.h"

namespace {

int answers = 0;

int answerFortyTwo(void *, uint32_t, void *, uint32_t, void *out, uint32_t outSize, uint32_t *) {
    ++answers;
    if (out != nullptr && outSize >= 1) static_cast<uint8_t *>(out)[0] = 42;
    return 1;
}

TEST(PlatformTable, is_copied_when_installed) {
    KivoPlatform table{};
    table.ioControl = answerFortyTwo;
    KivoSetPlatform(&table);
    table.ioControl = nullptr;  // the caller's copy no longer matters
    EXPECT_EQ(IoReadByte(0xBCA00000u), 42);
    KivoSetPlatform(nullptr);
}

TEST(PlatformTable, null_restores_the_default_which_refuses_every_request) {
    KivoPlatform table{};
    table.ioControl = answerFortyTwo;
    KivoSetPlatform(&table);
    KivoSetPlatform(nullptr);
    answers = 0;
    EXPECT_EQ(IoReadByte(0xBCA00000u), 0);
    EXPECT_EQ(answers, 0);
}

TEST(PlatformTable, entries_left_null_take_their_defaults) {
    KivoPlatform table{};  // no entries at all
    KivoSetPlatform(&table);
    EXPECT_EQ(IoReadByte(0xBCA00000u), 0);  // default ioControl refuses
    IoWriteByte(0xBCA00000u, 1);             // and the follow-up call does nothing
    KivoSetPlatform(nullptr);
}

}  // namespace
