// The tour's board sections: the digital I/O module's outputs, inputs and LED
// display, and the controller's own services (versions, identity, EEPROM,
// watchdog) on the simulated board.
#include <cstring>

#include "KivoSDK.h"
#include "call_table.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

std::string wide(const char16_t *text, size_t size) { return detail::utf16ToUtf8(text, size); }

}  // namespace

// Checks writes and reads against the simulator's own view of the pins and the display. Later
// steps build on earlier ones: the single-bit writes expect the pattern that DO_32 left behind.
void tourDigital(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "digital I/O module: 32 outputs, 32 inputs", "digital")) return;

    const int done = DO_32(1, 0x12345678);
    uint32_t outputs = 0, pattern = 0;
    int width = 0;
    kivosim_digital_outputs(s.sim(), &outputs);
    kivosim_led_display(s.sim(), 1, &pattern, &width);
    const uint32_t back = DO_32_RB(1);
    report.step(outputs == 0x12345678 && back == 0x12345678 && pattern == 0x12345678 && width == 32,
                "DO_32(1, 0x12345678), DO_32_RB(1)", format("%d, read-back 0x%08x", done, back),
                format("outputs 0x%08x, %d-LED display 0x%08x", outputs, width, pattern));

    // In 0x12345678 bits 15 and 0 are both off, so the first call must change nothing and the
    // second turns the final 8 into 9.
    DO_16_BW(1, 15, 0);
    DO_16_BW(1, 0, 1);
    kivosim_digital_outputs(s.sim(), &outputs);
    report.step(outputs == 0x12345679 && DO_16_RB(1) == 0x12345679,
                "DO_16_BW(1, 15, 0), DO_16_BW(1, 0, 1)", format("read-back 0x%08x", DO_16_RB(1)),
                format("outputs 0x%08x: bit 0 on, the rest as they were", outputs));

    // Bits 0, 9 and 31 are set. DI_8 must return only the low byte, 0x01, so bits 9 and 31 drop
    // out of it.
    kivosim_set_digital_inputs(s.sim(), 0x80000201);
    const uint32_t in32 = DI_32(1);
    const int bit9 = DI_16_BW(1, 9);
    const uint32_t in8 = DI_8(1);
    report.step(in32 == 0x80000201 && bit9 == 1 && in8 == 0x01, "DI_32(1), DI_16_BW(1, 9), DI_8(1)",
                format("0x%08x, %d, 0x%02x", in32, bit9, in8), "inputs 0, 9 and 31 active (their lines read 0)");

    kivosim_trace_clear(s.sim());
    DO_8_BW(1, 8, 1);
    const std::vector<std::string> box = linesStarting(hardwareLines(s), "message box");
    // The size test guards box[0]. The search text has to match the library's message letter for
    // letter, spelling included.
    report.step(box.size() == 1 && box[0].find("illegle bit order") != std::string::npos, "DO_8_BW(1, 8, 1)",
                "refused: bit 8 is outside 0..7", box.empty() ? "no message box" : box[0]);

    // Removes the entries of the previous step so that a trace size of zero can prove DI_32(2)
    // made no request.
    kivosim_trace_clear(s.sim());
    const uint32_t none = DI_32(2);
    report.step(none == 0 && kivosim_trace_size(s.sim()) == 0, "DI_32(2)", format("0x%08x", none),
                "slot 2 has no hardware: no request at all");
}

