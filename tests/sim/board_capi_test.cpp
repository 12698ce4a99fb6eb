// The simulator's C API for the digital module and the board services, used as
// an application's test would: through the library on the simulated controller.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "kivosim.h"
#include "temp_folder.h"

namespace {

// Checks the simulator's C functions against the library's board and digital functions, setting a
// value on one side and reading it on the other. SetUp creates a simulator and installs its
// platform in the library; library calls take no simulator handle, so they reach the platform
// installed last. Tests that need a second run or a second simulator manage those themselves, and
// TearDown destroys whatever sim then points to.
class SimApi : public ::testing::Test {
protected:
    void SetUp() override { sim = start(); }
    void TearDown() override {
        // Detach first, so that the library never holds the platform of a destroyed simulator.
        KivoSetPlatform(nullptr);
        kivosim_destroy(sim);
    }
    // Creates a simulator and makes it the library's platform. The caller owns the result and must
    // detach the library before destroying it.
    static KivoSim *start() {
        KivoSim *created = kivosim_create();
        KivoPlatform platform;
        kivosim_get_platform(created, &platform);
        KivoSetPlatform(&platform);
        return created;
    }
    KivoSim *sim = nullptr;
};

TEST_F(SimApi, digital_inputs_and_outputs_of_the_module_in_the_slot) {
    ASSERT_EQ(kivosim_insert_digital(sim), 1);
    EXPECT_STREQ(kivosim_module_name(sim), "digital");
    // 0x00008001 sets bits 0 and 15, so the single-bit read of bit 15 below gives 1.
    ASSERT_EQ(kivosim_set_digital_inputs(sim, 0x00008001u), 1);
    EXPECT_EQ(DI_32(1), 0x00008001u);
    EXPECT_EQ(DI_16_BW(1, 15), 1);
    EXPECT_EQ(DO_32(1, 0x12345678u), 1);
    uint32_t outputs = 0;
    ASSERT_EQ(kivosim_digital_outputs(sim, &outputs), 1);
    EXPECT_EQ(outputs, 0x12345678u);
    uint32_t recorded = 0, pattern = 0;
    int width = 0;
    ASSERT_EQ(kivosim_recorded_output(sim, 1, &recorded), 1);
    ASSERT_EQ(kivosim_led_display(sim, 1, &pattern, &width), 1);
    EXPECT_EQ(recorded, 0x12345678u);
    EXPECT_EQ(pattern, 0x12345678u);
    EXPECT_EQ(width, 32);
    // Indexes outside the range, 8 and -1 here, are refused with 0.
    EXPECT_EQ(kivosim_recorded_output(sim, 8, &recorded), 0);
    EXPECT_EQ(kivosim_led_display(sim, -1, &pattern, &width), 0);
}

TEST_F(SimApi, digital_calls_refuse_another_module_or_no_simulator) {
    // With a plain module in the slot, the digital calls return 0 just as they do for a null
    // simulator.
    kivosim_insert_plain(sim, 6);
    uint32_t outputs = 0;
    EXPECT_EQ(kivosim_set_digital_inputs(sim, 1), 0);
    EXPECT_EQ(kivosim_digital_outputs(sim, &outputs), 0);
    EXPECT_EQ(kivosim_insert_digital(nullptr), 0);
    EXPECT_EQ(kivosim_digital_outputs(nullptr, &outputs), 0);
    EXPECT_EQ(kivosim_restart_count(nullptr), 0u);
    EXPECT_EQ(kivosim_set_state_file(nullptr, "x"), 0);
}

TEST_F(SimApi, the_registry_is_filled_with_utf8_texts) {
    // C3 A9 is the two-byte UTF-8 form of U+00E9, which the library returns as one char16_t.
    ASSERT_EQ(kivosim_registry_set_string(sim, "QARVEN", "OSVersion", "CE 6.0 \xC3\xA9"), 1);
    char16_t text[100];
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"CE 6.0 \u00e9");
    // C3 opens a two-byte sequence that never gets its second byte, so the text is refused.
    EXPECT_EQ(kivosim_registry_set_string(sim, "QARVEN", "OSVersion", "bad \xC3"), 0);
    EXPECT_EQ(kivosim_registry_set_string(sim, "QARVEN", nullptr, "x"), 0);
    ASSERT_EQ(kivosim_registry_remove_key(sim, "QARVEN"), 1);
    EXPECT_EQ(kivosim_registry_remove_key(sim, "QARVEN"), 0);
    // With the key gone, the library falls back to its fixed text.
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"OS Version unable to confirm");
}

