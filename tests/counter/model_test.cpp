// The driver against the simulated 6472: counts, frequencies, the EEPROM and
// the input views as a user sees them.
#include <cmath>
#include <vector>

#include "counter_fixture.h"
#include "kivosim.h"

namespace {

using namespace kivo::test;

// Runs the driver against a model that really counts, so the tests check results rather than port
// sequences. toNextMillisecond moves by 1 to 1000 us: from a whole millisecond it goes a full one
// further, so a loop over it cannot stand still.
class CounterModule : public CounterModel {
protected:
    // Advances to the next whole millisecond.
    void toNextMillisecond() { sim.advance(1000 - sim.nowUs() % 1000); }
};

TEST_F(CounterModule, setting_a_channel_restarts_its_counter_and_its_count_starts_at_zero) {
    // These pulses come before the mode is set and must not appear in the count read afterwards.
    model->addPulses(5, 1234);
    ASSERT_EQ(i6472_SetChannelMode(1, 5, 0x01), 0);
    // The count 0xFFFF is loaded by the first of the four XOR pulses, the other three count.
    EXPECT_EQ(model->channelCounter(5), 0xFFFC);
    // The nonzero start values show that the call really writes both results.
    uint32_t count = 1;
    uint16_t high = 1;
    ASSERT_EQ(i6472_ReadCntUp(1, 5, &count, &high), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(high, 0);
    // The pulses that load the counter go through the XOR register, which must be back at 0
    // because this mode asks for no inversion.
    EXPECT_EQ(model->xorRegister(), 0x00);
    EXPECT_EQ(model->pairRegister(), 0x00);
}

TEST_F(CounterModule, a_counting_channel_counts_its_pulses_through_wraps_while_the_scan_runs) {
    for (int channel : {0, 5, 6}) {
        // Resets all modes, so the channel of the previous pass is no longer scanned, and starts
        // the scan order again.
        ASSERT_EQ(i6472_InitDriver(1), 0);
        ASSERT_EQ(i6472_SetChannelMode(1, channel, 0x01), 0);
        for (int round = 0; round < 300; ++round) {
            model->addPulses(channel, 1000);
            // Eight calls visit each channel once. The channel therefore falls by 1000 between two
            // looks, far less than 65536, and no wrap can go unseen.
            for (int call = 0; call < 8; ++call) i6472_AutoScan();
        }
        uint32_t count = 0;
        uint16_t high = 0;
        ASSERT_EQ(i6472_ReadCntUp(1, channel, &count, &high), 0);
        // Four wraps make 4 * 65536 = 262144, and the remaining 37856 come from the fall of the
        // counter below its start value.
        EXPECT_EQ(count, 300000u) << "channel " << channel;
        EXPECT_EQ(high, 0) << "channel " << channel;
        // The arrays hold eight channels per slot, so slot 1 starts at index 8.
        EXPECT_EQ(kivo::counter::counterState.overflowCount[8 + channel], 4) << channel;
    }
}

TEST_F(CounterModule, a_pair_reads_the_difference_of_its_two_channels) {
    ASSERT_EQ(i6472_SetChannelMode(1, 2, 0x00), 0);
    ASSERT_EQ(i6472_SetChannelMode(1, 3, 0x00), 0);
    // Channels 2 and 3 form pair 1, which is bit 1 of the register.
    EXPECT_EQ(model->pairRegister(), 0x02);
    for (int round = 0; round < 100; ++round) {
        model->addPulses(2, 1500);
        model->addPulses(3, 1000);
        for (int call = 0; call < 8; ++call) i6472_AutoScan();
    }
    uint32_t difference = 0;
    uint16_t high = 0;
    ASSERT_EQ(i6472_ReadCntUpDown(1, 1, &difference, &high), 0);
    // 100 rounds with 1500 against 1000 pulses leave the even channel ahead by 50000.
    EXPECT_EQ(difference, 50000u);
    EXPECT_EQ(high, 0);
    for (int round = 0; round < 10; ++round) {  // the odd channel comes to lead by 29900
        model->addPulses(3, 7990);
        for (int call = 0; call < 8; ++call) i6472_AutoScan();
    }
    ASSERT_EQ(i6472_ReadCntUpDown(1, 1, &difference, &high), 0);
    // The result is a sign and a magnitude, not a two's complement number. The odd channel gains
    // 79900 on a lead of 50000, so 29900 remain, and bit 31 says that it leads.
    EXPECT_EQ(difference, 0x80000000u | 29900u);
}

struct PairSetting {
    uint16_t mode;
    const char *pair;
};

TEST_F(CounterModule, a_1_khz_source_reads_1000_hz_under_each_threshold_pair) {
    // The pair number sits in bits 2 and 3 above function 2: 0x02, 0x06 and 0x0A select pairs 0, 1
    // and 2.
    for (const PairSetting &p : {PairSetting{0x02, "pair 0"}, PairSetting{0x06, "pair 1"},
                                 PairSetting{0x0A, "pair 2"}}) {
        // Puts back the default thresholds and the scan order; the check at the fifth scan call
        // depends on that order.
        ASSERT_EQ(i6472_InitDriver(1), 0);
        ASSERT_EQ(i6472_SetChannelMode(1, 3, p.mode), 0);
        // Pulses half-way between milliseconds, so every sample sees whole periods.
        toNextMillisecond();
        sim.advance(500);
        ASSERT_TRUE(model->setFrequency(3, 1000.0));
        float first = -1;
        // One scan call per millisecond visits channel 3 every 8 ms. The 3000 ms leave time for
        // the base point to move even under pair 1, whose time threshold is 1000 ms.
        for (int ms = 0; ms < 3000; ++ms) {
            toNextMillisecond();
            i6472_AutoScan();
            // The calls so far have visited channels 1 to 5, so channel 3 has had exactly one
            // sample, and its second comes only at ms 10.
            if (ms == 4) {
                ASSERT_EQ(i6472_ReadFreq(1, 3, &first), 0);
            }
        }
        EXPECT_EQ(first, 0.0f) << p.pair << ": the first step only takes the base point";
        float f = 0;
        ASSERT_EQ(i6472_ReadFreq(1, 3, &f), 0);
        EXPECT_NEAR(f, 1000.0f, 1.0f) << p.pair;
        // Stops the source, so that the next pair can start it again at its own half-millisecond
        // phase.
        model->setFrequency(3, 0.0);
    }
}

TEST_F(CounterModule, a_frequency_follows_a_change_of_the_source) {
    ASSERT_EQ(i6472_SetChannelMode(1, 1, 0x0A), 0);  // pair 2: 100 ms, 30 counts
    toNextMillisecond();
    sim.advance(500);
    model->setFrequency(1, 1000.0);
    for (int ms = 0; ms < 1000; ++ms) {
        toNextMillisecond();
        i6472_AutoScan();
    }
    model->setFrequency(1, 2500.0);
    // The base point moves each time more than 100 ms have passed. After a full second it lies
    // well behind the change of source, and no pulse at the old rate is left in the measured span.
    for (int ms = 0; ms < 1000; ++ms) {
        toNextMillisecond();
        i6472_AutoScan();
    }
    float f = 0;
    ASSERT_EQ(i6472_ReadFreq(1, 1, &f), 0);
    EXPECT_NEAR(f, 2500.0f, 2500.0f * 0.02f);
}

// A source's pulse count is the floor of time times frequency, counted in
// integers for whole frequencies while that is exact: the same as in floating
// point on either side of where the integer count stops.
TEST(CounterSource, counts_the_same_pulses_for_whole_and_fractional_frequencies) {
    struct Case {
        double hz;
        uint64_t us;
    };
    // The integer count stops being exact in floating point at 2^53 = 9007199254740992. At 1e9 Hz
    // a time of 9007199 us keeps the product below that and 9007200 goes above it. At 3 Hz the
    // step from ...330 to ...331 us crosses it in the same way.
    const Case cases[] = {
        {1000.0, 1000000},    {2500.0, 123457},     {1234.5, 999999},
        {1e6, 10},            {1e9, 9007199},       {1e9, 9007200},
        {1e9, 9007201},       {3.0, 3002399751580330}, {3.0, 3002399751580331},
        {3.0, 3002399752333333},  // here the exact floor would be one pulse less
    };
    for (const Case &c : cases) {
        // A new model for each case, so that its time and its edge count start at 0.
        kivo::sim::Counter6472 model;
        ASSERT_TRUE(model.setFrequency(0, c.hz));
        model.advanceTo(c.us);
        // The truncating cast is the floor for these positive values: 1234.5 Hz for 999999 us
        // gives 1234 pulses, just short of the next one.
        const auto expected = static_cast<uint64_t>(static_cast<double>(c.us) * c.hz / 1e6);
        EXPECT_EQ(model.channelEdges(0), expected) << c.hz << " Hz at " << c.us << " us";
    }
}

TEST_F(CounterModule, the_xor_register_inverts_what_the_input_views_show) {
    model->setInputs(0x5A);
    uint16_t inputs = 0;
    ASSERT_EQ(i6472_ReadDiXor(1, &inputs), 0);
    EXPECT_EQ(inputs, 0x5A);
    ASSERT_EQ(i6472_Set6472XorRegister(1, 0x0F), 0);
    ASSERT_EQ(i6472_ReadDiXor(1, &inputs), 0);
    // 0x5A ^ 0x0F = 0x55.
    EXPECT_EQ(inputs, 0x55);
    ASSERT_EQ(i6472_ReadDiXorLp(1, &inputs), 0);
    EXPECT_EQ(inputs, 0x55);
    ASSERT_EQ(i6472_SetChannelMode(1, 7, 0x81), 0);  // XOR bit of channel 7 in its mode
    ASSERT_EQ(i6472_ReadDiXor(1, &inputs), 0);
    // The mode adds bit 7 to the register and keeps the 0x0F written before: 0x5A ^ 0x8F = 0xD5.
    EXPECT_EQ(inputs, 0xD5);
}

// The counter sees the input line after the XOR register, so changing the register can make a
// falling edge while the input itself stays still.
TEST_F(CounterModule, an_input_falling_behind_the_xor_register_is_one_count) {
    ASSERT_EQ(i6472_SetChannelMode(1, 4, 0x01), 0);
    model->setInputs(0x10);  // rising: no count
    model->setInputs(0x00);  // falling: one
    ASSERT_EQ(i6472_Set6472XorRegister(1, 0x10), 0);  // the line rises again
    ASSERT_EQ(i6472_Set6472XorRegister(1, 0x00), 0);  // and falls: two
    uint32_t count = 0;
    uint16_t high = 0;
    ASSERT_EQ(i6472_ReadCntUp(1, 4, &count, &high), 0);
    EXPECT_EQ(count, 2u);
}

TEST_F(CounterModule, a_filter_time_runs_its_timer_as_a_square_wave) {
    ASSERT_EQ(i6472_SetLowPassUs(1, 1, 1000), 0);
    const kivo::sim::Chip8254 &filters = model->chip(3);
    EXPECT_EQ(filters.mode(1), 3);
    // Two timer counts per microsecond, so 1000 us load 2000. Mode 3 of an 8254 is the square
    // wave.
    EXPECT_EQ(filters.loadedCount(1), 2000);
    EXPECT_TRUE(filters.counting(1));
}

TEST_F(CounterModule, a_word_written_after_write_enable_reads_back) {
    // A start value different from the one written, so that the check below cannot pass on old
    // contents.
    model->eeprom().setWord(7, 0xFFFF);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    const uint64_t before = sim.nowUs();
    ASSERT_EQ(i6472_EepWriteWord(1, 7, 0x12, 0x34), 0);
    // The poll waited out the self-timed write cycle.
    EXPECT_GE(sim.nowUs() - before, kivo::sim::Eeprom93C46::kWriteCycleUs);
    EXPECT_EQ(model->eeprom().word(7), 0x1234);
    uint16_t high = 0, low = 0;
    ASSERT_EQ(i6472_EepReadWord(1, 7, &high, &low), 0);
    EXPECT_EQ(high, 0x12);
    EXPECT_EQ(low, 0x34);
    // The module still identifies itself, and its counters still read.
    EXPECT_EQ(i6472_InitDriver(1), 0);
}

TEST_F(CounterModule, without_write_enable_the_eeprom_refuses_the_word) {
    model->eeprom().setWord(9, 0xA5A5);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    ASSERT_EQ(i6472_EepWriteDisable(1), 0);
    // The call still returns 0: the driver sees a ready chip and cannot tell that the word was
    // refused. Only reading it back shows this.
    EXPECT_EQ(i6472_EepWriteWord(1, 9, 0x00, 0x00), 0);
    EXPECT_EQ(model->eeprom().word(9), 0xA5A5);
    uint16_t high = 0, low = 0;
    ASSERT_EQ(i6472_EepReadWord(1, 9, &high, &low), 0);
    EXPECT_EQ(high, 0xA5);
    EXPECT_EQ(low, 0xA5);
}

TEST_F(CounterModule, every_word_reads_back_what_was_preset) {
    // Puts the address into both bytes and flips the two outer bits, so each word is distinct.
    // Address 5 gives 0x1405 ^ 0x8001 = 0x9404. Address 63 gives 0xFC3F before the flip, which
    // still fits 16 bits.
    auto wordFor = [](int address) { return static_cast<uint16_t>(address * 0x0401 ^ 0x8001); };
    for (int address = 0; address < 64; ++address)
        model->eeprom().setWord(address, wordFor(address));
    for (int address = 0; address < 64; ++address) {
        uint16_t high = 0, low = 0;
        ASSERT_EQ(i6472_EepReadWord(1, static_cast<uint16_t>(address), &high, &low), 0);
        EXPECT_EQ(high << 8 | low, wordFor(address)) << address;
    }
}

TEST_F(CounterModule, an_eeprom_that_stays_busy_times_out_after_327670_polls) {
    model->eeprom().setStayBusy(true);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    // The stored trace stays small while the sink sees every event. Sixteen entries are enough for
    // the check of the last two writes.
    sim.trace().setCapacity(16);
    uint64_t pollReads = 0;
    // Set after the write enable, so it counts the reads of the word write alone. Sending the word
    // reads nothing, which leaves only the polls.
    sim.trace().setSink([&](const kivo::sim::Event &e) {
        if (e.kind == kivo::sim::EventKind::PortRead && e.address == kBase) ++pollReads;
    });
    EXPECT_EQ(i6472_EepWriteWord(1, 3, 0xBE, 0xEF), -5);
    // The sink refers to the local pollReads and must not outlive it.
    sim.trace().setSink(nullptr);
    EXPECT_EQ(pollReads, 327670u);
    const Steps tail = portTrace(sim);
    // After a timeout the last write is 0xF0, where a successful write ends with 0x00.
    EXPECT_EQ(tail.back(), W(2, 0xF0));
    EXPECT_EQ(tail[tail.size() - 2], W(2, 0x01));
}

TEST_F(CounterModule, eeprom_contents_survive_in_the_non_volatile_state) {
    model->eeprom().setWord(12, 0x4321);
    kivo::sim::NonVolatile saved;
    model->saveNonVolatile(saved);
    kivo::sim::Counter6472 other;
    other.loadNonVolatile(saved);
    EXPECT_EQ(other.eeprom().word(12), 0x4321);
    // A word that was not set keeps 0xFFFF through saving and loading.
    EXPECT_EQ(other.eeprom().word(13), 0xFFFF);
}

// The kivosim calls return 1 when they are carried out and 0 when refused, while the driver calls
// return 0 on success. Keep the two conventions apart when adding checks.
TEST(CounterSimApi, drives_and_inspects_the_module_through_the_c_interface) {
    KivoSim *sim = kivosim_create();
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(kivosim_counter_pulses(sim, 0, 5), 0);  // no counter module yet
    ASSERT_EQ(kivosim_insert_counter(sim), 1);
    EXPECT_STREQ(kivosim_module_name(sim), "6472");
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    // The driver reaches the simulator only through this platform, so it has to be set before the
    // first driver call.
    KivoSetPlatform(&platform);

    ASSERT_EQ(i6472_InitDriver(1), 0);
    ASSERT_EQ(i6472_SetChannelMode(1, 2, 0x01), 0);
    EXPECT_EQ(kivosim_counter_pulses(sim, 2, 40), 1);
    EXPECT_EQ(kivosim_counter_pulses(sim, 8, 40), 0);
    uint16_t value = 0;
    ASSERT_EQ(kivosim_counter_value(sim, 2, &value), 1);
    // 0xFFFC is what the four loading pulses leave; the 40 pulses count down from there.
    EXPECT_EQ(value, 0xFFFC - 40);
    EXPECT_EQ(kivosim_counter_set_frequency(sim, 2, -1.0), 0);
    EXPECT_EQ(kivosim_counter_set_frequency(sim, 2, NAN), 0);
    EXPECT_EQ(kivosim_counter_set_frequency(sim, 2, 100.0), 1);
    // One second at 100 Hz adds 100 pulses to the 40, hence 140 below.
    kivosim_advance_us(sim, 1000000);
    uint32_t count = 0;
    uint16_t high = 0;
    ASSERT_EQ(i6472_ReadCntUp(1, 2, &count, &high), 0);
    EXPECT_EQ(count, 140u);

    EXPECT_EQ(kivosim_counter_set_inputs(sim, 0x81), 1);
    uint16_t inputs = 0;
    ASSERT_EQ(i6472_ReadDiXor(1, &inputs), 0);
    EXPECT_EQ(inputs, 0x81);
    uint8_t xorRegister = 1, pair = 1, optionLow = 1, optionHigh = 1;
    ASSERT_EQ(kivosim_counter_registers(sim, &xorRegister, &pair, &optionLow, &optionHigh), 1);
    EXPECT_EQ(xorRegister, 0);
    EXPECT_EQ(pair, 0);

    EXPECT_EQ(kivosim_counter_eeprom_preset(sim, 4, 0xCAFE), 1);
    // Addresses run from 0 to 63, so 64 is the first one refused.
    EXPECT_EQ(kivosim_counter_eeprom_preset(sim, 64, 0xCAFE), 0);
    uint16_t hi = 0, lo = 0;
    ASSERT_EQ(i6472_EepReadWord(1, 4, &hi, &lo), 0);
    EXPECT_EQ(hi << 8 | lo, 0xCAFE);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    ASSERT_EQ(i6472_EepWriteWord(1, 4, 0xBE, 0xEF), 0);
    uint16_t word = 0;
    ASSERT_EQ(kivosim_counter_eeprom_read(sim, 4, &word), 1);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(kivosim_counter_eeprom_read(sim, -1, &word), 0);
    EXPECT_EQ(kivosim_counter_eeprom_stay_busy(sim, 1), 1);

    // Taken away before the simulator it came from is destroyed, and before the local platform
    // goes out of scope.
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);
}

}  // namespace
