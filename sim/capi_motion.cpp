// C API of the simulated motion card 6546.
#include <algorithm>

#include "capi_internal.h"
#include "motion_card_6546.h"

using kivo::sim::MotionCard6546;
using kivo::sim::onModel;
using kivo::sim::refuse;
using kivo::sim::withModel;

namespace {

// Translates the C constants into the card's own axis type. `out` is written only when the result
// is true, and an unknown number is refused rather than taken for Y.
bool axisOf(const KivoSim *sim, int axis, MotionCard6546::Axis &out) {
    if (axis != KIVOSIM_AXIS_X && axis != KIVOSIM_AXIS_Y)
        return refuse(sim, "axis " + std::to_string(axis) + " is neither KIVOSIM_AXIS_X nor KIVOSIM_AXIS_Y");
    out = axis == KIVOSIM_AXIS_X ? MotionCard6546::X : MotionCard6546::Y;
    return true;
}

}  // namespace

extern "C" {

int kivosim_insert_motion_card(KivoSim *sim, size_t queue_capacity) {
    if (sim == nullptr) return 0;
    // Checked before anything is inserted, so a capacity that is too large leaves the module in
    // the slot as it is.
    if (queue_capacity > MotionCard6546::kMaxQueueCapacity) {
        // refuse() writes lastError, which needs the lock; on the other paths insertModel does its
        // own locking.
        kivo::sim::SimLock lock(sim->controller.mutex());
        return refuse(sim, kivo::sim::outside("queue capacity", static_cast<long long>(queue_capacity), 0,
                                              MotionCard6546::kMaxQueueCapacity));
    }
    kivo::sim::MotionCardOptions options;
    // A capacity of 0 asks for the default that MotionCardOptions brings along.
    if (queue_capacity != 0) options.queueCapacity = queue_capacity;
    return kivo::sim::insertModel<MotionCard6546>(sim, options);
}

int kivosim_motion_state(const KivoSim *sim, KivoSimMotionState *state) {
    return onModel<MotionCard6546>(sim, [&](const MotionCard6546 &card) {
        if (state == nullptr) return refuse(sim, "no place for the state");
        // Positions, movement and queue length are copied in one hold of the lock, so the caller
        // does not get the position of one moment with the queue of another.
        state->x = card.position(MotionCard6546::X);
        state->y = card.position(MotionCard6546::Y);
        state->moving_x = card.moving(MotionCard6546::X) ? 1 : 0;
        state->moving_y = card.moving(MotionCard6546::Y) ? 1 : 0;
        state->queued = card.queued();
        return true;
    });
}

size_t kivosim_motion_path_size(const KivoSim *sim) {
    // 0 can mean an empty path or another module in the slot; lastError is "" for the first and
    // has the reason for the second.
    return withModel<MotionCard6546>(sim, size_t{0}, [](const MotionCard6546 &card) { return card.path().size(); });
}

size_t kivosim_motion_path(const KivoSim *sim, size_t first, KivoSimMotionPoint *points, size_t count) {
    return withModel<MotionCard6546>(sim, size_t{0}, [&](const MotionCard6546 &card) -> size_t {
        // `first` must be below the size, or the subtraction in the next step would wrap around to
        // a huge count. Asking at the very end gives 0, which lets a caller read in portions until
        // nothing comes.
        if (points == nullptr || first >= card.path().size()) return 0;
        // With 10 points, first 8 and count 5, this is min(5, 2), so two points are copied and the
        // rest of the caller's array stays untouched.
        const size_t n = std::min(count, card.path().size() - first);
        for (size_t i = 0; i < n; ++i) {
            const kivo::sim::MotionPoint &p = card.path()[first + i];
            points[i] = KivoSimMotionPoint{p.timeUs, p.x, p.y};
        }
        return n;
    });
}

void kivosim_motion_clear_path(KivoSim *sim) {
    // The result is dropped because the call returns nothing; with another module in the slot, the
    // reason can still be read from lastError.
    onModel<MotionCard6546>(sim, [](MotionCard6546 &card) {
        card.clearPath();
        return true;
    });
}

int kivosim_motion_set_path_capacity(KivoSim *sim, size_t points) {
    return onModel<MotionCard6546>(sim, [&](MotionCard6546 &card) {
        card.setPathCapacity(points);
        return true;
    });
}

int kivosim_motion_frames(const KivoSim *sim, KivoSimMotionFrames *frames) {
    return onModel<MotionCard6546>(sim, [&](const MotionCard6546 &card) {
        if (frames == nullptr) return refuse(sim, "no place for the counts");
        // The structure below is filled by position, so its values must stay in the order of the
        // fields of KivoSimMotionFrames. The last one comes from the card, not from these
        // statistics.
        const kivo::sim::MotionFrameStats &s = card.frameStats();
        *frames = KivoSimMotionFrames{s.good,     s.bad,          s.repeated,        s.overflowed,
                                      s.rejected, s.unpacedBytes, card.pathDropped()};
        return true;
    });
}

size_t kivosim_motion_frame_record_count(const KivoSim *sim) {
    // The lock is released on return, so the count can be out of date by the time a record is
    // asked for; kivosim_motion_frame_record checks its index anew.
    return withModel<MotionCard6546>(sim, size_t{0},
                                     [](const MotionCard6546 &card) { return card.frameRecords().size(); });
}

int kivosim_motion_frame_record(const KivoSim *sim, size_t index, KivoSimFrameRecord *record) {
    return onModel<MotionCard6546>(sim, [&](const MotionCard6546 &card) {
        if (record == nullptr) return refuse(sim, "no place for the record");
        // Valid indexes end one below the count: with 3 records, 2 is the last and 3 is refused.
        if (index >= card.frameRecords().size())
            return refuse(sim, "record " + std::to_string(index) + " is past the card's " +
                                   std::to_string(card.frameRecords().size()) + " records");
        const kivo::sim::FrameRecord &r = card.frameRecords()[index];
        *record = KivoSimFrameRecord{r.timeUs, static_cast<int>(r.fault), r.command, r.sequence};
        return true;
    });
}

int kivosim_motion_set_inputs(KivoSim *sim, int axis, uint8_t inputs) {
    return onModel<MotionCard6546>(sim, [&](MotionCard6546 &card) {
        // Has no value until axisOf accepts the axis, so it must not be read before that check.
        MotionCard6546::Axis which;
        if (!axisOf(sim, axis, which)) return false;
        // Keeps just the bits outside the known inputs. If All were 0x07, inputs 0x09 would leave
        // 0x08 and be refused as a whole, with no valid bit applied.
        if ((inputs & ~kivo::sim::MotionInput::All) != 0)
            return refuse(sim, "inputs " + std::to_string(inputs) + " name bits no limit or home input has");
        card.setInputs(which, inputs);
        return true;
    });
}

int kivosim_motion_set_byte_interval_us(KivoSim *sim, uint32_t microseconds) {
    return onModel<MotionCard6546>(sim, [&](MotionCard6546 &card) {
        card.setByteIntervalUs(microseconds);
        return true;
    });
}

int kivosim_motion_stall_us(KivoSim *sim, uint64_t microseconds) {
    return onModel<MotionCard6546>(sim, [&](MotionCard6546 &card) {
        // The time goes to the card as it is; the call returns as soon as stallFor does and has no
        // check of its own on the length.
        card.stallFor(microseconds);
        return true;
    });
}

}  // extern "C"
