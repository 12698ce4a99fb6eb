// The tour's counter section: pulses given to the simulated 6472 counted past
// the 16-bit counters' wraps, a pulse source measured as a frequency, the XOR
// register at the inputs, and a word through the module's serial EEPROM.
#include <cmath>

#include "KivoSDK.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

constexpr int kScanCallsPerRound = 8;  // the scan serves one of the eight channels per call

void scanRound() {
    for (int i = 0; i < kScanCallsPerRound; ++i) i6472_AutoScan();
}

// Moves virtual time to the next whole millisecond, as a 1 ms timer would wake the application.
void toNextMillisecond(Session &s) { kivosim_advance_us(s.sim(), 1000 - kivosim_now_us(s.sim()) % 1000); }

}  // namespace

void tourCounter(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "counter/frequency module 6472: eight channels", "6472")) return;
    const int init = i6472_InitDriver(1);
    report.step(init == 0, "i6472_InitDriver(1)", format("status %d", init), "identification byte 0x61 in slot 1");

    // Counting: 15 bursts of 10000 pulses, the scan running between them.
    const int mode = i6472_SetChannelMode(1, 0, 0x01);
    uint32_t given = 0;
    for (int burst = 0; burst < 15; ++burst) {
        kivosim_counter_pulses(s.sim(), 0, 10000);
        given += 10000;
        scanRound();
    }
    uint32_t count = 0;
    uint16_t high = 0;
    const int read = i6472_ReadCntUp(1, 0, &count, &high);
    uint16_t counter = 0;
    kivosim_counter_value(s.sim(), 0, &counter);
    report.step(mode == 0 && read == 0 && count == given,
                "i6472_SetChannelMode(1, 0, 0x01), 15 x (10000 pulses, 8 x i6472_AutoScan), i6472_ReadCntUp(1, 0)",
                format("status %d, count %u, high %u", read, count, high),
                format("%u pulses on channel 0; its 16-bit down-counter wrapped %u times and shows 0x%04x", given,
                       given / 65536, counter));
    const int cleared = i6472_ClrCnt(1, 0);
    i6472_ReadCntUp(1, 0, &count, &high);
    report.step(cleared == 0 && count == 0, "i6472_ClrCnt(1, 0), i6472_ReadCntUp(1, 0)", format("count %u", count),
                "counter restarted");

    // Frequency: 1 kHz on channel 3 under threshold pair 0 (330 ms, 10 counts), the scan every millisecond.
    i6472_SetChannelMode(1, 3, 0x02);
    toNextMillisecond(s);
    kivosim_advance_us(s.sim(), 500);  // pulses half-way between the scans
    kivosim_counter_set_frequency(s.sim(), 3, 1000.0);
    for (int ms = 0; ms < 3000; ++ms) {
        toNextMillisecond(s);
        i6472_AutoScan();
    }
    kivosim_counter_set_frequency(s.sim(), 3, 0.0);
    float hz = 0;
    const int freq = i6472_ReadFreq(1, 3, &hz);
    report.step(freq == 0 && std::fabs(hz - 1000.0f) <= 1.0f,
                "i6472_SetChannelMode(1, 3, 0x02), 3000 x (1 ms, i6472_AutoScan), i6472_ReadFreq(1, 3)",
                format("%.3f Hz", static_cast<double>(hz)), "a 1000 Hz pulse source on channel 3 for 3 s");

    // The XOR register inverts inputs in front of the counters and the input view.
    kivosim_counter_set_inputs(s.sim(), 0x00);
    const int xorSet = i6472_Set6472XorRegister(1, 0x05);
    uint16_t inputs = 0;
    i6472_ReadDiXor(1, &inputs);
    uint8_t xorRegister = 0;
    kivosim_counter_registers(s.sim(), &xorRegister, nullptr, nullptr, nullptr);
    report.step(xorSet == 0 && xorRegister == 0x05 && inputs == 0x05,
                "i6472_Set6472XorRegister(1, 0x05), i6472_ReadDiXor(1)", format("inputs 0x%02x", inputs),
                format("all inputs low, XOR register 0x%02x", xorRegister));
    i6472_Set6472XorRegister(1, 0x00);

    // EEPROM: a word written after write-enable reads back; without it the chip ignores the write.
    kivosim_trace_clear(s.sim());
    i6472_EepWriteEnable(1);
    const int wrote = i6472_EepWriteWord(1, 7, 0x12, 0x34);
    i6472_EepWriteDisable(1);
    uint16_t hi = 0, lo = 0;
    const int readBack = i6472_EepReadWord(1, 7, &hi, &lo);
    uint16_t stored = 0;
    kivosim_counter_eeprom_read(s.sim(), 7, &stored);
    const std::vector<std::string> eeprom = linesStarting(hardwareLines(s), "EEPROM: ");
    std::string transfers;
    for (const std::string &l : eeprom) transfers += (transfers.empty() ? "" : "; ") + l.substr(8);
    report.step(wrote == 0 && readBack == 0 && hi == 0x12 && lo == 0x34 && stored == 0x1234,
                "i6472_EepWriteEnable(1), i6472_EepWriteWord(1, 7, 0x12, 0x34), i6472_EepWriteDisable(1), "
                "i6472_EepReadWord(1, 7)",
                format("status %d, read 0x%02x 0x%02x", wrote, hi, lo), "EEPROM " + transfers);
    const int ignored = i6472_EepWriteWord(1, 8, 0xAB, 0xCD);
    kivosim_counter_eeprom_read(s.sim(), 8, &stored);
    report.step(ignored == 0 && stored == 0xFFFF, "i6472_EepWriteWord(1, 8, 0xab, 0xcd) while write-disabled",
                format("status %d", ignored), format("word 8 still 0x%04x", stored));
    kivosim_trace_clear(s.sim());
    const int refused = i6472_EepWriteWord(1, 64, 0, 0);
    const size_t requests = kivosim_trace_size(s.sim());
    report.step(refused == 5 && requests == 0, "i6472_EepWriteWord(1, 64, 0, 0)",
                format("status %d (bad address)", refused), format("%zu port accesses", requests));
    hardwareLines(s);
}

}  // namespace kivo::tool
