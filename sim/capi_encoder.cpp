// C API of the simulated encoder module 6535.
#include "capi_internal.h"
#include "encoder_6535.h"

using kivo::sim::Encoder6535;
using kivo::sim::moduleAs;
using kivo::sim::SimLock;

extern "C" {

int kivosim_insert_encoder(KivoSim *sim) {
    if (sim == nullptr) return 0;
    sim->controller.insert<Encoder6535>();
    return 1;
}

int kivosim_encoder_set_position(KivoSim *sim, int axis, int64_t counts) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Encoder6535 *encoder = moduleAs<Encoder6535>(sim);
    return encoder != nullptr && encoder->setPosition(axis, counts) ? 1 : 0;
}

int kivosim_encoder_set_speed(KivoSim *sim, int axis, int32_t counts_per_second) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Encoder6535 *encoder = moduleAs<Encoder6535>(sim);
    return encoder != nullptr && encoder->setSpeed(axis, counts_per_second) ? 1 : 0;
}

int kivosim_encoder_get_position(const KivoSim *sim, int axis, int64_t *counts) {
    if (sim == nullptr || counts == nullptr || axis < 1 || axis > Encoder6535::kAxes) return 0;
    KivoSim *self = const_cast<KivoSim *>(sim);
    SimLock lock(self->controller.mutex());
    Encoder6535 *encoder = moduleAs<Encoder6535>(self);
    if (encoder == nullptr) return 0;
    *counts = encoder->position(axis);
    return 1;
}

int kivosim_encoder_set_index(KivoSim *sim, unsigned bits) {
    if (sim == nullptr || bits > Encoder6535::kIndexBits) return 0;
    SimLock lock(sim->controller.mutex());
    Encoder6535 *encoder = moduleAs<Encoder6535>(sim);
    return encoder != nullptr && encoder->setIndex(static_cast<uint8_t>(bits)) ? 1 : 0;
}

}  // extern "C"
