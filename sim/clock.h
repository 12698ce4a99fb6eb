// Virtual time of the simulated controller, in microseconds.
#pragma once

#include <cstdint>

namespace kivo::sim {

class VirtualClock {
public:
    explicit VirtualClock(uint64_t startUs = 0) : nowUs_(startUs) {}

    uint64_t nowUs() const { return nowUs_; }
    void advance(uint64_t us) { nowUs_ += us; }
    // The millisecond tick counter: wraps at 32 bits like the controller's.
    uint32_t tickCount() const { return static_cast<uint32_t>(nowUs_ / 1000u); }

private:
    uint64_t nowUs_;
};

}  // namespace kivo::sim
