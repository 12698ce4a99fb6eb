// C API of the simulated motion card 6546.
#include <algorithm>

#include "capi_internal.h"
#include "motion_card_6546.h"

using kivo::sim::MotionCard6546;
using kivo::sim::moduleAs;
using kivo::sim::SimLock;

namespace {

MotionCard6546 *cardOf(const KivoSim *sim) { return moduleAs<MotionCard6546>(const_cast<KivoSim *>(sim)); }

kivo::sim::SimMutex &mutexOf(const KivoSim *sim) { return const_cast<KivoSim *>(sim)->controller.mutex(); }

bool axisOf(int axis, MotionCard6546::Axis &out) {
    if (axis != KIVOSIM_AXIS_X && axis != KIVOSIM_AXIS_Y) return false;
    out = axis == KIVOSIM_AXIS_X ? MotionCard6546::X : MotionCard6546::Y;
    return true;
}

}  // namespace

extern "C" {

int kivosim_insert_motion_card(KivoSim *sim, size_t queue_capacity) {
    if (sim == nullptr || queue_capacity > MotionCard6546::kMaxQueueCapacity) return 0;
    kivo::sim::MotionCardOptions options;
    if (queue_capacity != 0) options.queueCapacity = queue_capacity;
    sim->controller.insert<MotionCard6546>(options);
    return 1;
}

int kivosim_motion_state(const KivoSim *sim, KivoSimMotionState *state) {
    if (sim == nullptr || state == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    if (card == nullptr) return 0;
    state->x = card->position(MotionCard6546::X);
    state->y = card->position(MotionCard6546::Y);
    state->moving_x = card->moving(MotionCard6546::X) ? 1 : 0;
    state->moving_y = card->moving(MotionCard6546::Y) ? 1 : 0;
    state->queued = card->queued();
    return 1;
}

size_t kivosim_motion_path_size(const KivoSim *sim) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    return card == nullptr ? 0 : card->path().size();
}

size_t kivosim_motion_path(const KivoSim *sim, size_t first, KivoSimMotionPoint *points,
                           size_t count) {
    if (sim == nullptr || points == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    if (card == nullptr || first >= card->path().size()) return 0;
    const size_t n = std::min(count, card->path().size() - first);
    for (size_t i = 0; i < n; ++i) {
        const kivo::sim::MotionPoint &p = card->path()[first + i];
        points[i] = KivoSimMotionPoint{p.timeUs, p.x, p.y};
    }
    return n;
}

void kivosim_motion_clear_path(KivoSim *sim) {
    if (sim == nullptr) return;
    SimLock lock(mutexOf(sim));
    if (MotionCard6546 *card = cardOf(sim)) card->clearPath();
}

int kivosim_motion_set_path_capacity(KivoSim *sim, size_t points) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    MotionCard6546 *card = cardOf(sim);
    if (card == nullptr) return 0;
    card->setPathCapacity(points);
    return 1;
}

int kivosim_motion_frames(const KivoSim *sim, KivoSimMotionFrames *frames) {
    if (sim == nullptr || frames == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    if (card == nullptr) return 0;
    const kivo::sim::MotionFrameStats &s = card->frameStats();
    *frames = KivoSimMotionFrames{s.good,       s.bad,          s.repeated,          s.overflowed,
                                  s.rejected,   s.unpacedBytes, card->pathDropped()};
    return 1;
}

size_t kivosim_motion_frame_record_count(const KivoSim *sim) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    return card == nullptr ? 0 : card->frameRecords().size();
}

int kivosim_motion_frame_record(const KivoSim *sim, size_t index, KivoSimFrameRecord *record) {
    if (sim == nullptr || record == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    const MotionCard6546 *card = cardOf(sim);
    if (card == nullptr || index >= card->frameRecords().size()) return 0;
    const kivo::sim::FrameRecord &r = card->frameRecords()[index];
    *record = KivoSimFrameRecord{r.timeUs, static_cast<int>(r.fault), r.command, r.sequence};
    return 1;
}

int kivosim_motion_set_inputs(KivoSim *sim, int axis, uint8_t inputs) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    MotionCard6546 *card = cardOf(sim);
    MotionCard6546::Axis which;
    if (card == nullptr || !axisOf(axis, which) || (inputs & ~kivo::sim::MotionInput::All) != 0)
        return 0;
    card->setInputs(which, inputs);
    return 1;
}

int kivosim_motion_set_byte_interval_us(KivoSim *sim, uint32_t microseconds) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    MotionCard6546 *card = cardOf(sim);
    if (card == nullptr) return 0;
    card->setByteIntervalUs(microseconds);
    return 1;
}

int kivosim_motion_stall_us(KivoSim *sim, uint64_t microseconds) {
    if (sim == nullptr) return 0;
    SimLock lock(mutexOf(sim));
    MotionCard6546 *card = cardOf(sim);
    if (card == nullptr) return 0;
    card->stallFor(microseconds);
    return 1;
}

}  // extern "C"
