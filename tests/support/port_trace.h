// Port traces as readable tables: offsets relative to the slot base, sleeps and
// tick reads in between, compared as a whole so a failure prints both tables.
//
//   EXPECT_EQ(portTrace(sim), (Steps{W(2, 0xEF), R(48), Sleep(2), W(2, 0xFF)}));
//
// R(offset) matches a read of any value; R(offset, value) also checks the byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "controller.h"

namespace kivo::test {

struct Step {
    enum Kind : uint8_t { Read, Write, Sleep, Tick } kind;
    uint32_t address;  // absolute port address (reads and writes)
    uint32_t value;    // byte, milliseconds or ticks
    bool anyValue;     // a read written as R(offset): the byte is not compared

    bool operator==(const Step &other) const;
    bool operator!=(const Step &other) const { return !(*this == other); }
};
using Steps = std::vector<Step>;

inline constexpr uint32_t kBase = kivo::sim::kSlotBase;

inline Step W(uint32_t offset, uint32_t value) { return {Step::Write, kBase + offset, value & 0xFF, false}; }
inline Step R(uint32_t offset) { return {Step::Read, kBase + offset, 0, true}; }
inline Step R(uint32_t offset, uint32_t value) { return {Step::Read, kBase + offset, value & 0xFF, false}; }
inline Step Sleep(uint32_t ms) { return {Step::Sleep, 0, ms, false}; }
inline Step Tick() { return {Step::Tick, 0, 0, true}; }
// Accesses outside the slot window, by absolute address.
inline Step WriteAt(uint32_t address, uint32_t value) { return {Step::Write, address, value & 0xFF, false}; }
inline Step ReadAt(uint32_t address) { return {Step::Read, address, 0, true}; }

struct TraceFilter {
    bool sleeps = true;
    bool ticks = false;
};

// The port reads and writes of the trace (with sleeps, and ticks when asked).
Steps portTrace(const kivo::sim::Trace &trace, TraceFilter filter = {});
inline Steps portTrace(const kivo::sim::Controller &sim, TraceFilter filter = {}) {
    return portTrace(sim.trace(), filter);
}

// Repeats a run of steps: Steps{...} + repeat(4, {W(0, 0), Sleep(2)}).
Steps repeat(int times, const Steps &steps);
Steps operator+(Steps a, const Steps &b);

void PrintTo(const Step &step, std::ostream *os);

}  // namespace kivo::test
