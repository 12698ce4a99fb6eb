/*
 * Turns a recorded simulator trace into a flat list of steps that a test compares with a table
 * written by hand. portTrace picks the port accesses and, as the filter asks, sleeps and ticks,
 * while repeat and + build the expected table. The comparison then decides and PrintTo shows both
 * sides. Steps keep the order of the trace, so one out of place counts as a difference.
 */
#include "port_trace.h"

#include <iomanip>

namespace kivo::test {

// A wildcard on either side matches, so equality is not transitive: R(48) equals both R(48, 1) and
// R(48, 2), which differ from each other.
bool Step::operator==(const Step &other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Read: return address == other.address && (anyValue || other.anyValue || value == other.value);
    case Write: return address == other.address && value == other.value;
    case Sleep: return value == other.value;
    case Tick: return anyValue || other.anyValue || value == other.value;
    }
    return false;
}

Steps portTrace(const kivo::sim::Trace &trace, TraceFilter filter) {
    using kivo::sim::EventKind;
    Steps steps;
    for (size_t i = 0; i < trace.size(); ++i) {
        const kivo::sim::Event &e = trace.at(i);
        switch (e.kind) {
        case EventKind::PortRead: steps.push_back({Step::Read, e.address, e.value, false}); break;
        case EventKind::PortWrite: steps.push_back({Step::Write, e.address, e.value, false}); break;
        case EventKind::Sleep:
            if (filter.sleeps) steps.push_back({Step::Sleep, 0, e.value, false});
            break;
        case EventKind::Tick:
            if (filter.ticks) steps.push_back({Step::Tick, 0, e.value, false});
            break;
        default: break;
        }
    }
    return steps;
}

Steps repeat(int times, const Steps &steps) {
    Steps out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

Steps operator+(Steps a, const Steps &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void PrintTo(const Step &step, std::ostream *os) {
    auto where = [&](uint32_t address) {
        // The first test keeps the unsigned subtraction from wrapping for an address below kBase.
        // An access 48 past the base prints as +48.
        if (address >= kBase && address - kBase < kivo::sim::kSlotWindow)
            *os << "+" << std::dec << (address - kBase);
        else
            *os << "0x" << std::hex << address << std::dec;
    };
    switch (step.kind) {
    case Step::Read:
        *os << "R ";
        where(step.address);
        if (!step.anyValue) *os << " -> 0x" << std::hex << step.value << std::dec;
        break;
    case Step::Write:
        *os << "W ";
        where(step.address);
        *os << " := 0x" << std::hex << step.value << std::dec;
        break;
    case Step::Sleep: *os << "sleep " << step.value << " ms"; break;
    case Step::Tick: *os << "tick"; break;
    }
}

}  // namespace kivo::test
