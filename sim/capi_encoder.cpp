// C API of the simulated encoder module 6535.
#include "capi_internal.h"
#include "encoder_6535.h"

using kivo::sim::Encoder6535;
using kivo::sim::insertModel;
using kivo::sim::onModel;

extern "C" {

int kivosim_insert_encoder(KivoSim *sim) { return insertModel<Encoder6535>(sim); }

// The model judges the axis and its bool becomes the result, so no range test is repeated here.
int kivosim_encoder_set_position(KivoSim *sim, int axis, int64_t counts) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) { return e.setPosition(axis, counts); });
}

int kivosim_encoder_set_speed(KivoSim *sim, int axis, int32_t counts_per_second) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) { return e.setSpeed(axis, counts_per_second); });
}

int kivosim_encoder_get_position(const KivoSim *sim, int axis, int64_t *counts) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        // Axes are numbered from 1 to kAxes, not from 0. The test is needed here because position
        // returns the count itself and can't signal a bad axis.
        if (counts == nullptr || axis < 1 || axis > Encoder6535::kAxes) return false;
        *counts = e.position(axis);
        return true;
    });
}

int kivosim_encoder_set_index(KivoSim *sim, unsigned bits) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        // The bits are compared at full width before the cast. Without that, 0x100 would shrink to
        // 0 in a uint8_t and pass as a request to clear the bits.
        return bits <= Encoder6535::kIndexBits && e.setIndex(static_cast<uint8_t>(bits));
    });
}

}  // extern "C"
