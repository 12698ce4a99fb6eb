// Which changes of the watched signals a watch shows. Without an interval,
// every change. With one, at most one line per signal in that much virtual
// time: a change that comes sooner is held back, and the latest value held is
// shown once the interval has passed. A held value is never lost: on the
// virtual clock time stands still while nobody makes requests, so when the
// controller has gone quiet the watch shows what it holds (flush).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo::serve {

// Wall time without any change on the controller after which a watch shows
// what its interval held back.
inline constexpr int kWatchQuietMs = 200;

class WatchFilter {
public:
    // The values at the start of the watch (not shown).
    WatchFilter(std::vector<double> initial, uint64_t intervalUs);

    struct Line {
        size_t signal;  // index into the watched names
        uint64_t timeUs;
        double value;
    };
    // The values at virtual time nowUs: the lines to show now.
    std::vector<Line> look(uint64_t nowUs, const std::vector<double> &values);
    // Every value held back, shown at nowUs.
    std::vector<Line> flush(uint64_t nowUs);
    bool holding() const;

private:
    struct Watched {
        double shownValue;      // the last value shown (or the one at the start)
        double latest;          // the last value seen
        bool shown = false;     // a line was shown
        uint64_t shownAtUs = 0;
        bool held = false;      // latest differs from shownValue and waits for the interval
    };
    Line show(size_t i, uint64_t nowUs);
    std::vector<Watched> watched_;
    uint64_t intervalUs_;
};

}  // namespace kivo::serve
