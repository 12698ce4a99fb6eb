// Faults of the counter module's hardware: an EEPROM whose programming cycle
// never ends, and pulse sources far faster than the scan that tracks wraps.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "../counter/counter_fixture.h"

namespace {

using kivo::sim::EventKind;

class CounterFault : public kivo::test::CounterModel {};

TEST_F(CounterFault, an_eeprom_that_never_gets_ready_gives_minus_5_after_the_whole_poll_and_no_longer) {
    model->eeprom().setWord(9, 0x1111);
    model->eeprom().setStayBusy(true);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    // A million requests follow: keep only the last events, count the reads.
    uint64_t reads = 0;
    sim.trace().setCapacity(8);
    sim.trace().setSink([&](const kivo::sim::Event &e) {
        if (e.kind == EventKind::PortRead) ++reads;
    });
    const uint64_t start = sim.nowUs();
    EXPECT_EQ(i6472_EepWriteWord(1, 9, 0x12, 0x34), -5);
    sim.trace().setSink(nullptr);
    // The 90 requests of the transfer, 327670 polls of three, the closing write.
    EXPECT_EQ(reads, 327670u);
    EXPECT_EQ((sim.nowUs() - start) / sim.requestCost(), 90u + 3u * 327670u + 1u);
    const kivo::sim::Event &last = sim.trace().at(sim.trace().size() - 1);
    EXPECT_EQ(last.kind, EventKind::AfterRequest);
    const kivo::sim::Event &write = sim.trace().at(sim.trace().size() - 2);
    EXPECT_EQ(write.kind, EventKind::PortWrite);
    EXPECT_EQ(write.address, kivo::sim::kSlotBase + 2);
    EXPECT_EQ(write.value, 0xF0u);

    // Once the chip recovers, the driver works as before.
    model->eeprom().setStayBusy(false);
    sim.advance(10000);
    ASSERT_EQ(i6472_EepWriteEnable(1), 0);
    ASSERT_EQ(i6472_EepWriteWord(1, 9, 0x56, 0x78), 0);
    uint16_t high = 0, low = 0;
    ASSERT_EQ(i6472_EepReadWord(1, 9, &high, &low), 0);
    EXPECT_EQ(high, 0x56);
    EXPECT_EQ(low, 0x78);
}

// Channel 3 counts a source of `hz` while the scan runs every `scanUs`, so it
// visits the channel every eight calls; channel 0 counts a slow source.
struct FastSource {
    double hz;
    uint64_t scanUs;
    bool wrapsLost;  // the counter falls by 65536 or more between two visits
};

const FastSource kSources[] = {
    {100000.0, 50, false},    // 40 counts a visit
    {1000000.0, 8000, false}, // 64000 counts a visit: just inside
    {1000000.0, 8500, true},  // 68000: every visit misses a wrap
    {2500000.0, 10000, true}, // 200000: three wraps a visit
    {3000000.0, 30000, true},
};

class FasterThanTheScan : public CounterFault, public ::testing::WithParamInterface<FastSource> {};

TEST_P(FasterThanTheScan, loses_whole_wraps_and_nothing_else) {
    const FastSource source = GetParam();
    ASSERT_EQ(i6472_SetChannelMode(1, 3, 0x01), 0);
    ASSERT_EQ(i6472_SetChannelMode(1, 0, 0x01), 0);
    const uint64_t edges3 = model->channelEdges(3), edges0 = model->channelEdges(0);
    const kivo::counter::CounterState before = kivo::counter::counterState;
    model->setFrequency(3, source.hz);
    model->setFrequency(0, 1000.0);
    for (int call = 0; call < 8 * 40; ++call) {
        sim.advance(source.scanUs);
        i6472_AutoScan();
    }
    model->setFrequency(3, 0);
    model->setFrequency(0, 0);
    for (int call = 0; call < 8; ++call) i6472_AutoScan();  // one visit after the last pulse
    uint32_t count3 = 0, count0 = 0;
    uint16_t high = 0;
    ASSERT_EQ(i6472_ReadCntUp(1, 3, &count3, &high), 0);
    ASSERT_EQ(i6472_ReadCntUp(1, 0, &count0, &high), 0);
    const uint64_t pulses3 = model->channelEdges(3) - edges3;
    const uint64_t pulses0 = model->channelEdges(0) - edges0;
    ASSERT_GT(pulses3, 0u);
    // The low 16 bits always agree; only whole turns of the counter go missing.
    const int64_t lost = static_cast<int64_t>(pulses3) - static_cast<int64_t>(count3);
    EXPECT_GE(lost, 0);
    EXPECT_EQ(lost % 65536, 0) << lost;
    if (source.wrapsLost) EXPECT_GT(lost, 0);
    else EXPECT_EQ(lost, 0);
    // The other channel and the other slots' tables are not disturbed.
    EXPECT_EQ(count0, pulses0);
    const auto &after = kivo::counter::counterState;
    for (int entry = 0; entry < 64; ++entry) {
        if (entry == 8 + 3 || entry == 8 + 0) continue;
        EXPECT_EQ(after.overflowCount[entry], before.overflowCount[entry]) << entry;
        EXPECT_EQ(after.lastCount[entry], before.lastCount[entry]) << entry;
        EXPECT_EQ(after.refCount[entry], before.refCount[entry]) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FasterThanTheScan, ::testing::ValuesIn(kSources),
                         [](const auto &info) {
                             return std::to_string(static_cast<long>(info.param.hz)) + "_hz_scanned_every_" +
                                    std::to_string(info.param.scanUs) + "_us";
                         });

}  // namespace
