// Shared set-up of the interpolation tests: a registered card 0 on a scripted
// module whose ready bit can be scripted, and the bursts a move sent, decoded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_motion.h"
#include "motion/intp_state.h"
#include "motion_fixture.h"

namespace kivo::test {

struct Burst {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Burst &o) const { return x == o.x && y == o.y; }
};

inline void PrintTo(const Burst &b, std::ostream *os) { *os << '(' << b.x << ", " << b.y << ')'; }

// A burst value: 16-bit sign and magnitude.
inline int32_t burstValue(uint8_t high, uint8_t low) {
    const int32_t magnitude = ((high & 0x07) << 8) | low;
    return (high & 0x80) != 0 ? -magnitude : magnitude;
}

// The bursts (command 0x10 frames) of a trace, in order.
inline std::vector<Burst> bursts(const kivo::sim::Trace &trace) {
    std::vector<Burst> out;
    for (const Frame &f : commandFrames(trace))
        if (f.command == kivo::motion::Command::Burst)
            out.push_back({burstValue(f.p[0], f.p[1]), burstValue(f.p[2], f.p[3])});
    return out;
}

inline Burst sum(const std::vector<Burst> &bs) {
    Burst total;
    for (const Burst &b : bs) {
        total.x += b.x;
        total.y += b.y;
    }
    return total;
}

// Where a run of bursts leads from the start point, and the farthest that any
// point on the way lies off the circle of radius r around (cx, cy).
struct Walk {
    Burst end;
    double worstOffCircle = 0;
};
inline Walk walkAround(const std::vector<Burst> &bs, double cx, double cy, double r) {
    Walk w;
    for (const Burst &b : bs) {
        w.end.x += b.x;
        w.end.y += b.y;
        w.worstOffCircle =
            std::max(w.worstOffCircle, std::fabs(std::hypot(w.end.x - cx, w.end.y - cy) - r));
    }
    return w;
}

template <typename T>
std::vector<T> firstOf(const std::vector<T> &items, size_t n) {
    return std::vector<T>(items.begin(),
                          items.begin() + static_cast<std::ptrdiff_t>(std::min(n, items.size())));
}

// Keeps only the writes to the command data port while it lives, for moves
// too long for the trace ring (which it shrinks to one event meanwhile).
class CommandLog {
public:
    explicit CommandLog(kivo::sim::Controller &sim) : sim_(sim) {
        sim_.trace().setCapacity(1);
        sim_.trace().setSink([this](const kivo::sim::Event &e) {
            if (e.kind == kivo::sim::EventKind::PortWrite &&
                e.address == kivo::sim::kSlotBase + kivo::motion::Reg::CommandData)
                writes.record(e);
        });
    }
    ~CommandLog() {
        sim_.trace().setSink(nullptr);
        sim_.trace().setCapacity(kivo::sim::Trace::kDefaultCapacity);
    }
    CommandLog(const CommandLog &) = delete;
    CommandLog &operator=(const CommandLog &) = delete;

    std::vector<Burst> bursts() const { return kivo::test::bursts(writes); }

    kivo::sim::Trace writes;

private:
    kivo::sim::Controller &sim_;
};

// Card 0 registered on a scripted module that is always ready unless a test
// scripts the status port; no move pending.
class IntpTest : public ScriptedCardTest {
protected:
    // The card's profile variables (the trace is cleared after the command).
    void speedVariables(uint8_t accelStep, uint32_t lowSpeed) {
        i6546_SET_VAR(0, 10, accelStep, lowSpeed, 2047);
        ASSERT_EQ(kivo::motion::motionState.cards[0].accelStep, accelStep);
        clearTrace();
    }

    // Drives the pending move with i6546_INTP_STOP until it returns 0; the
    // number of calls that returned 1 is kept in `calls`.
    std::vector<Burst> runToEnd(int maxCalls = 100000) {
        calls = 0;
        while (i6546_INTP_STOP() == 1 && calls < maxCalls) ++calls;
        return bursts(sim.trace());
    }

    int calls = 0;
};

}  // namespace kivo::test
