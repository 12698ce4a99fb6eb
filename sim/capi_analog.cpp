// C API of the analog module models 6253A and 6361.
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "capi_internal.h"

using kivo::sim::AnalogInput6253A;
using kivo::sim::AnalogOutput6361;
using kivo::sim::CalibrationMemory;
using kivo::sim::insertModel;
using kivo::sim::moduleAs;
using kivo::sim::onModel;

namespace {

// The calibration memory of the analog module in the slot, or nullptr.
CalibrationMemory *analogMemory(KivoSim *sim) {
    // moduleAs gives nullptr for the wrong type, so the order of the two tests doesn't matter. The
    // pointer leads into the module itself and is good only while that module stays in the slot,
    // which is why it is used under the lock that onMemory takes.
    if (auto *in = moduleAs<AnalogInput6253A>(sim)) return &in->calibration();
    if (auto *out = moduleAs<AnalogOutput6361>(sim)) return &out->calibration();
    return nullptr;
}

// The channel arrives as a signed int from C, so the lower bound has to be tested as well as the
// upper one.
bool inputChannel(int channel) { return channel >= 0 && channel < AnalogInput6253A::kChannels; }

// Runs `action` on the calibration memory of the analog model in the slot.
template <typename Action>
int onMemory(KivoSim *sim, Action &&action) {
    return kivo::sim::onFound(sim, analogMemory, action);
}

}  // namespace

extern "C" {

int kivosim_insert_6253a(KivoSim *sim) { return insertModel<AnalogInput6253A>(sim); }

int kivosim_insert_6361(KivoSim *sim) { return insertModel<AnalogOutput6361>(sim); }

// The channel is checked inside the action, after the handle and the model. A NULL handle, another
// module and a bad channel therefore all give the same 0.
int kivosim_6253a_set_volts(KivoSim *sim, int channel, double volts) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        if (!inputChannel(channel)) return false;
        in.setVolts(channel, volts);
        return true;
    });
}

int kivosim_6253a_set_milliamperes(KivoSim *sim, int channel, double milliamperes) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        if (!inputChannel(channel)) return false;
        in.setMilliamperes(channel, milliamperes);
        return true;
    });
}

int kivosim_6253a_set_conversion_us(KivoSim *sim, uint32_t microseconds) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        in.setConversionTimeUs(microseconds);
        return true;
    });
}

int kivosim_6253a_set_never_ready(KivoSim *sim, int never) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        in.setNeverReady(never != 0);
        return true;
    });
}

// Each output pointer may be NULL when the caller doesn't want that value. With both NULL the call
// just tells whether a 6253A is in the slot.
int kivosim_6253a_get_panel(KivoSim *sim, uint16_t *leds, int *mode) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        if (leds != nullptr) *leds = in.ledPattern();
        if (mode != nullptr) *mode = in.modeBit() ? 1 : 0;
        return true;
    });
}

int kivosim_6361_get_output(KivoSim *sim, int channel, double *volts, double *milliamperes,
                            uint16_t *code) {
    return onModel<AnalogOutput6361>(sim, [&](AnalogOutput6361 &out) {
        // Tested before anything is written, so a refused call leaves the caller's variables
        // untouched.
        if (channel < 0 || channel >= AnalogOutput6361::kChannels) return false;
        if (volts != nullptr) *volts = out.volts(channel);
        if (milliamperes != nullptr) *milliamperes = out.milliamperes(channel);
        if (code != nullptr) *code = out.code(channel);
        return true;
    });
}

// The address is unsigned, so the upper bound is enough. The word is set before the state file is
// synchronised and is not put back if that fails: after a 0 the memory may already hold the new
// word.
int kivosim_analog_set_calibration(KivoSim *sim, uint32_t address, uint16_t word) {
    return onMemory(sim, [&](CalibrationMemory &memory) {
        if (address >= CalibrationMemory::kWords) return false;
        memory.setWord(address, word);
        return sim->controller.syncStateFile();  // 0 when the change could not be saved
    });
}

// There is only one value to deliver, so a NULL pointer is refused here, unlike the optional
// pointers of the calls that read several values.
int kivosim_analog_get_calibration(KivoSim *sim, uint32_t address, uint16_t *word) {
    return onMemory(sim, [&](CalibrationMemory &memory) {
        if (word == nullptr || address >= CalibrationMemory::kWords) return false;
        *word = memory.word(address);
        return true;
    });
}

// Tries the two analog models in turn, since each writes its own factory values. The first attempt
// gives 0 when the slot holds something else, but also when the 6253A was written and the state
// file could not be saved. In that second case the 6361 attempt finds the wrong model and the
// answer remains 0.
int kivosim_analog_factory_calibration(KivoSim *sim) {
    if (onModel<AnalogInput6253A>(sim, [sim](AnalogInput6253A &in) {
            in.writeFactoryCalibration();
            return sim->controller.syncStateFile();
        }))
        return 1;
    return onModel<AnalogOutput6361>(sim, [sim](AnalogOutput6361 &out) {
        out.writeFactoryCalibration();
        return sim->controller.syncStateFile();
    });
}

}  // extern "C"
