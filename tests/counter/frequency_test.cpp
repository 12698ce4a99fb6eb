// The frequency step with its thresholds and first-frequency rule, the scan
// order, and the threshold configuration.
#include <string>
#include <vector>

#include "counter_fixture.h"

namespace {

using namespace kivo::test;
using kivo::counter::MeasureFrequency;

// Requests cost no time here, so that each sample's stamps are the
// millisecond it is taken at.
class FrequencyStep : public CounterUnit {
protected:
    // Runs once from the test framework and again for each row of the threshold table, so every
    // row starts with cleared state. A zero baseStamp means that no base point is taken yet, so
    // the next sample takes one and stale values of lastCount do not matter.
    void SetUp() override {
        CounterUnit::SetUp();
        sim.setRequestCost(0);
        // Moves by 1 us to a full second, so startMs is at least 1000 and never 0.
        sim.advance(1000000 - sim.nowUs() % 1000000);  // a whole second
        startMs = static_cast<uint32_t>(sim.nowUs() / 1000);
        const int e = entry(0);
        state().frequency[e] = 0.0f;
        state().firstFrequency[e] = 0.0f;
        state().baseTime[e] = 0;
        state().baseStamp[e] = 0;
    }
    // A sample `ms` after the first one, with the counter `fallen` below its start.
    void sample(uint32_t ms, uint16_t fallen, int16_t t, int16_t n) {
        // The time is absolute, counted from startMs. Samples must come in ascending order,
        // because an earlier time would wrap the unsigned difference into a huge advance. An equal
        // time advances by 0.
        sim.advance(static_cast<uint64_t>(startMs + ms) * 1000 - sim.nowUs());
        // The hardware counter counts down, so a larger `fallen` is a lower reading.
        nextReading(0, static_cast<uint16_t>(kStart - fallen));
        MeasureFrequency(1, 0, t, n);
    }
    float frequency() { return state().frequency[entry(0)]; }
    float firstFrequency() { return state().firstFrequency[entry(0)]; }
    // An unsigned difference: it is 0 only when the base point was taken at the start, and a huge
    // number while baseTime is still 0.
    uint32_t baseMs() { return state().baseTime[entry(0)] - startMs; }
    uint16_t baseFallen() { return static_cast<uint16_t>(kStart - state().lastCount[entry(0)]); }

