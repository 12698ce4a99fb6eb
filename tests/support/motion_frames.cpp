#include "motion_frames.h"

#include <iomanip>

#include "controller.h"

namespace kivo::test {

std::vector<uint8_t> commandBytes(const kivo::sim::Trace &trace) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < trace.size(); ++i) {
        const kivo::sim::Event &e = trace.at(i);
        if (e.kind == kivo::sim::EventKind::PortWrite && e.address == kivo::sim::kSlotBase + 2)
            bytes.push_back(static_cast<uint8_t>(e.value));
    }
    return bytes;
}

namespace {

constexpr size_t kBlock = 14;

bool headerAt(const std::vector<uint8_t> &b, size_t i) {
    return i + kBlock <= b.size() && b[i] == 0x00 && b[i + 1] == 0x55 && b[i + 2] == 0xAA;
}

}  // namespace

std::vector<Frame> commandFrames(const kivo::sim::Trace &trace) {
    const std::vector<uint8_t> b = commandBytes(trace);
    std::vector<Frame> frames;
    size_t i = 0;
    while (i < b.size()) {
        if (!headerAt(b, i)) {
            ++i;
            continue;
        }
        Frame f;
        f.command = b[i + 3];
        for (size_t k = 0; k < 8; ++k) f.p[k] = b[i + 4 + k];
        f.check = b[i + 12];
        f.sequence = b[i + 13];
        const size_t j = i + kBlock;
        if (headerAt(b, j)) {
            bool same = b[j + 3] == f.command && b[j + 12] == static_cast<uint8_t>(f.check ^ 0xFF) &&
                        b[j + 13] == f.sequence;
            for (size_t k = 0; k < 8; ++k) same = same && b[j + 4 + k] == f.p[k];
            f.copiesAgree = same;
            i = j + kBlock;
        } else {
            i = j;
        }
        frames.push_back(f);
    }
    return frames;
}

Frame frame(uint8_t command, std::array<uint8_t, 8> p, uint8_t sequence) {
    Frame f;
    f.command = command;
    f.p = p;
    f.check = command;
    for (uint8_t v : p) f.check ^= v;
    f.sequence = sequence;
    f.copiesAgree = true;
    return f;
}

void PrintTo(const Frame &f, std::ostream *os) {
    *os << std::hex << std::setfill('0') << "cmd " << std::setw(2) << int(f.command) << " p";
    for (uint8_t v : f.p) *os << ' ' << std::setw(2) << int(v);
    *os << " check " << std::setw(2) << int(f.check) << std::dec << " seq " << int(f.sequence)
        << (f.copiesAgree ? "" : " (copies differ)");
}

}  // namespace kivo::test
