// KivoSetPlatform: copies, NULL entries take their defaults, NULL restores the default.
#include <cstdlib>
#include <string>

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

#ifndef _WIN32
// The built-in platform of a desktop: what a user without the controller sees.
// (A Windows build has the system's own instead: tests/windows.)
class DefaultPlatform : public ::testing::Test {
protected:
    // The notice of the first refused request comes once per process: it is
    // out before a test captures what a call prints.
    void SetUp() override {
        KivoSetPlatform(nullptr);
        ::testing::internal::CaptureStderr();
        IoReadByte(0xBCA00000u);
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        unsetenv("KIVO_DEBUG");
        KivoSetPlatform(nullptr);
    }
};

TEST_F(DefaultPlatform, shows_a_message_box_as_one_caption_and_text_line_on_standard_error) {
    KivoSetPlatform(nullptr);
    ::testing::internal::CaptureStderr();
    DO_8_BW(1, 8, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DO_8_BW: illegle bit order\n");
}

TEST_F(DefaultPlatform, prints_debug_lines_only_when_asked_by_the_environment) {
    unsetenv("KIVO_DEBUG");
    KivoSetPlatform(nullptr);
    ::testing::internal::CaptureStderr();
    IoReadByte(0xBCA00006u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("KIVO_DEBUG", "1", 1);
    KivoSetPlatform(nullptr);
    ::testing::internal::CaptureStderr();
    IoReadByte(0xBCA00006u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "IoReadByte bca00006\r\n");
}

TEST_F(DefaultPlatform, has_a_registry_without_keys) {
    KivoSetPlatform(nullptr);
    char16_t text[100];
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"OS Version unable to confirm");
}
#endif

}  // namespace
