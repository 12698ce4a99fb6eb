/*
 * Turns the port writes in a trace into command frames and builds the frame a test expects, so the
 * two can be compared. Bytes written to the data port are picked out first, then searched by the
 * simulator's own framesIn. Expected frames take their check byte from the simulator's checkOf.
 */
#include "motion_frames.h"

#include <iomanip>

#include "controller.h"
#include "motion_commands.h"

namespace kivo::test {

std::vector<uint8_t> commandBytes(const kivo::sim::Trace &trace) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < trace.size(); ++i) {
        const kivo::sim::Event &e = trace.at(i);
        if (e.kind == kivo::sim::EventKind::PortWrite && e.address == kivo::sim::kSlotBase + kivo::sim::motion::kDataPort)
            bytes.push_back(static_cast<uint8_t>(e.value));
    }
    return bytes;
}

std::vector<Frame> commandFrames(const kivo::sim::Trace &trace) {
    namespace motion = kivo::sim::motion;
    std::vector<Frame> frames;
    for (const motion::FoundFrame &found : motion::framesIn(commandBytes(trace))) {
        const motion::Frame &m = found.frame;
        Frame f;
        f.command = m.command();
        for (size_t k = 0; k < f.p.size(); ++k) f.p[k] = m.params()[k];
        f.check = m.bytes[motion::kCheckAt];
        f.sequence = m.sequence();
        // Without a second block there is nothing to compare, so a lone first copy counts as not
        // agreeing.
        f.copiesAgree = found.secondBlock && m.complementOk();
        frames.push_back(f);
    }
    return frames;
}

Frame frame(uint8_t command, std::array<uint8_t, 8> p, uint8_t sequence) {
    Frame f;
    f.command = command;
    f.p = p;
    uint8_t block[kivo::sim::motion::kBlockBytes] = {};
    block[kivo::sim::motion::kCommandAt] = command;
    for (size_t k = 0; k < p.size(); ++k) block[kivo::sim::motion::kParamsAt + k] = p[k];
    f.check = kivo::sim::motion::checkOf(block);
    f.sequence = sequence;
    f.copiesAgree = true;
    return f;
}

// gtest finds this by its name and namespace. Bytes are cast to int, or they would print as
// characters, and setw is repeated since it holds for one output only.
void PrintTo(const Frame &f, std::ostream *os) {
    *os << std::hex << std::setfill('0') << "cmd " << std::setw(2) << int(f.command) << " p";
    for (uint8_t v : f.p) *os << ' ' << std::setw(2) << int(v);
    *os << " check " << std::setw(2) << int(f.check) << std::dec << " seq " << int(f.sequence)
        << (f.copiesAgree ? "" : " (copies differ)");
}

}  // namespace kivo::test
