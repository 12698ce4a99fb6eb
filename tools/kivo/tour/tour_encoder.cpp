// The tour's encoder section: axes of the simulated 6535 moved in virtual time
// through many 16-bit wraps, and the library's 32-bit totals that follow them.
#include "KivoSDK.h"
#include "tour.h"
#include "tour_steps.h"

namespace kivo::tool {

namespace {

constexpr uint64_t kAccumulateEveryUs = 100000;  // 0.1 s: far fewer than 32768 counts per axis

// Moves the axes at the given speeds for a while, accumulating as an application would.
void run(Session &s, int32_t speed1, int32_t speed2, int steps) {
    kivosim_encoder_set_speed(s.sim(), 1, speed1);
    kivosim_encoder_set_speed(s.sim(), 2, speed2);
    for (int i = 0; i < steps; ++i) {
        kivosim_advance_us(s.sim(), kAccumulateEveryUs);
        i6535_ENCODER32_ISR(0);
    }
    kivosim_encoder_set_speed(s.sim(), 1, 0);
    kivosim_encoder_set_speed(s.sim(), 2, 0);
}

int64_t position(Session &s, int axis) {
    int64_t counts = 0;
    kivosim_encoder_get_position(s.sim(), axis, &counts);
    return counts;
}

}  // namespace

void tourEncoder(TourContext &tour) {
    Report &report = tour.report;
    Session &s = tour.session;
    if (!beginSection(tour, "encoder module 6535: three axes, 32-bit totals", "6535")) return;
    const int registered = i6535_REGISTRATION(0, 1);
    report.step(registered == 1, "i6535_REGISTRATION(0, 1)", format("%d", registered), "identification byte 13 in slot 1");
    i6535_INIT_CARD(0, 0, 0, 0);
    i6535_RESET_ENCODER32(0, 1);
    i6535_RESET_ENCODER32(0, 2);
    const uint16_t start = i6535_GET_ENCODER(0, 1);
    report.step(start == 0, "i6535_INIT_CARD(0, 0, 0, 0), i6535_GET_ENCODER(0, 1)", format("%u", start),
                "counters cleared and counting");

    run(s, 150000, -90000, 20);  // 2 s: +300000 and -180000 counts
    for (int axis = 1; axis <= 2; ++axis) {
        const int32_t total = i6535_GET_ENCODER32(0, static_cast<uint8_t>(axis));
        const uint16_t counter = i6535_GET_ENCODER(0, static_cast<uint8_t>(axis));
        const int64_t p = position(s, axis);
        report.step(total == p && counter == static_cast<uint16_t>(p),
                    format("20 x i6535_ENCODER32_ISR(0), i6535_GET_ENCODER32(0, %d), i6535_GET_ENCODER(0, %d)", axis,
                           axis),
                    format("total %d, 16-bit counter %u", total, counter),
                    format("axis %d moved to %lld counts (%lld wraps of the 16-bit counter)", axis,
                           static_cast<long long>(p), static_cast<long long>(p / 65536)));
    }
    run(s, -200000, 0, 25);  // back through zero: 300000 - 500000
    const int32_t back = i6535_GET_ENCODER32(0, 1);
    report.step(back == position(s, 1), "25 x i6535_ENCODER32_ISR(0) while axis 1 runs back, i6535_GET_ENCODER32(0, 1)",
                format("total %d", back), format("axis 1 at %lld counts", static_cast<long long>(position(s, 1))));

    kivosim_encoder_set_index(s.sim(), 5);
    const uint8_t index = i6535_GET_INDEX(0);
    report.step(index == 5, "i6535_GET_INDEX(0)", format("%u", index), "index bits of axes 1 and 3 set");
    hardwareLines(s);
}

}  // namespace kivo::tool
