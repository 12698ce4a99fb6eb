// Driver reset and scan binding, channel modes, XOR register, filter timers and
// input views: exact port sequences and the status codes.
#include <functional>
#include <string>
#include <vector>

#include "counter_fixture.h"

namespace {

using namespace kivo::test;

class CounterSetup : public CounterUnit {};

TEST_F(CounterSetup, init_driver_checks_the_identification_and_clears_the_registers) {
    // Each field gets a value that differs from its reset value, so the checks below show which
    // ones the call really clears and which it leaves alone.
    state().channelMode[entry(3)] = 0x01;
    state().freqConfig[1][0] = 7;
    state().xorShadow[1] = 0x11;
    state().pairShadow[1] = 0x03;
    state().optionShadowLow[1] = 0x05;
    state().optionShadowHigh[1] = 0x0A;
    state().lowPassCount[1][2] = 2000;
    state().refCount[entry(3)] = 0x1234;
    state().overflowCount[entry(3)] = 6;
    state().frequency[entry(3)] = 42.0f;
    EXPECT_EQ(i6472_InitDriver(1), 0);
    // The identification is read first, and the four registers are cleared only after it matches.
    EXPECT_EQ(portTrace(sim), (Steps{R(0, 0x61), W(0, 0), W(8, 0), W(10, 0), W(12, 0)}));
    // One bit per slot: slot 1 is bit 1.
    EXPECT_EQ(state().scanSlotMask, 0x0002);
    EXPECT_EQ(state().scanSlot, 1);
    EXPECT_EQ(state().scanChannel, 0);
    // 0x0C has both pair bits set, which makes the scan pass the channel by. The loop covers the
    // channels of all slots, not just slot 1.
    for (uint8_t mode : state().channelMode) EXPECT_EQ(mode, 0x0C);
    // Three pairs of a time threshold in milliseconds and a count threshold.
    const int16_t defaults[6] = {330, 10, 1000, 3, 100, 30};
    for (const auto &config : state().freqConfig)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(config[i], defaults[i]);
    EXPECT_EQ(state().xorShadow[1], 0);
    EXPECT_EQ(state().pairShadow[1], 0);
    EXPECT_EQ(state().optionShadowLow[1], 0);
    EXPECT_EQ(state().optionShadowHigh[1], 0);
    EXPECT_EQ(state().lowPassCount[1][2], 0);
    // Counts and frequencies are not the driver's to reset.
    EXPECT_EQ(state().refCount[entry(3)], 0x1234);
    EXPECT_EQ(state().overflowCount[entry(3)], 6);
    EXPECT_EQ(state().frequency[entry(3)], 42.0f);
}

TEST_F(CounterSetup, a_failed_init_driver_leaves_no_slot_scanned) {
    state().channelMode[entry(2)] = 0x01;
    EXPECT_EQ(i6472_InitDriver(8), 1);
    // The failed call also drops the slot that an earlier successful call had bound.
    EXPECT_EQ(state().scanSlotMask, 0);
    EXPECT_TRUE(portTrace(sim).empty());

    // Binds slot 1 again, so that the next failure has something to undo.
    ASSERT_EQ(i6472_InitDriver(1), 0);
    state().channelMode[entry(2)] = 0x01;
    // A reading of 0x61 is accepted and 0x62 is not. The second failure has its own status 4,
    // since here the slot exists but holds a different identification.
    module->set(0, 0x62);
    EXPECT_EQ(i6472_InitDriver(1), 4);
    EXPECT_EQ(state().scanSlotMask, 0);
    EXPECT_EQ(state().scanSlot, 0);
    // The modes are reset even though the identification fails.
    EXPECT_EQ(state().channelMode[entry(2)], 0x0C);
}

TEST_F(CounterSetup, slots_without_hardware_are_refused_before_any_port_access) {
    for (int slot : {2, 7}) EXPECT_EQ(i6472_InitDriver(slot), 1) << slot;
    EXPECT_TRUE(portTrace(sim).empty());
}

TEST_F(CounterSetup, set_channel_mode_1_5_0x83_makes_exactly_its_accesses) {
    state().overflowCount[entry(5)] = 9;
    state().frequency[entry(5)] = 12.5f;
    state().baseTime[entry(5)] = 1234;
    // The reading taken at the end of the call becomes both the reference and the last count.
    nextReading(5, 0xFFFC);
    ASSERT_EQ(i6472_SetChannelMode(1, 5, 0x83), 0);
    // The channel's line is inverted, and its option and pair bits are switched off while it
    // loads. 0x70 is the 8254 control word for counter 1, low byte then high byte, mode 0, and the
    // two 0xFF bytes are its count of 0xFFFF. Each byte sent to +48 stands between two writes to
    // +2.
    const Steps restart = {W(0, 0x20), W(12, 0x00), W(8, 0x00),
                           W(2, 0xEF), W(48, 0x70), W(2, 0xFF),
                           W(2, 0x6F), W(48, 0xFF), W(2, 0xFF),
                           W(2, 0x6F), W(48, 0xFF), W(2, 0xFF)};
    // Each pass ends the inversion and starts it again, which gives the counter one falling edge.
    // The first edge loads the count and the other three count it down to 0xFFFC.
    const Steps pulses = repeat(4, {W(0, 0x00), Sleep(2), W(0, 0x20), Sleep(2)});
    // Bit 7 of the mode asks for an inverted input, so XOR bit 5 stays set at the end. The option
    // and pair shadows are then written back, both 0 here.
    const Steps after = {W(0, 0x20), W(12, 0x00), W(8, 0x00), W(12, 0x00)};
    EXPECT_EQ(portTrace(sim), restart + pulses + after + counterRead(5));
    // Function 3 clears the frequency state only, so the planted wrap count stays.
    EXPECT_EQ(state().overflowCount[entry(5)], 9);
    EXPECT_EQ(state().frequency[entry(5)], 0.0f);
    EXPECT_EQ(state().baseTime[entry(5)], 0u);
    EXPECT_EQ(state().refCount[entry(5)], 0xFFFC);
    EXPECT_EQ(state().lastCount[entry(5)], 0xFFFC);
    EXPECT_EQ(state().channelMode[entry(5)], 0x83);
}

TEST_F(CounterSetup, a_set_clears_the_frequency_state_for_functions_2_and_3_else_the_wraps) {
    // One mode for each function, 0 to 3; two of them also carry bit 6 or bit 7, which must not
    // affect what is cleared.
    for (uint16_t mode : {0x00, 0x41, 0x82, 0x03}) {
        const int e = entry(6);
        state().overflowCount[e] = 3;
        state().overflowHigh[e] = 1;
        state().frequency[e] = 10.0f;
        state().firstFrequency[e] = 11.0f;
        state().baseTime[e] = 12;
        state().baseStamp[e] = 13;
        ASSERT_EQ(i6472_SetChannelMode(1, 6, mode), 0);
        // Bit 1 of the mode is set for functions 2 and 3 alone.
        const bool frequencyFunction = (mode & 0x02) != 0;
        EXPECT_EQ(state().overflowCount[e], frequencyFunction ? 3 : 0) << mode;
        EXPECT_EQ(state().overflowHigh[e], frequencyFunction ? 1 : 0) << mode;
        EXPECT_EQ(state().frequency[e], frequencyFunction ? 0.0f : 10.0f) << mode;
        EXPECT_EQ(state().firstFrequency[e], frequencyFunction ? 0.0f : 11.0f) << mode;
        EXPECT_EQ(state().baseTime[e], frequencyFunction ? 0u : 12u) << mode;
        EXPECT_EQ(state().baseStamp[e], frequencyFunction ? 0u : 13u) << mode;
    }
}

TEST_F(CounterSetup, function_0_sets_the_pair_bit_after_the_counter_restart) {
    state().overflowCount[entry(2)] = 4;
    state().overflowHigh[entry(2)] = 1;
    ASSERT_EQ(i6472_SetChannelMode(1, 2, 0x00), 0);
    const std::vector<uint8_t> pairWrites = module->writesTo(8);
    // The restart writes the register with the bit off, then function 0 sets bit 1, the pair of
    // channels 2 and 3.
    EXPECT_EQ(pairWrites, (std::vector<uint8_t>{0x00, 0x02}));
    EXPECT_EQ(state().overflowCount[entry(2)], 0);
    EXPECT_EQ(state().overflowHigh[entry(2)], 0);
    uint16_t mode = 0;
    EXPECT_EQ(i6472_ReadChannelMode(1, 2, &mode), 0);
    // The low byte is the mode 0x00. The high byte 0x02 equals the value last written to +8.
    EXPECT_EQ(mode, 0x0200);
}

TEST_F(CounterSetup, the_restart_clears_only_its_own_option_and_pair_bits_for_a_while) {
    // These two calls plant bits of other channels, which the restart of channel 6 has to keep.
    // Bit 6 of a mode switches on the option bit, in +10 for channel 0 and in +12 for channels 5
    // and 6.
    ASSERT_EQ(i6472_SetChannelMode(1, 0, 0x40), 0);  // function 0: pair bit 0, option bit 0
    ASSERT_EQ(i6472_SetChannelMode(1, 5, 0x41), 0);  // option bit of channel 5: +12 bit 1
    module->clearAccesses();
    ASSERT_EQ(i6472_SetChannelMode(1, 6, 0x40), 0);
    // +12: bit 2 of channel 6 off while loading (bit 1 kept), the copy back, then bit 2 set.
    EXPECT_EQ(module->writesTo(12), (std::vector<uint8_t>{0x02, 0x02, 0x06}));
    // +10 holds no bit of channel 6, so it is not written at all.
    EXPECT_TRUE(module->writesTo(10).empty());
    // +8: pair 3 off while loading (pair 0 kept), then set by function 0.
    EXPECT_EQ(module->writesTo(8), (std::vector<uint8_t>{0x01, 0x09}));
    EXPECT_EQ(state().optionShadowLow[1], 0x01);
    EXPECT_EQ(state().optionShadowHigh[1], 0x06);
    // 0x09 is pair 0 and pair 3. Channel 5 has function 1 and adds no bit for pair 2.
    EXPECT_EQ(state().pairShadow[1], 0x09);
}

struct Refusal {
    const char *call;
    // The call is stored rather than made while the table is built, so that each one runs after
    // the trace is cleared. Several capture the locals of the test by reference and are valid only
    // inside it.
    std::function<int()> run;
    int status;
};

TEST_F(CounterSetup, every_status_code_comes_before_any_port_access) {
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    float f = 0;
    // Rows with several bad arguments fix the order of the checks: slot first, then channel or
    // filter, then mode or time. For example (8, 9, 0x100) gives 1 and (1, 8, 0x100) gives 2.
    // EEPROM addresses are unsigned, so -1 arrives as 0xFFFF and fails the same upper limit as 64.
    const std::vector<Refusal> refusals = {
        {"SetChannelMode slot 0", [] { return i6472_SetChannelMode(0, 0, 0); }, 1},
        {"SetChannelMode slot 2", [] { return i6472_SetChannelMode(2, 0, 0); }, 1},
        {"SetChannelMode slot 8", [] { return i6472_SetChannelMode(8, 9, 0x100); }, 1},
        {"SetChannelMode channel 8", [] { return i6472_SetChannelMode(1, 8, 0x100); }, 2},
        {"SetChannelMode channel -1", [] { return i6472_SetChannelMode(1, -1, 0); }, 2},
        {"SetChannelMode mode 0x100", [] { return i6472_SetChannelMode(1, 0, 0x100); }, 3},
        {"ReadChannelMode slot", [&] { return i6472_ReadChannelMode(0, 0, &u16); }, 1},
        {"ReadChannelMode channel", [&] { return i6472_ReadChannelMode(1, 8, &u16); }, 2},
        {"Set6472XorRegister", [] { return i6472_Set6472XorRegister(3, 1); }, 1},
        {"ReadXorRegister", [&] { return i6472_ReadXorRegister(-1, &u16); }, 1},
        {"SetLowPassUs slot", [] { return i6472_SetLowPassUs(0, 3, 0x8000); }, 1},
        {"SetLowPassUs filter", [] { return i6472_SetLowPassUs(1, 3, 0x8000); }, 2},
        {"SetLowPassUs time", [] { return i6472_SetLowPassUs(1, 2, 0x8000); }, 6},
        {"ReadLowPassUs slot", [&] { return i6472_ReadLowPassUs(0, 0, &u16); }, 1},
        {"ReadLowPassUs filter", [&] { return i6472_ReadLowPassUs(1, -1, &u16); }, 2},
        {"ReadDiXor", [&] { return i6472_ReadDiXor(0, &u16); }, 1},
        {"ReadDiXorLp", [&] { return i6472_ReadDiXorLp(4, &u16); }, 1},
        {"ClrCnt slot", [] { return i6472_ClrCnt(0, 0); }, 1},
        {"ClrCnt channel", [] { return i6472_ClrCnt(1, 8); }, 2},
        {"ReadCntUp slot", [&] { return i6472_ReadCntUp(2, 0, &u32, &u16); }, 1},
        {"ReadCntUp channel -1", [&] { return i6472_ReadCntUp(1, -1, &u32, &u16); }, 2},
        {"ReadCntUpDown slot", [&] { return i6472_ReadCntUpDown(0, 4, &u32, &u16); }, 1},
        {"ReadCntUpDown pair 4", [&] { return i6472_ReadCntUpDown(1, 4, &u32, &u16); }, 2},
        {"ReadCntUpDown pair -1", [&] { return i6472_ReadCntUpDown(1, -1, &u32, &u16); }, 2},
        {"ReadCntAndT slot", [&] { return i6472_ReadCntAndT(0, 0, &u16, &u32, &u32); }, 1},
        {"ReadCntAndT slot -1", [&] { return i6472_ReadCntAndT(-1, 0, &u16, &u32, &u32); }, 1},
        {"ReadCntAndT channel", [&] { return i6472_ReadCntAndT(1, 8, &u16, &u32, &u32); }, 2},
        {"ReadCntAndT channel -1", [&] { return i6472_ReadCntAndT(1, -1, &u16, &u32, &u32); }, 2},
        {"ReadFreq slot", [&] { return i6472_ReadFreq(0, 0, &f); }, 1},
        {"ReadFreq channel", [&] { return i6472_ReadFreq(1, 8, &f); }, 2},
        {"SetFreqConfiguration", [] { return i6472_SetFreqConfiguration(9, 1, 1, 1, 1, 1, 1); }, 1},
        {"ReadFreqConfiguration",
         [&] { return i6472_ReadFreqConfiguration(0, &i16, &i16, &i16, &i16, &i16, &i16); }, 1},
        {"EepWriteEnable", [] { return i6472_EepWriteEnable(0); }, 1},
        {"EepWriteDisable", [] { return i6472_EepWriteDisable(2); }, 1},
        {"EepWriteWord slot", [] { return i6472_EepWriteWord(0, 64, 0, 0); }, 1},
        {"EepWriteWord address 64", [] { return i6472_EepWriteWord(1, 64, 0, 0); }, 5},
        {"EepWriteWord address -1", [] { return i6472_EepWriteWord(1, 0xFFFF, 0, 0); }, 5},
        {"EepReadWord slot", [&] { return i6472_EepReadWord(0, 5, &u16, &u16); }, 1},
        {"EepReadWord address 64", [&] { return i6472_EepReadWord(1, 64, &u16, &u16); }, 5},
        {"EepReadWord address -1", [&] { return i6472_EepReadWord(1, 0xFFFF, &u16, &u16); }, 5},
    };
    for (const Refusal &r : refusals) {
        // Cleared for each row, so that an access is reported against the call that made it.
        clearTrace();
        EXPECT_EQ(r.run(), r.status) << r.call;
        EXPECT_TRUE(portTrace(sim, {true, true}).empty()) << r.call;
    }
}

TEST_F(CounterSetup, low_pass_time_programs_its_filter_timer_as_a_square_wave) {
    ASSERT_EQ(i6472_SetLowPassUs(1, 2, 1000), 0);
    // 0xB6 is the 8254 control word for counter 2, low byte then high byte, mode 3. The count is
    // 1000 * 2 = 2000 = 0x07D0, so 0xD0 goes out before 0x07.
    EXPECT_EQ(portTrace(sim), (Steps{W(2, 0xEF), W(56, 0xB6), W(2, 0xFF), W(2, 0xAF), W(56, 0xD0),
                                     W(2, 0xFF), W(2, 0xAF), W(56, 0x07), W(2, 0xFF)}));
    EXPECT_EQ(state().lowPassCount[1][2], 2000);
    uint16_t us = 0;
    EXPECT_EQ(i6472_ReadLowPassUs(1, 2, &us), 0);
    EXPECT_EQ(us, 1000);
    module->clearAccesses();
    ASSERT_EQ(i6472_SetLowPassUs(1, 0, 0x7FFF), 0);
    // 0x7FFF is the longest time accepted: doubled it is 0xFFFE, while 0x8000 would need 0x10000
    // and no longer fit the 16-bit counter.
    EXPECT_EQ(state().lowPassCount[1][0], 0xFFFE);
    EXPECT_EQ(module->writesTo(56), (std::vector<uint8_t>{0x36, 0xFE, 0xFF}));
    EXPECT_EQ(module->writesTo(2), (std::vector<uint8_t>{0xEF, 0xFF, 0x2F, 0xFF, 0x2F, 0xFF}));
}

TEST_F(CounterSetup, input_views_join_two_nibbles) {
    // Only the low four bits of each reading count, and the low nibble of the result comes first:
    // 0xF5 and 0xFA join to 0xA5, and 0x03 and 0x0C to 0xC3.
    module->queue(14, {0xF5, 0xFA, 0x03, 0x0C});
    uint16_t inputs = 0;
    ASSERT_EQ(i6472_ReadDiXor(1, &inputs), 0);
    EXPECT_EQ(inputs, 0xA5);
    ASSERT_EQ(i6472_ReadDiXorLp(1, &inputs), 0);
    EXPECT_EQ(inputs, 0xC3);
    // The value written to +14 selects the nibble read next: 0 and 4 for the first view, 8 and 12
    // for the second.
    EXPECT_EQ(portTrace(sim), (Steps{W(14, 0), R(14), W(14, 4), R(14), W(14, 8), R(14), W(14, 12),
                                     R(14)}));
}

TEST_F(CounterSetup, xor_register_takes_the_low_byte_and_leaves_the_channel_modes) {
    state().channelMode[entry(0)] = 0x81;
    // The upper byte of 0x1A5 is dropped without an error status.
    ASSERT_EQ(i6472_Set6472XorRegister(1, 0x1A5), 0);
    EXPECT_EQ(portTrace(sim), (Steps{W(0, 0xA5)}));
    uint16_t value = 0;
    ASSERT_EQ(i6472_ReadXorRegister(1, &value), 0);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(state().channelMode[entry(0)], 0x81);
}

// Uses no fixture, so no driver call of this test can have filled the tables beforehand.
TEST(CounterMasks, bit_masks_are_filled_from_load_on) {
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(kivo::counter::CounterMasks::bitMask[n], 1 << n);
        // The complement is computed as an int, and the cast cuts it back to one byte: n = 3 gives
        // 0xF7.
        EXPECT_EQ(kivo::counter::CounterMasks::bitClearMask[n], static_cast<uint8_t>(~(1 << n)));
    }
}

}  // namespace