    // High enough that the largest fall in the table, 40050, ends at 19950 without a wrap.
    static constexpr uint16_t kStart = 60000;
    uint32_t startMs = 0;
};

// Both values are totals since the first sample, not steps from the one before.
struct Sample {
    uint32_t ms;
    uint16_t fallen;  // counts since the first sample
};

// t is the time threshold in milliseconds and n the count threshold. The last four fields are the
// state expected after the final sample.
struct StepCase {
    const char *what;
    int16_t t, n;
    std::vector<Sample> samples;  // after the first one at 0 ms
    float frequency, firstFrequency;
    uint32_t baseMs;
    uint16_t baseFallen;
};

// Frequencies are compared exactly, which works because each expected value has an exact float
// representation. For example, 50 counts in 100 ms are 500, and 5 counts in 400 ms are 12.5.
TEST_F(FrequencyStep, thresholds_and_the_first_frequency_decide_frequency_and_base_point) {
    // A count above n sets the frequency, and the first one is also kept as firstFrequency without
    // moving the base point. After that, more than t ms or more than 32767 counts move it, and a
    // move sets both frequencies. So {100, 50} gives 500 and stays, while {200, 40050} gives 40050
    // / 0.2 s = 200250 and moves. A time above t moves the base point even when no first frequency
    // exists.
    const std::vector<StepCase> cases = {
        {"first frequency keeps the base point", 330, 10, {{100, 50}}, 500.0f, 500.0f, 0, 0},
        {"a later sample past the time threshold moves it", 330, 10, {{100, 50}, {400, 200}},
         500.0f, 500.0f, 400, 200},
        {"few counts before the time threshold change nothing", 330, 10, {{200, 5}}, 0.0f, 0.0f,
         0, 0},
        {"few counts past the time threshold give a frequency and move", 330, 10,
         {{200, 5}, {400, 5}}, 12.5f, 12.5f, 400, 5},
        {"more than 32767 counts move the base point early", 330, 10, {{100, 50}, {200, 40050}},
         200250.0f, 200250.0f, 200, 40050},
        {"the first frequency stays even with many counts", 330, 10, {{200, 40050}}, 200250.0f,
         200250.0f, 0, 0},
        {"32767 counts are not more than 32767", 330, 10, {{100, 50}, {200, 32767}}, 163835.0f,
         500.0f, 0, 0},
        {"32768 counts are", 330, 10, {{100, 50}, {200, 32768}}, 163840.0f, 163840.0f, 200,
         32768},
        {"a count threshold of -1 never passes", 330, -1, {{100, 50}, {300, 150}}, 0.0f, 0.0f, 0,
         0},
        {"with a count threshold of -1 only the move sets it", 330, -1,
         {{100, 50}, {400, 200}}, 500.0f, 500.0f, 400, 200},
        {"a time threshold of -1 never passes", -1, 10, {{100, 50}, {5000, 2500}}, 500.0f, 500.0f,
         0, 0},
        {"a count equal to the threshold does not pass", 330, 10, {{100, 10}}, 0.0f, 0.0f, 0, 0},
        {"a time equal to the threshold does not pass", 330, 10, {{100, 50}, {330, 165}}, 500.0f,
         500.0f, 0, 0},
        {"a sample in the base point's millisecond is skipped", 330, 10, {{0, 50}}, 0.0f, 0.0f, 0,
         0},
        {"a signal that stops gives 0 at the next move", 330, 10, {{100, 50}, {400, 200}, {800, 200}},
         0.0f, 0.0f, 800, 200},
    };
    for (const StepCase &c : cases) {
        // The previous row leaves a base point and a first frequency behind, and either would
        // change the outcome of this row.
        SetUp();
        sample(0, 0, c.t, c.n);
        // The first sample must have taken the base point, since all later expectations count from
        // it.
        ASSERT_EQ(baseMs(), 0u) << c.what;
        // baseStamp belongs to the first base point: it is compared again below to show that
        // moving baseTime and lastCount leaves it alone.
        const uint32_t firstStamp = state().baseStamp[entry(0)];
        for (const Sample &s : c.samples) sample(s.ms, s.fallen, c.t, c.n);
        EXPECT_EQ(frequency(), c.frequency) << c.what;
        EXPECT_EQ(firstFrequency(), c.firstFrequency) << c.what;
        EXPECT_EQ(baseMs(), c.baseMs) << c.what;
        EXPECT_EQ(baseFallen(), c.baseFallen) << c.what;
        EXPECT_EQ(state().baseStamp[entry(0)], firstStamp) << c.what;
    }
}

TEST_F(FrequencyStep, the_time_since_the_base_point_survives_a_wrap_of_the_tick_count) {
    state().lastCount[entry(0)] = kStart;
    state().baseTime[entry(0)] = 0xFFFFFF00u + startMs;  // 256 ms before a tick-count wrap
    // A nonzero stamp marks the planted base point as taken; with 0 the sample would only take a
    // new one and give no frequency.
    state().baseStamp[entry(0)] = 1;
    state().firstFrequency[entry(0)] = 1.0f;
    // 400 counts in 400 ms are 1000 Hz, and 400 is above the time threshold of 330, so the base
    // point moves to this sample at 144 ms.
    sample(144, 400, 330, 10);  // 400 ms after the base point
    EXPECT_EQ(frequency(), 1000.0f);
    EXPECT_EQ(baseMs(), 144u);
}

class CounterScan : public CounterUnit {};

TEST_F(CounterScan, after_init_driver_channels_come_in_the_order_1_to_7_then_0) {
    for (int ch = 0; ch < 8; ++ch) state().channelMode[entry(ch)] = 0x01;
    Steps expected;
    // The scan advances its channel before it reads. It stands at 0 after the driver's start, so
    // channel 1 comes first and channel 0 eighth, and the ninth call is back at channel 1.
    for (int ch : {1, 2, 3, 4, 5, 6, 7, 0, 1}) expected = expected + counterRead(ch);
    for (int call = 0; call < 9; ++call) i6472_AutoScan();
    EXPECT_EQ(portTrace(sim), expected);
    EXPECT_EQ(state().scanSlot, 1);
    EXPECT_EQ(state().scanChannel, 1);
}

TEST_F(CounterScan, channels_passed_by_cost_no_port_access) {
    // Two full rounds. The channel number still advances on each call, which brings it back to 0.
    for (int call = 0; call < 16; ++call) i6472_AutoScan();
    EXPECT_TRUE(portTrace(sim, {true, true}).empty());
    EXPECT_EQ(state().scanChannel, 0);
}

TEST_F(CounterScan, without_a_successful_init_driver_the_scan_changes_nothing) {
    module->set(0, 0x00);
    EXPECT_EQ(i6472_InitDriver(1), 4);
    // Set after the failed call because that call puts every mode back to 0x0C. With a counting
    // mode in place, only the missing slot can keep the scan from reading.
    state().channelMode[entry(1)] = 0x01;
    clearTrace();
    i6472_AutoScan();
    EXPECT_TRUE(portTrace(sim, {true, true}).empty());
    EXPECT_EQ(state().scanChannel, 0);
    EXPECT_EQ(state().scanSlot, 0);
}

struct ScanCase {
    // Bits 0 and 1 select the function, bits 2 and 3 the threshold pair.
    uint8_t mode;
    enum Step { PassedBy, Tracked, Measured } step;
};

TEST_F(CounterScan, the_mode_byte_decides_the_step_and_pair_bits_11_pass_any_function_by) {
    // Pair bits 11 win over the function, so 0x0E is passed by although its function is 2.
    // Otherwise function 2 measures and functions 0, 1 and 3 track wraps. 0xC2 shows that bits 6
    // and 7 have no say in this.
    const std::vector<ScanCase> cases = {
        {0x0C, ScanCase::PassedBy}, {0x0D, ScanCase::PassedBy}, {0x0E, ScanCase::PassedBy},
        {0x0F, ScanCase::PassedBy}, {0x00, ScanCase::Tracked},  {0x01, ScanCase::Tracked},
        {0x03, ScanCase::Tracked},  {0x0B, ScanCase::Tracked},  {0x02, ScanCase::Measured},
        {0x06, ScanCase::Measured}, {0x0A, ScanCase::Measured}, {0xC2, ScanCase::Measured},
    };
    module->set(32, 0xF0);  // channel 1 on A 1 reads 0xF0F0
    sim.advance(5000);      // tick counts above 0, so that a base point shows
    for (const ScanCase &c : cases) {
        // Puts the scan back to channel 0, so that the single scan call below reaches channel 1.
        // It must come before the mode is planted, as it resets all modes.
        ASSERT_EQ(i6472_InitDriver(1), 0);
        const int e = entry(1);
        state().channelMode[e] = c.mode;
        // The reading 0xF0F0 lies above this value. A counter that only counts down can rise only
        // by passing zero, which is what wrap tracking looks for.
        state().lastCount[e] = 0x0005;
        state().overflowCount[e] = 0;
        state().baseTime[e] = 0;
        state().baseStamp[e] = 0;
        clearTrace();
        i6472_AutoScan();  // channel 1
        // An int prints as a number; a uint8_t would be streamed as a character.
        const int mode = c.mode;
        if (c.step == ScanCase::PassedBy) {
            EXPECT_TRUE(portTrace(sim, {true, true}).empty()) << std::hex << mode;
            EXPECT_EQ(state().lastCount[e], 0x0005) << std::hex << mode;
            continue;
        }
        EXPECT_EQ(portTrace(sim), counterRead(1)) << std::hex << mode;
        EXPECT_EQ(state().lastCount[e], 0xF0F0) << std::hex << mode;
        // Wrap tracking counts the rise as a wrap; the frequency step takes a base point.
        const bool tracked = c.step == ScanCase::Tracked;
        EXPECT_EQ(state().overflowCount[e], tracked ? 1 : 0) << std::hex << mode;
        EXPECT_EQ(state().baseStamp[e] != 0, !tracked) << std::hex << mode;
    }
}

TEST_F(CounterScan, function_2_measures_with_the_pair_of_its_mode_bits) {
    // The arguments are three pairs, each a time threshold followed by its count threshold.
    ASSERT_EQ(i6472_SetFreqConfiguration(1, 500, 20, 2000, 2, 50, 100), 0);
    int16_t v[6] = {};
    ASSERT_EQ(i6472_ReadFreqConfiguration(1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_EQ(std::vector<int16_t>(v, v + 6), (std::vector<int16_t>{500, 20, 2000, 2, 50, 100}));

    // Channel 1 with mode 0x06: pair 1, T = 2000 ms and N = 2.
    sim.setRequestCost(0);
    state().channelMode[entry(1)] = 0x06;
    state().baseTime[entry(1)] = 0;
    state().baseStamp[entry(1)] = 0;
    state().firstFrequency[entry(1)] = 0.0f;
    state().frequency[entry(1)] = 0.0f;
    nextReading(1, 1000);
    i6472_AutoScan();  // takes the base point
    // This test does not start on a whole second, so the later samples are timed from the base
    // point that the scan recorded.
    const uint32_t base = state().baseTime[entry(1)];
    auto scanAfter = [&](uint32_t ms, uint16_t value) {
        sim.advance(static_cast<uint64_t>(base + ms) * 1000 - sim.nowUs());
        nextReading(1, value);
        // After channel 1 the scan needs eight calls to return to it, and the last of them takes
        // the prepared reading.
        for (int call = 0; call < 8; ++call) i6472_AutoScan();
    };
    scanAfter(100, 998);  // 2 counts: not above N
    EXPECT_EQ(state().frequency[entry(1)], 0.0f);
    // 3 counts in 200 ms are 15 Hz. The count is measured from the base value 1000, not from the
    // previous sample.
    scanAfter(200, 997);  // 3 counts: the first frequency
    EXPECT_EQ(state().frequency[entry(1)], 15.0f);
    scanAfter(1900, 990);  // below T: the base point stays
    EXPECT_EQ(state().baseTime[entry(1)], base);
    scanAfter(2001, 980);  // above T: it moves
    EXPECT_EQ(state().baseTime[entry(1)], base + 2001);
}

TEST_F(CounterScan, read_freq_reports_the_last_step) {
    // The value is planted without any measurement, so the read can only be returning the stored
    // result.
    state().frequency[entry(4)] = 123.5f;
    float f = 0;
    ASSERT_EQ(i6472_ReadFreq(1, 4, &f), 0);
    EXPECT_EQ(f, 123.5f);
}

}  // namespace
