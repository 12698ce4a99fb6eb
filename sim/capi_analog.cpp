// C API of the analog module models 6253A and 6361.
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "capi_internal.h"

using kivo::sim::AnalogInput6253A;
using kivo::sim::AnalogOutput6361;
using kivo::sim::CalibrationMemory;
using kivo::sim::moduleAs;
using kivo::sim::SimLock;

namespace {

// The calibration memory of the analog module in the slot, or nullptr.
CalibrationMemory *analogMemory(KivoSim *sim) {
    if (auto *in = moduleAs<AnalogInput6253A>(sim)) return &in->calibration();
    if (auto *out = moduleAs<AnalogOutput6361>(sim)) return &out->calibration();
    return nullptr;
}

bool inputChannel(int channel) { return channel >= 0 && channel < AnalogInput6253A::kChannels; }

}  // namespace

extern "C" {

int kivosim_insert_6253a(KivoSim *sim) {
    if (sim == nullptr) return 0;
    sim->controller.insert<AnalogInput6253A>();
    return 1;
}

int kivosim_insert_6361(KivoSim *sim) {
    if (sim == nullptr) return 0;
    sim->controller.insert<AnalogOutput6361>();
    return 1;
}

int kivosim_6253a_set_volts(KivoSim *sim, int channel, double volts) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *in = moduleAs<AnalogInput6253A>(sim);
    if (in == nullptr || !inputChannel(channel)) return 0;
    in->setVolts(channel, volts);
    return 1;
}

int kivosim_6253a_set_milliamperes(KivoSim *sim, int channel, double milliamperes) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *in = moduleAs<AnalogInput6253A>(sim);
    if (in == nullptr || !inputChannel(channel)) return 0;
    in->setMilliamperes(channel, milliamperes);
    return 1;
}

int kivosim_6253a_set_conversion_us(KivoSim *sim, uint32_t microseconds) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *in = moduleAs<AnalogInput6253A>(sim);
    if (in == nullptr) return 0;
    in->setConversionTimeUs(microseconds);
    return 1;
}

int kivosim_6253a_set_never_ready(KivoSim *sim, int never) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *in = moduleAs<AnalogInput6253A>(sim);
    if (in == nullptr) return 0;
    in->setNeverReady(never != 0);
    return 1;
}

int kivosim_6253a_get_panel(KivoSim *sim, uint16_t *leds, int *mode) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *in = moduleAs<AnalogInput6253A>(sim);
    if (in == nullptr) return 0;
    if (leds != nullptr) *leds = in->ledPattern();
    if (mode != nullptr) *mode = in->modeBit() ? 1 : 0;
    return 1;
}

int kivosim_6361_get_output(KivoSim *sim, int channel, double *volts, double *milliamperes,
                            uint16_t *code) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    auto *out = moduleAs<AnalogOutput6361>(sim);
    if (out == nullptr || channel < 0 || channel >= AnalogOutput6361::kChannels) return 0;
    if (volts != nullptr) *volts = out->volts(channel);
    if (milliamperes != nullptr) *milliamperes = out->milliamperes(channel);
    if (code != nullptr) *code = out->code(channel);
    return 1;
}

int kivosim_analog_set_calibration(KivoSim *sim, uint32_t address, uint16_t word) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    CalibrationMemory *memory = analogMemory(sim);
    if (memory == nullptr || address >= CalibrationMemory::kWords) return 0;
    memory->setWord(address, word);
    return 1;
}

int kivosim_analog_get_calibration(KivoSim *sim, uint32_t address, uint16_t *word) {
    if (sim == nullptr || word == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    CalibrationMemory *memory = analogMemory(sim);
    if (memory == nullptr || address >= CalibrationMemory::kWords) return 0;
    *word = memory->word(address);
    return 1;
}

int kivosim_analog_factory_calibration(KivoSim *sim) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    if (auto *in = moduleAs<AnalogInput6253A>(sim)) {
        in->writeFactoryCalibration();
        return 1;
    }
    if (auto *out = moduleAs<AnalogOutput6361>(sim)) {
        out->writeFactoryCalibration();
        return 1;
    }
    return 0;
}

}  // extern "C"
