// A one-line progress bar for long moves, redrawn in place on a terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kivo::tool {

class ProgressBar {
public:
    // Draws nothing when enabled is false (output not a terminal).
    ProgressBar(std::ostream &out, uint64_t total, std::string unit, bool enabled);
    ~ProgressBar();
    void update(uint64_t done);
    void finish();

private:
    std::ostream &out_;
    uint64_t total_;
    std::string unit_;
    bool enabled_;
    int shown_ = -1;  // last percentage drawn
    bool finished_ = false;
};

// "[##########..........]  50%" for done of total, width characters between the brackets.
std::string progressLine(uint64_t done, uint64_t total, int width);

}  // namespace kivo::tool
