#include "waveform.h"

#include <fstream>

#include "catalogue.h"

namespace kivo::sim {

namespace {

constexpr unsigned kBoardPortWidth = 8;

// VCD identifiers: printable characters from '!' on, one or more.
std::string identifier(size_t index) {
    std::string id;
    do {
        id += static_cast<char>('!' + index % 94);
        index /= 94;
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

std::string value(uint64_t bits, unsigned width, const std::string &id) {
    if (width == 1) return ((bits & 1) ? "1" : "0") + id + "\n";
    std::string text = "b";
    for (unsigned k = width; k-- > 0;) text += ((bits >> k) & 1) ? '1' : '0';
    return text + " " + id + "\n";
}

uint64_t field(uint64_t bits, unsigned shift, unsigned width) {
    return width >= 64 ? bits >> shift : (bits >> shift) & ((uint64_t{1} << width) - 1);
}

}  // namespace

Waveform::Waveform(const Module *module) : module_(module) {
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
    samples_.push_back({timeUs, lines, boardPort});
}

std::string Waveform::vcd() const {
    std::string out = "$version kivo simulator $end\n$timescale 1 us $end\n";
    out += "$scope module slot $end\n";
    for (size_t k = 0; k < lines_.size(); ++k)
        out += "$var wire " + std::to_string(lines_[k].width) + " " + identifier(k) + " " + vcdName(lines_[k].name) +
               " $end\n";
    out += "$upscope $end\n$scope module board $end\n";
    const std::string boardId = identifier(lines_.size());
    out += "$var wire " + std::to_string(kBoardPortWidth) + " " + boardId + " port $end\n";
    out += "$upscope $end\n$enddefinitions $end\n";

    const auto values = [&](const Sample &s, const Sample *before) {
        std::string text;
        unsigned shift = 0;
        for (size_t k = 0; k < lines_.size(); ++k) {
            const unsigned width = lines_[k].width;
            const uint64_t now = field(s.lines, shift, width);
            if (before == nullptr || field(before->lines, shift, width) != now) text += value(now, width, identifier(k));
            shift += width;
        }
        if (before == nullptr || before->boardPort != s.boardPort)
            text += value(s.boardPort, kBoardPortWidth, boardId);
        return text;
    };
    for (size_t i = 0; i < samples_.size(); ++i) {
        out += "#" + std::to_string(samples_[i].timeUs) + "\n";
        if (i == 0)
            out += "$dumpvars\n" + values(samples_[0], nullptr) + "$end\n";
        else
            out += values(samples_[i], &samples_[i - 1]);
    }
    return out;
}

bool Waveform::writeVcd(const std::string &path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << vcd();
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace kivo::sim