// Exercises the controller's own services with the "empty" choice in the slot. The steps set
// simulator state directly (registry, MAC, serial number, virtual time) and then see what the
// library makes of it.
void tourBoard(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "controller board services", "empty")) return;

    char16_t text[100] = {};
    // The size counts char16_t elements, not bytes, and matches the array length.
    GetSDKversionEx(text, 100);
    report.step(wide(text, 100) == "Kivo SDK 1.0.1", "GetSDKversion(text)", "\"" + wide(text, 100) + "\"", "");

    kivosim_registry_set_string(s.sim(), "QARVEN", "OSVersion", "Kivo CE 6.0 R3");
    GetOSversionEx(text, 100);
    // Converted to a separate string before the second call reuses the buffer.
    const std::string os = wide(text, 100);
    kivosim_registry_remove_key(s.sim(), "QARVEN");
    GetOSversionEx(text, 100);
    const std::string fallback = wide(text, 100);
    report.step(os == "Kivo CE 6.0 R3" && fallback == "OS Version unable to confirm", "GetOSversion(text), twice",
                "\"" + os + "\", then \"" + fallback + "\"",
                "registry value OSVersion under QARVEN, then the key removed");

    const uint8_t mac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    kivosim_set_mac(s.sim(), mac);
    kivosim_set_serial_number(s.sim(), 20261223);
    uint8_t low[4] = {}, high[4] = {}, serial[4] = {};
    // Two reads at offsets 0 and 4 cover the six address bytes. The second buffer also has room
    // for four, but only its first two belong to the address, so only those are compared below.
    const bool macOk = ReadMAC(0, low) == 0 && ReadMAC(4, high) == 0;
    const int serialOk = GetSystemSerialNumber(serial);
    uint32_t number = 0;
    // Copying the bytes reads the serial number in the host's byte order and avoids an aliased or
    // misaligned access.
    std::memcpy(&number, serial, sizeof number);
    report.step(macOk && std::memcmp(low, mac, 4) == 0 && std::memcmp(high, mac + 4, 2) == 0 && serialOk == 0 &&
                    number == 20261223,
                "ReadMAC(0, buffer), ReadMAC(4, buffer), GetSystemSerialNumber(buffer)",
                format("MAC %02x:%02x:%02x:%02x:%02x:%02x, serial %u", low[0], low[1], low[2], low[3], high[0],
                       high[1], number),
                "board MAC 00:1b:2c:3d:4e:5f, serial number 20261223");

    const int wrote = WriteEEP(3, 200, 0xA5);
    const int read = ReadEEP(3, 200);
    uint8_t stored = 0;
    // Fetches the byte from the simulated board itself, so a write and a read that agree with each
    // other but miss block 3, byte 200 would still fail.
    kivosim_eeprom_byte(s.sim(), 3, 200, &stored);
    report.step(wrote != 0 && read == 0xA5 && stored == 0xA5, "WriteEEP(3, 200, 0xa5), ReadEEP(3, 200)",
                format("%d, 0x%02x", wrote, read), format("board EEPROM block 3 byte 200 holds 0x%02x", stored));

    // The restart count is taken as a baseline, so the checks do not depend on restarts that
    // happened earlier in the session.
    const uint32_t restarts = kivosim_restart_count(s.sim());
    EnableWDT(500);
    // Four gaps of 300 ms add up to 1200 ms, well past the 500 ms timeout, while each gap stays
    // below it. The count can stay unchanged only if every WatchDogReset() restarts the timing.
    for (int i = 0; i < 4; ++i) {
        kivosim_advance_us(s.sim(), 300000);
        WatchDogReset();
    }
    const bool fed = kivosim_restart_count(s.sim()) == restarts;
    // 600 ms without a reset exceeds the timeout once, so exactly one more restart is expected.
    kivosim_advance_us(s.sim(), 600000);
    const bool restarted = kivosim_restart_count(s.sim()) == restarts + 1;
    // Read before and after ClearWDTSWEven(), to show that the event is recorded and then goes
    // away on request.
    const uint32_t event = WatchDogSWEven();
    ClearWDTSWEven();
    const uint32_t cleared = WatchDogSWEven();
    // Must come before the section ends: later sections advance virtual time by seconds without
    // feeding the watchdog.
    DisableWDT();
    report.step(fed && restarted && event == 1 && cleared == 0,
                "EnableWDT(500), WatchDogReset() every 300 ms, then none for 600 ms; WatchDogSWEven(), "
                "ClearWDTSWEven()",
                format("event %u, after clearing %u", event, cleared),
                fed && restarted ? "fed: no restart; starved: the controller restarted once"
                                 : "the watchdog did not restart the controller as expected");
}

}  // namespace kivo::tool
