// A 93C46 serial EEPROM in its 16-bit organisation: 64 words, three input
// lines (chip select, clock, data in) and one data output.
//
// Modelled: the start bit (the first 1 on data in at a rising clock edge while
// selected), the two-bit opcode and six address bits, READ (a dummy 0 after
// the last address bit, then the word most significant bit first, one bit per
// rising edge), WRITE and WRAL (16 data bits), ERASE, ERAL, EWEN and EWDS;
// programming refused unless enabled (power-on: disabled); the self-timed
// programming cycle, started by deselecting after the instruction, during
// which the chip takes no instruction and the data output shows busy (0) while
// selected, then ready (1). A clock edge at the same moment as the chip is
// selected is not taken, and a rising edge takes data in as it stood before
// that edge: a change of data in at the same moment misses its set-up time.
// Not modelled: the 8-bit organisation, sequential reads beyond one word,
// electrical timing other than the write cycle, wear. The data output reads 1
// while it floats (deselected, or selected without anything to show).
#pragma once

#include <cstdint>

#include "bus.h"

namespace kivo::sim {

class Eeprom93C46 {
public:
    static constexpr int kWords = 64;
    static constexpr uint64_t kWriteCycleUs = 2000;  // self-timed programming cycle

    Eeprom93C46();

    // The three input lines as they are now; reacts to their edges. Only a
    // change of select and a rising clock while selected do anything (the
    // port it shares with the counters' chip select is written often): else
    // the levels are only noted.
    void setLines(bool select, bool clock, bool dataIn, uint64_t nowUs) {
        if (select == select_ && !(select && clock && !clock_)) {
            clock_ = clock;
            dataIn_ = dataIn;
            return;
        }
        changeLines(select, clock, dataIn, nowUs);
    }
    bool dataOut(uint64_t nowUs) const;

    // The four lines, as they appear in a module's line list, and their levels
    // now (select, clock, data in, data out: bits 0 to 3).
    static constexpr unsigned kLineCount = 4;
    static const Line kLines[kLineCount];
    uint64_t lineLevels(uint64_t nowUs) const;

    // Power-on: writing disabled, no instruction in progress; contents kept.
    void powerOn();

    uint16_t word(int address) const { return words_[address]; }
    void setWord(int address, uint16_t value) { words_[address] = value; }
    bool writeEnabled() const { return writeEnabled_; }

    // Fault: a programming cycle that never ends (the data output stays busy).
    void setStayBusy(bool stayBusy) { stayBusy_ = stayBusy; }
    bool busy(uint64_t nowUs) const;

private:
    void changeLines(bool select, bool clock, bool dataIn, uint64_t nowUs);
    enum class Phase : uint8_t { Idle, Command, ReadData, WriteData, Done };
    enum class Pending : uint8_t { None, Write, WriteAll, Erase, EraseAll };

    void risingEdge(bool dataIn, uint64_t nowUs);
    void decode();
    void deselected(uint64_t nowUs);

    uint16_t words_[kWords];
    bool select_ = false;
    bool clock_ = false;
    bool dataIn_ = false;      // level of data in before the present change
    bool writeEnabled_ = false;
    bool stayBusy_ = false;
    Phase phase_ = Phase::Idle;
    uint32_t shift_ = 0;       // bits received after the start bit
    int bits_ = 0;
    uint8_t address_ = 0;
    uint16_t data_ = 0;
    int readBit_ = 0;          // next bit of a read: -1 the dummy 0, then 15 .. 0
    bool output_ = true;       // data output while a read shifts out
    Pending pending_ = Pending::None;
    uint64_t busyUntilUs_ = 0;
    bool cycleStarted_ = false;  // a programming cycle ran since the last deselect
};

// The transfers on a 93C46's lines, from the levels its driver set and the
// data output it read: "EEPROM: WRITE word 5 <- 0x1234", "EEPROM: ready after
// 3 polls". A transfer runs from select to deselect.
class Eeprom93C46Transfers {
public:
    // The three input lines were set to these levels.
    void lines(uint64_t timeUs, bool select, bool clock, bool dataIn, const Emit &emit);
    // The driver read the data output.
    void dataOut(bool level) {
        if (bits_.active) bits_.received.push_back(level ? 1 : 0);
    }
    bool active() const { return bits_.active; }
    // Ends the transfer under way (deselect, or any other access in between).
    void close(const Emit &emit);

private:
    SerialBits bits_;
};

}  // namespace kivo::sim
