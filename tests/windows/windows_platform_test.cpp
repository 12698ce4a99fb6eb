// KivoSDK.dll with its built-in Windows platform, as a program on the
// controller uses it: requests go through the kernel's I/O control call (here
// the stand-in coredll.dll and its simulated controller), the version text
// comes from the system registry.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "kivosim.h"

namespace {

class WindowsPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        sim = kivosim_create();  // the controller behind the kernel
        ASSERT_NE(sim, nullptr);
        KivoSetPlatform(nullptr);
    }
    void TearDown() override { kivosim_destroy(sim); }

    std::vector<KivoSimEvent> trace() const {
        std::vector<KivoSimEvent> events(kivosim_trace_size(sim));
        for (size_t i = 0; i < events.size(); ++i) kivosim_trace_event(sim, i, &events[i]);
        return events;
    }

    KivoSim *sim = nullptr;
};

TEST_F(WindowsPlatform, port_requests_reach_the_kernel_as_the_library_made_them) {
    kivosim_insert_plain(sim, 97);
    kivosim_trace_clear(sim);
    IoWriteByte(0xBCA00002u, 0x1A5);
    EXPECT_EQ(IoReadByte(0xBCA00000u), 97);
    EXPECT_EQ(GetModuleType(1), 0x80);

    // Only the port accesses: the follow-up call and the debug lines go to the
    // system, not to the kernel's I/O control handler.
    const std::vector<KivoSimEvent> events = trace();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, KIVOSIM_PORT_WRITE);
    EXPECT_EQ(events[0].address, 0xBCA00002u);
    EXPECT_EQ(events[0].value, 0xA5u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(events[i].kind, KIVOSIM_PORT_READ);
        EXPECT_EQ(events[i].address, 0xBCA00000u);
        EXPECT_EQ(events[i].value, 97u);
    }
}

TEST_F(WindowsPlatform, board_services_reach_the_kernel_in_cell_form) {
    EXPECT_EQ(WriteEEP(3, 200, 0x5C), 1);
    uint8_t stored = 0;
    ASSERT_EQ(kivosim_eeprom_byte(sim, 3, 200, &stored), 1);
    EXPECT_EQ(stored, 0x5C);
    EXPECT_EQ(ReadEEP(3, 200), 0x5C);

    kivosim_set_serial_number(sim, 0x12345678u);
    uint32_t serial = 0;
    EXPECT_EQ(GetSystemSerialNumber(&serial), 0);
    EXPECT_EQ(serial, 0x12345678u);

    const uint8_t mac[6] = {0x00, 0x0E, 0xC6, 0x01, 0x02, 0x03};
    kivosim_set_mac(sim, mac);
    uint8_t read[4] = {};
    EXPECT_EQ(ReadMAC(2, read), 0);  // the bytes from the third on
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>(mac + 2, mac + 6));
}

TEST_F(WindowsPlatform, a_refusing_kernel_gives_the_refusal_results) {
    kivosim_insert_plain(sim, 97);
    kivosim_refuse_requests(sim, 1);
    EXPECT_EQ(IoReadByte(0xBCA00000u), 0);
    EXPECT_EQ(GetModuleType(1), 0);
    uint32_t serial = 0;
    EXPECT_EQ(GetSystemSerialNumber(&serial), 1);
    EXPECT_EQ(WriteEEP(0, 0, 1), 0);
    EXPECT_EQ(ReadEEP(0, 0), 0);
}

// A program's own entry replaces that one default only: here the message box,
// which would need a window; the requests still go to the kernel.
struct ShownBox {
    std::u16string text, caption;
    uint32_t style = 0xFFFFFFFFu;
    int count = 0;
};

TEST_F(WindowsPlatform, an_entry_of_the_program_replaces_only_that_default) {
    static ShownBox shown;
    shown = {};
    KivoPlatform platform{};
    platform.messageBox = [](void *, const char16_t *text, const char16_t *caption, uint32_t style) {
        shown = {text, caption, style, shown.count + 1};
        return 1;
    };
    KivoSetPlatform(&platform);
    kivosim_insert_digital(sim);
    kivosim_trace_clear(sim);

    DO_8_BW(1, 8, 1);  // bit 8 of an 8-bit port: refused with a message box
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, u"DO_8_BW");
    EXPECT_EQ(shown.text, u"illegle bit order");
    EXPECT_EQ(shown.style, 0u);
    // Its read-back of the outputs went through the kernel, the box did not.
    const std::vector<KivoSimEvent> events = trace();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].kind, KIVOSIM_MESSAGE_BOX);
    EXPECT_NE(events[0].kind, KIVOSIM_REFUSED);
    KivoSetPlatform(nullptr);
}

// reg.exe of the system writes the registry that the library reads. One test
// only: the cases share the one key of the machine.
void registry(const std::string &command) {
    ASSERT_EQ(std::system(("reg " + command + " >nul 2>&1").c_str()), 0) << command;
}

std::u16string osVersion() {
    char16_t text[100];
    GetOSversion(text);
    return text;
}

TEST(WindowsRegistry, the_os_version_is_the_local_machine_value_or_the_fallback) {
    KivoSetPlatform(nullptr);
    std::system("reg delete HKLM\\QARVEN /f >nul 2>&1");
    EXPECT_EQ(osVersion(), u"OS Version unable to confirm");

    registry("add HKLM\\QARVEN /f");
    EXPECT_EQ(osVersion(), u"OS Version unable to confirm");  // a key without the value

    registry("add HKLM\\QARVEN /v OSVersion /t REG_SZ /d \"Windows CE 6.0 R3\" /f");
    EXPECT_EQ(osVersion(), u"Windows CE 6.0 R3");

    // The value buffer holds 100 characters: 99 and the terminator fit, a
    // longer value makes the query fail (more data than room).
    registry("add HKLM\\QARVEN /v OSVersion /t REG_SZ /d " + std::string(99, 'v') + " /f");
    EXPECT_EQ(osVersion(), std::u16string(99, u'v'));
    registry("add HKLM\\QARVEN /v OSVersion /t REG_SZ /d " + std::string(100, 'v') + " /f");
    EXPECT_EQ(osVersion(), u"OS Version unable to confirm");

    registry("delete HKLM\\QARVEN /f");
    EXPECT_EQ(osVersion(), u"OS Version unable to confirm");
}

}  // namespace
