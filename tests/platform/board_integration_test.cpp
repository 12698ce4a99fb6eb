// The library against the simulated digital module and board: what a user of
// the digital I/O and the controller services sees.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_services.h"
#include "digital_module.h"
#include "kivo_board.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::BoardServices;
using kivo::sim::DigitalModule;

// Calls the library's public functions on a simulated controller and checks each effect from both
// sides: through the library's own read calls and directly on the simulated module and board. The
// controller is set up with the board services and one digital module, which answers in slot 1.
// Tests move simulated time on with sim.advance, and that is what lets a watchdog expire or a
// requested restart happen. A restart clears the module's outputs and their record but keeps the
// EEPROM bytes and the watchdog event, so the tests read these again afterwards.
class OnTheBoard : public kivo::test::SimTest {
protected:
    // The application's main loop: 100 ms of work a turn, feeding the
    // watchdogs at the end of each turn when asked.
    void runTurns(int turns, bool feed) {
        for (int i = 0; i < turns; ++i) {
            // Time passes before the feed, so a watchdog sees a full 100 ms gap before each reset.
            sim.advance(100'000);
            if (feed) {
                EXPECT_EQ(WatchDogReset(), 1);
            }
        }
    }

    // Both references point into sim, a base class member, which is constructed before them.
    BoardServices &board = sim.installBoard<BoardServices>();
    DigitalModule &module = sim.insert<DigitalModule>();
};

TEST_F(OnTheBoard, the_digital_module_is_identified_by_its_own_byte) {
    EXPECT_EQ(GetModuleType(1), 0x80);
    char text[8];
    // The 19 is a result of its own, not the length of the four-character name.
    EXPECT_EQ(GetNameOfModule(1, text), 19);
    EXPECT_EQ(std::string(text), "6429");
}

TEST_F(OnTheBoard, a_pattern_written_with_do_32_drives_the_outputs_and_reads_back) {
    EXPECT_EQ(DO_32(1, 0xA5C3F00Fu), 1);
    EXPECT_EQ(module.outputs(), 0xA5C3F00Fu);
    EXPECT_EQ(DO_32_RB(1), 0xA5C3F00Fu);
    EXPECT_EQ(board.slotOutput(1)->leds, 0xA5C3F00Fu);
    EXPECT_EQ(board.slotOutput(1)->ledWidth, 32);
}

// 0x00F0 with bit 15 set is 0x80F0, and clearing bit 4 leaves 0x80E0. Each bit call starts from
// the value written before it.
TEST_F(OnTheBoard, single_output_bits_build_on_what_was_written) {
    DO_16(1, 0x00F0);
    DO_16_BW(1, 15, 1);
    DO_16_BW(1, 4, 0);
    EXPECT_EQ(module.outputs(), 0x80E0u);
    EXPECT_EQ(DO_16_RB(1), 0x80E0u);
    EXPECT_EQ(board.slotOutput(1)->leds, 0x80E0u);
    DIO_DO_16(1, 0x1111);  // no LED update
    EXPECT_EQ(board.slotOutput(1)->leds, 0x80E0u);
    EXPECT_EQ(module.outputs(), 0x1111u);
}

TEST_F(OnTheBoard, inputs_set_on_the_module_read_as_active_bits) {
    module.setInputs(0x80018001u);
    EXPECT_EQ(DI_32(1), 0x80018001u);
    EXPECT_EQ(DI_8(1), 0x01u);
    // Active inputs are 0 bits at the ports, so the low two ports give 0x7FFE, whose 32-bit
    // complement is 0xFFFF8001.
    EXPECT_EQ(DI_16(1), 0xFFFF8001u);  // the complement fills bits 16 to 31
    EXPECT_EQ(DI_16_BW(1, 15), 1);
    EXPECT_EQ(DI_16_BW(1, 14), 0);
    EXPECT_EQ(DI_32_BW(1, 31), 1);
    EXPECT_EQ(DI_32_BW(1, 30), 0);
}

TEST_F(OnTheBoard, an_eeprom_byte_reads_back_and_survives_a_restart) {
    EXPECT_EQ(WriteEEP(3, 0x44, 0xC7), 1);
    EXPECT_EQ(ReadEEP(3, 0x44), 0xC7);
    // The neighbouring byte still reads 0xFF, so the write touched one address only.
    EXPECT_EQ(ReadEEP(3, 0x45), 0xFF);
    sim.restart();
    EXPECT_EQ(ReadEEP(3, 0x44), 0xC7);
    EXPECT_EQ(ReadEEP(8, 0), 0);  // refused: outside the EEPROM
    EXPECT_EQ(WriteEEP(8, 0, 1), 0);
}

TEST_F(OnTheBoard, an_armed_watchdog_that_is_not_fed_restarts_the_controller) {
    DO_32(1, 0xFF);
    EXPECT_EQ(EnableWDT(200), 1);
    runTurns(4, /*feed=*/false);
    EXPECT_EQ(sim.restarts(), 1u);
    EXPECT_EQ(WatchDogSWEven(), 1u);
    EXPECT_EQ(module.outputs(), 0u);  // the module came back at power-on
    // The read-back record is cleared along with the outputs, so the two still agree after the
    // restart.
    EXPECT_EQ(DO_32_RB(1), 0u);
    // The event outlives the restart and stays at 1 until it is cleared here.
    EXPECT_EQ(ClearWDTSWEven(), 1);
    EXPECT_EQ(WatchDogSWEven(), 0u);
}

TEST_F(OnTheBoard, a_watchdog_that_is_fed_does_not_restart) {
    EXPECT_EQ(EnableWDT(200), 1);
    EXPECT_EQ(EnableOSWDT(300), 1);
    // One WatchDogReset per turn has to keep both watchdogs quiet through 20 turns, 2 seconds in
    // all.
    runTurns(20, /*feed=*/true);
    EXPECT_EQ(sim.restarts(), 0u);
    EXPECT_EQ(WatchDogSWEven(), 0u);
    EXPECT_EQ(DisableWDT(), 1);
    EXPECT_EQ(DisableOSWDT(), 1);
    // Ten seconds without a feed show that both watchdogs are really off.
    sim.advance(10'000'000);
    EXPECT_EQ(sim.restarts(), 0u);
}

TEST_F(OnTheBoard, reboot_restarts_the_controller_shortly_after) {
    EXPECT_EQ(reboot(), 1);
    EXPECT_EQ(sim.restarts(), 0u);  // it does not wait
    sim.advance(1000);
    EXPECT_EQ(sim.restarts(), 1u);
}

TEST_F(OnTheBoard, the_os_version_comes_from_the_registry_or_the_fallback) {
    char16_t text[100];
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"OS Version unable to confirm");
    board.setRegistryString(KIVO_ROOT_LOCAL_MACHINE, u"QARVEN", u"OSVersion", u"WinCE 6.00 R3");
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"WinCE 6.00 R3");
    // 99 characters and the terminator fill the 200-byte buffer exactly
    board.setRegistryString(KIVO_ROOT_LOCAL_MACHINE, u"QARVEN", u"OSVersion",
                            std::u16string(99, u'v'));
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), std::u16string(99, u'v'));
    // a text that needs more than the 200-byte buffer is not read
    board.setRegistryString(KIVO_ROOT_LOCAL_MACHINE, u"QARVEN", u"OSVersion",
                            std::u16string(100, u'v'));
    // The fallback replaces the 99 characters left by the previous call, so the caller never sees
    // a stale version.
    GetOSversion(text);
    EXPECT_EQ(std::u16string(text), u"OS Version unable to confirm");
}

