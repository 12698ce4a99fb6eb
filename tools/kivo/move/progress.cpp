/*
 * Draws a percentage bar that overwrites itself by returning to the start of the line.
 * progressLine builds the text without any state, and ProgressBar decides when to print it. finish
 * ends the drawing for good, and the destructor calls it as well.
 */
#include "progress.h"

#include <algorithm>
#include <ostream>

namespace kivo::tool {

namespace {
constexpr int kBarWidth = 40;
}

std::string progressLine(uint64_t done, uint64_t total, int width) {
    // A count past the total is cut to it, so the bar cannot overflow. With 1 of 3 and width 40,
    // this gives 33% and 13 filled characters.
    const uint64_t clamped = std::min(done, total);
    // A total of 0 counts as complete, which also avoids dividing by zero.
    const int percent = total == 0 ? 100 : static_cast<int>(clamped * 100 / total);
    const int filled = total == 0 ? width : static_cast<int>(clamped * static_cast<uint64_t>(width) / total);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), '.') + "] ";
    const std::string p = std::to_string(percent);
    line += std::string(3 - std::min<size_t>(3, p.size()), ' ') + p + "%";
    return line;
}

ProgressBar::ProgressBar(std::ostream &out, uint64_t total, std::string unit, bool enabled)
    : out_(out), total_(total), unit_(std::move(unit)), enabled_(enabled) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done) {
    if (!enabled_ || finished_) return;
    const int percent = total_ == 0 ? 100 : static_cast<int>(std::min(done, total_) * 100 / total_);
    // Redraws only when the whole percentage changes, so frequent calls stay cheap.
    if (percent == shown_) return;
    shown_ = percent;
    out_ << "\r" << progressLine(done, total_, kBarWidth) << "  " << std::min(done, total_) << "/" << total_ << " "
         << unit_ << std::flush;
}

void ProgressBar::finish() {
    if (!enabled_ || finished_) return;
    finished_ = true;
    // Nothing is erased if no bar was ever drawn.
    if (shown_ >= 0) out_ << "\r\033[K" << std::flush;  // clear the bar line
}

}  // namespace kivo::tool
