// C API of the simulated encoder module 6535.
#include "capi_internal.h"
#include "encoder_6535.h"

using kivo::sim::Encoder6535;
using kivo::sim::insertModel;
using kivo::sim::onModel;
using kivo::sim::outside;
using kivo::sim::refuse;

namespace {

bool encoderAxis(const KivoSim *sim, int axis) {
    // Axes count from 1, unlike the channels of the other modules, so 0 is refused and kAxes
    // itself is valid.
    if (axis >= 1 && axis <= Encoder6535::kAxes) return true;
    return refuse(sim, outside("axis", axis, 1, Encoder6535::kAxes));
}

}  // namespace

extern "C" {

int kivosim_insert_encoder(KivoSim *sim) { return insertModel<Encoder6535>(sim); }

int kivosim_encoder_set_position(KivoSim *sim, int axis, int64_t counts) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        if (!encoderAxis(sim, axis)) return false;
        // The encoder's own answer becomes the result, so passing the axis check does not yet mean
        // that the position was taken.
        return e.setPosition(axis, counts);
    });
}

int kivosim_encoder_set_speed(KivoSim *sim, int axis, int32_t counts_per_second) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        if (!encoderAxis(sim, axis)) return false;
        return e.setSpeed(axis, counts_per_second);
    });
}

int kivosim_encoder_get_position(const KivoSim *sim, int axis, int64_t *counts) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        // The null test comes before the axis test, so with both wrong the reason names the
        // missing place.
        if (counts == nullptr) return refuse(sim, "no place for the position");
        if (!encoderAxis(sim, axis)) return false;
        *counts = e.position(axis);
        return true;
    });
}

int kivosim_encoder_set_index(KivoSim *sim, unsigned bits) {
    return onModel<Encoder6535>(sim, [&](Encoder6535 &e) {
        // The range is tested on the full unsigned value, before the cast to a byte would turn 256
        // into 0. A value within the range that setIndex turns down gets the same message.
        if (bits > Encoder6535::kIndexBits || !e.setIndex(static_cast<uint8_t>(bits)))
            return refuse(sim, outside("index bits", bits, 0, Encoder6535::kIndexBits));
        return true;
    });
}

}  // extern "C"