TEST_F(SimApi, watchdog_restarts_are_counted_in_virtual_time) {
    EXPECT_EQ(EnableWDT(50), 1);
    // 49,000 us is 1 ms short of the 50 ms timeout. The next 1,000 us reach it exactly, and that
    // is enough for the restart.
    kivosim_advance_us(sim, 49'000);
    EXPECT_EQ(kivosim_restart_count(sim), 0u);
    kivosim_advance_us(sim, 1'000);
    EXPECT_EQ(kivosim_restart_count(sim), 1u);
    EXPECT_EQ(kivosim_watchdog_event(sim), 1);
    // The event flag outlasts the restart and stays set until it is cleared here.
    ClearWDTSWEven();
    EXPECT_EQ(kivosim_watchdog_event(sim), 0);
}

TEST_F(SimApi, board_identity_is_set_by_the_test) {
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    ASSERT_EQ(kivosim_set_mac(sim, mac), 1);
    ASSERT_EQ(kivosim_set_serial_number(sim, 4242), 1);
    ASSERT_EQ(kivosim_set_kernel_version(sim, 0x0600), 1);
    // Reads four bytes from offset 2: bytes[0] is mac[2] and bytes[3] is mac[5]. The last one
    // proves the offset, since reading from 0 would give 3 there.
    uint8_t bytes[4] = {};
    EXPECT_EQ(ReadMAC(2, bytes), 0);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[3], 5);
    uint32_t word = 0;
    EXPECT_EQ(GetSystemSerialNumber(&word), 0);
    EXPECT_EQ(word, 4242u);
    EXPECT_EQ(GetKernelVersion(&word), 0);
    EXPECT_EQ(word, 0x0600u);
    uint8_t back[6] = {};
    ASSERT_EQ(kivosim_get_mac(sim, back), 1);
    EXPECT_EQ(back[5], 5);
    EXPECT_EQ(WriteEEP(1, 2, 0x99), 1);
    uint8_t byte = 0;
    ASSERT_EQ(kivosim_eeprom_byte(sim, 1, 2, &byte), 1);
    EXPECT_EQ(byte, 0x99);
    EXPECT_EQ(kivosim_eeprom_byte(sim, 8, 0, &byte), 0);
}

TEST_F(SimApi, a_state_file_carries_eeprom_and_mac_into_the_next_run) {
    const kivo::test::TempFolder folder("kivo-capi");
    const std::string path = folder.path() + "/controller.state";
    ASSERT_EQ(kivosim_set_state_file(sim, path.c_str()), 1) << kivosim_state_error(sim);
    EXPECT_EQ(WriteEEP(0, 9, 0x3E), 1);
    const uint8_t mac[6] = {0x02, 9, 8, 7, 6, 5};
    kivosim_set_mac(sim, mac);
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);

    sim = start();  // the next run of the program
    // A new simulator reads 0xFF before the file is attached, so the 0x3E that follows must come
    // from the file.
    EXPECT_EQ(ReadEEP(0, 9), 0xFF);
    ASSERT_EQ(kivosim_set_state_file(sim, path.c_str()), 1) << kivosim_state_error(sim);
    EXPECT_EQ(ReadEEP(0, 9), 0x3E);
    uint8_t back[6] = {};
    kivosim_get_mac(sim, back);
    EXPECT_EQ(back[1], 9);

    // a damaged file is refused with a reason naming it (once this run lets it go)
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);
    // Gives TearDown a live simulator; the old pointer would be destroyed twice.
    sim = start();
    if (FILE *f = std::fopen(path.c_str(), "r+b")) {
        std::fseek(f, 30, SEEK_SET);
        const int byte = std::fgetc(f);
        // Reading moved the position on by one, so go back to overwrite the same byte. C also
        // requires a seek between a read and a write on one stream. XOR with a nonzero value is
        // sure to change the byte.
        std::fseek(f, 30, SEEK_SET);
        std::fputc(byte ^ 0x5A, f);
        std::fclose(f);
    }
    // Never installed as the library's platform, so it can be destroyed without detaching. Its
    // error text is read before that.
    KivoSim *other = kivosim_create();
    EXPECT_EQ(kivosim_set_state_file(other, path.c_str()), 0);
    EXPECT_NE(std::string(kivosim_state_error(other)).find(path), std::string::npos);
    EXPECT_NE(std::string(kivosim_state_error(other)).find("checksum mismatch"), std::string::npos)
        << kivosim_state_error(other);
    kivosim_destroy(other);
}

}  // namespace