TEST_F(OnTheBoard, identity_and_flash_services_reach_the_board) {
    board.setSerialNumber(0x00C0FFEEu);
    uint32_t word = 0;
    EXPECT_EQ(GetSystemSerialNumber(&word), 0);
    EXPECT_EQ(word, 0x00C0FFEEu);
    const uint8_t mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // The MAC and serial number calls return 0 for success and ProgramMAC returns 1 for a refusal,
    // the reverse of the digital output calls.
    EXPECT_EQ(ProgramMAC(6, mac), 0);
    EXPECT_EQ(ProgramMAC(7, mac), 1);  // refused, and now said so
    uint8_t bytes[8] = {};
    EXPECT_EQ(ReadMAC(0, bytes), 0);
    // The reads at offsets 0 and 4 together cover the six address bytes. The buffer has eight,
    // which leaves the second read four bytes of room.
    EXPECT_EQ(ReadMAC(4, bytes + 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(ReadMAC(6, bytes), 1);

    uint32_t size = 0;
    EXPECT_EQ(GetFlashSize_Img(&size), BoardServices::kImageBytes);
    uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(FlashWriteString_Img(0x20, 5, data, sizeof data), 5u);
    uint32_t offset = 0x21;
    // The offset is passed by pointer but not advanced: the same variable still addresses 0x21 in
    // the later reads.
    EXPECT_EQ(READ_BYTE_Img(&offset), uint32_t{'e'});
    EXPECT_EQ(FlashErase_Img(0), 1);
    EXPECT_EQ(READ_BYTE_Img(&offset), 0xFFu);
    // The argument packs the offset above the low 8 bits and the byte into them: 0x21 and 'E'
    // (0x45) make 0x2145.
    EXPECT_EQ(WRITE_BYTE_Img((0x21u << 8) | 'E'), 1u);
    EXPECT_EQ(READ_BYTE_Img(&offset), uint32_t{'E'});
    EXPECT_EQ(FlashWriteString_Reg(0, 5, data, sizeof data), 5u);
    EXPECT_EQ(board.registryFlash()[4], 'o');
}

}  // namespace
