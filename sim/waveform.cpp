#include "waveform.h"

#include <algorithm>
#include <fstream>

#include "catalogue.h"

namespace kivo::sim {

namespace {

constexpr unsigned kBoardPortWidth = 8;

// VCD identifiers: letters only, since some readers take '$' and '#' in an
// identifier for a keyword or a time stamp.
std::string identifier(size_t index) {
    std::string id;
    do {
        id += static_cast<char>('a' + index % 26);
        index /= 26;
    } while (index > 0);
    return id;
}

// Viewers read dots as scope separators: dotted names become underscores.
std::string vcdName(const char *name) {
    std::string n = name;
    for (char &c : n)
        if (c == '.') c = '_';
    return n;
}

std::string value(bool level, const std::string &id) { return (level ? "1" : "0") + id + "\n"; }

}  // namespace

Waveform::Waveform(const Module *module, size_t capacity) : module_(module), capacity_(capacity) {
    const ModuleEntry *entry = module != nullptr ? findEntry(module->name()) : nullptr;
    if (entry != nullptr) lines_ = entry->lines;
}

void Waveform::sample(uint64_t timeUs, const Module *module, uint8_t boardPort) {
    if (module != module_) return;
    const uint64_t lines = module != nullptr ? module->lineLevels() : 0;
    if (!samples_.empty()) {
        Sample &last = samples_.back();
        if (last.lines == lines && last.boardPort == boardPort) return;
        if (last.timeUs == timeUs) {  // several accesses in one instant: the last levels count
            last.lines = lines;
            last.boardPort = boardPort;
            return;
        }
    }
    if (samples_.size() >= capacity_) {
        ++dropped_;
        return;
    }
    samples_.push_back({timeUs, lines, boardPort});
}

std::string Waveform::vcd(uint64_t endUs) const {
    // One wire a bit: a line wider than one bit is written as its bits,
    // "motion_data_0" to "motion_data_7" (not every reader takes vectors).
    struct Wire {
        std::string name;
        unsigned bit;  // in the module's levels; the board port's bits follow
    };
    std::vector<Wire> slot, board;
    unsigned bit = 0;
    for (const Line &line : lines_) {
        for (unsigned k = 0; k < line.width; ++k)
            slot.push_back({vcdName(line.name) + (line.width > 1 ? "_" + std::to_string(k) : ""), bit++});
    }
    for (unsigned k = 0; k < kBoardPortWidth; ++k) board.push_back({"port_" + std::to_string(k), k});

    std::string out = "$version kivo simulator $end\n$timescale 1 us $end\n";
    if (dropped_ > 0)
        out += "$comment " + std::to_string(dropped_) + " later changes were not kept (the recording is full) $end\n";
    out += "$scope module slot $end\n";
    for (size_t i = 0; i < slot.size(); ++i) out += "$var wire 1 " + identifier(i) + " " + slot[i].name + " $end\n";
    out += "$upscope $end\n$scope module board $end\n";
    for (size_t i = 0; i < board.size(); ++i)
        out += "$var wire 1 " + identifier(slot.size() + i) + " " + board[i].name + " $end\n";
    out += "$upscope $end\n$enddefinitions $end\n";

    const auto values = [&](const Sample &s, const Sample *before) {
        std::string text;
        for (size_t i = 0; i < slot.size(); ++i) {
            const bool now = ((s.lines >> slot[i].bit) & 1) != 0;
            if (before == nullptr || (((before->lines >> slot[i].bit) & 1) != 0) != now)
                text += value(now, identifier(i));
        }
        for (size_t i = 0; i < board.size(); ++i) {
            const bool now = ((s.boardPort >> board[i].bit) & 1) != 0;
            if (before == nullptr || (((before->boardPort >> board[i].bit) & 1) != 0) != now)
                text += value(now, identifier(slot.size() + i));
        }
        return text;
    };
    for (size_t i = 0; i < samples_.size(); ++i) {
        out += "#" + std::to_string(samples_[i].timeUs) + "\n";
        if (i == 0)
            out += "$dumpvars\n" + values(samples_[0], nullptr) + "$end\n";
        else
            out += values(samples_[i], &samples_[i - 1]);
    }
    // The end of the recording, so that readers keep the last change.
    const uint64_t lastUs = samples_.empty() ? 0 : samples_.back().timeUs;
    out += "#" + std::to_string(std::max(endUs, lastUs + 1)) + "\n";
    return out;
}

bool Waveform::writeVcd(const std::string &path, uint64_t endUs) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << vcd(endUs);
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace kivo::sim
