// The 8254 model; chip_8254.h says what it covers and what it leaves out.
#include "chip_8254.h"

#include "register_fields.h"

namespace kivo::sim {

namespace {
constexpr int kControlAddress = 3;
constexpr uint8_t kFloatingBus = 0xFF;
// Control word: the counter (3: read-back), its access (0: latch; 1 low byte,
// 2 high byte, 3 low then high), its mode, and BCD counting.
constexpr Field kCtlCounter{6, 2}, kCtlAccess{4, 2}, kCtlMode{1, 3}, kCtlBcd = bit(0);
}  // namespace

void Chip8254::reset() {
    // Default member values leave access at 3, so a count written without a control word is taken
    // low byte first.
    for (Counter &c : counters_) c = Counter{};
}

void Chip8254::write(int address, uint8_t value) {
    if (address == kControlAddress) {
        control(value);
        return;
    }
    if (address < 0 || address >= kCounters) return;
    Counter &c = counters_[address];
    switch (c.access) {
    case 1:
        c.reload = value;
        countWritten(c);
        break;
    case 2:
        // The low byte becomes zero: writing 0x12 gives 0x1200, and writing 0 gives a count of
        // 65536.
        c.reload = static_cast<uint16_t>(value << 8);
        countWritten(c);
        break;
    default:
        if (!c.writeHigh) {
            // The low byte waits here, so reload, and with it the mode 3 period, stays whole until
            // the high byte arrives.
            c.lowWritten = value;
            c.writeHigh = true;
            // In mode 0 the first byte of a new count stops the counting.
            if (c.mode == 0) c.counting = false;
        } else {
            c.reload = static_cast<uint16_t>(value << 8 | c.lowWritten);
            c.writeHigh = false;
            countWritten(c);
        }
        break;
    }
}

void Chip8254::control(uint8_t value) {
    const int select = static_cast<int>(kCtlCounter.of(value));
    const auto access = static_cast<uint8_t>(kCtlAccess.of(value));
    if (select == kControlAddress) return;  // read-back: not modelled
    Counter &c = counters_[select];
    if (access == 0) {
        // Counter latch: the first latch holds until the value has been read.
        if (!c.latched) {
            c.latch = c.mode == 3 ? squareWaveElement(c) : c.element;
            c.latched = true;
            c.readHigh = false;
        }
        return;
    }
    c.access = access;
    auto mode = static_cast<uint8_t>(kCtlMode.of(value));
    if (mode > 5) mode = static_cast<uint8_t>(mode - 4);  // 6 and 7 are modes 2 and 3
    c.mode = mode;
    c.counting = false;
    c.loadPending = false;
    c.terminal = false;
    c.writeHigh = false;
    c.readHigh = false;
    c.latched = false;
}

void Chip8254::countWritten(Counter &c) {
    // The count reaches the counting element on the next clock edge.
    c.loadPending = true;
    c.counting = true;
    c.terminal = false;
    c.phase = 0;
}

uint16_t Chip8254::squareWaveElement(const Counter &c) const {
    // Here reload already holds the new count, while element does not take it until the loading
    // edge.
    if (c.loadPending) return c.element;
    // Each half period counts down from the (even) count by two.
    const uint32_t n = period(c);
    const uint32_t firstHalf = (n + 1) / 2;
    const uint32_t into = static_cast<uint32_t>(c.phase);
    const uint32_t half = into < firstHalf ? into : into - firstHalf;
    // For a count of 5, phases 0 to 2 give 4, 2, 0 and phases 3 and 4 give 4, 2. A count of 65536
    // starts at 0 after the cast.
    return static_cast<uint16_t>((n & ~1u) - 2u * half);
}

bool Chip8254::output(int counter) const {
    const Counter &c = counters_[counter];
    if (c.mode == 3) {
        if (!c.counting || c.loadPending) return true;
        // An odd count gives the extra edge to the high half: 5 is high for 3 edges and low for 2.
        // The rounding must match squareWaveElement().
        return c.phase < (period(c) + 1) / 2;
    }
    return c.terminal;
}

uint8_t Chip8254::read(int address) {
    if (address < 0 || address >= kCounters) return kFloatingBus;
    Counter &c = counters_[address];
    // Without a latch each byte comes from the count at its own read: if 0x0100 falls to 0x00FF
    // between the two, the reader gets 0x0000.
    const uint16_t value = c.latched ? c.latch : (c.mode == 3 ? squareWaveElement(c) : c.element);
    uint8_t byte = 0;
    switch (c.access) {
    case 1:
        byte = static_cast<uint8_t>(value & 0xFF);
        c.latched = false;
        break;
    case 2:
        byte = static_cast<uint8_t>(value >> 8);
        c.latched = false;
        break;
    default:
        if (!c.readHigh) {
            byte = static_cast<uint8_t>(value & 0xFF);
            c.readHigh = true;
        } else {
            byte = static_cast<uint8_t>(value >> 8);
            c.readHigh = false;
            // The latch is released only after the high byte, so both bytes come from one count.
            c.latched = false;
        }
        break;
    }
    return byte;
}

}  // namespace kivo::sim

namespace kivo::sim {

std::string Chip8254::describeControl(uint8_t v) {
    const int counter = static_cast<int>(kCtlCounter.of(v));
    const unsigned access = kCtlAccess.of(v);
    if (counter == kControlAddress) return "read-back command";
    std::string text = "counter " + std::to_string(counter);
    if (access == 0) return text + ": latch";
    static const char *const kAccess[] = {"", "low byte only", "high byte only", "low then high byte"};
    return text + ": " + kAccess[access] + ", mode " + std::to_string(kCtlMode.of(v)) +
           (kCtlBcd.in(v) ? ", decimal" : ", binary");
}

}  // namespace kivo::sim
