// One 8254 programmable interval timer: three 16-bit down-counters and a
// control register, on one 8-bit data bus.
//
// Modelled: control words (counter select, access low / high / low-then-high,
// modes 0 to 5 taken as written, binary counting), the counter latch command,
// the byte order of reads and writes, mode 0 (count loaded on the first clock
// edge after it is written, then one count down per edge, wrapping from 0 to
// 0xFFFF, OUT high from terminal count on) and mode 3 (square wave: the count
// reloads every period, OUT high for the first half). Clock edges are handed in
// as numbers of edges and applied by arithmetic.
// Not modelled: the GATE inputs (taken as high), the read-back command, BCD
// counting, and modes 1, 2, 4 and 5 (they count as mode 0 does).
#pragma once

#include <cstdint>
#include <string>

namespace kivo::sim {

class Chip8254 {
public:
    static constexpr int kCounters = 3;

    // Bus cycles: address 0 to 2 a counter, 3 the control register.
    void write(int address, uint8_t value);
    uint8_t read(int address);  // the control register reads as a floating bus

    // `edges` falling edges on the CLK input of counter `counter`. Inline:
    // a pulse source clocks its counter at every access that sees time.
    void clock(int counter, uint64_t edges);

    // What a counter holds now, as the counting element would show it.
    uint16_t count(int counter) const { return counters_[counter].element; }
    bool output(int counter) const;
    uint8_t mode(int counter) const { return counters_[counter].mode; }
    // The count last written (0 stands for 65536), and whether it is counting.
    uint16_t loadedCount(int counter) const { return counters_[counter].reload; }
    bool counting(int counter) const { return counters_[counter].counting; }

    void reset();  // power-on: every counter idle

    // What a control word asks: "counter 1: low then high byte, mode 3, binary".
    static std::string describeControl(uint8_t value);

private:
    struct Counter {
        uint8_t access = 3;          // 1 low byte, 2 high byte, 3 low then high
        uint8_t mode = 0;
        uint16_t reload = 0;         // count register
        uint16_t element = 0;        // counting element
        bool loadPending = false;    // the next edge moves reload into element
        bool counting = false;
        bool terminal = false;       // mode 0: OUT high after the count reached 0
        uint64_t phase = 0;          // mode 3: edges into the present period
        bool writeHigh = false;      // next byte written is the high byte
        bool readHigh = false;       // next byte read is the high byte
        bool latched = false;
        uint16_t latch = 0;
        uint8_t lowWritten = 0;
    };

    void control(uint8_t value);
    void countWritten(Counter &c);
    static uint32_t period(const Counter &c) { return c.reload == 0 ? 65536u : c.reload; }
    uint16_t squareWaveElement(const Counter &c) const;

    Counter counters_[kCounters];
};

inline void Chip8254::clock(int counter, uint64_t edges) {
    if (counter < 0 || counter >= kCounters || edges == 0) return;
    Counter &c = counters_[counter];
    if (!c.counting) return;
    if (c.loadPending) {
        // The loading edge does not count.
        c.element = c.reload;
        c.loadPending = false;
        c.phase = 0;
        --edges;
    }
    if (c.mode == 3) {
        c.phase = (c.phase + edges) % period(c);
        return;
    }
    // Edges until the element reaches 0 (from 0 it takes a whole turn).
    const uint64_t toZero = c.element == 0 ? 65536u : c.element;
    if (edges >= toZero) c.terminal = true;
    c.element = static_cast<uint16_t>(c.element - static_cast<uint16_t>(edges & 0xFFFF));
}

}  // namespace kivo::sim
