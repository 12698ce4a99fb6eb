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
using kivo::sim::outside;
using kivo::sim::refuse;
using kivo::sim::saved;

namespace {

// The calibration memory of the analog module in the slot, or nullptr.
CalibrationMemory *analogMemory(KivoSim *sim) {
    // Both casts go through moduleAs, a dynamic_cast that gives nullptr for a NULL handle or
    // another model, so the nullptr at the end covers an empty slot and a foreign module alike.
    if (auto *in = moduleAs<AnalogInput6253A>(sim)) return &in->calibration();
    if (auto *out = moduleAs<AnalogOutput6361>(sim)) return &out->calibration();
    return nullptr;
}

// An input channel of the 6253A, or false with the reason.
bool inputChannel(const KivoSim *sim, int channel) {
    // Tests both ends, as the channel comes in as a signed int: -1 is refused here and does not
    // reach the model as an index.
    if (channel >= 0 && channel < AnalogInput6253A::kChannels) return true;
    return refuse(sim, outside("channel", channel, 0, AnalogInput6253A::kChannels - 1));
}
// Like inputChannel, but the address is unsigned, so the upper bound is the one test needed; a
// negative number from the caller arrives as a very large one and is refused.
bool calibrationAddress(const KivoSim *sim, uint32_t address) {
    if (address < CalibrationMemory::kWords) return true;
    return refuse(sim, outside("calibration address", address, 0, CalibrationMemory::kWords - 1));
}

// Runs `action` on the calibration memory of the analog model in the slot.
template <typename Action>
int onMemory(KivoSim *sim, Action &&action) {
    // onFound holds the controller's lock while it looks for the memory and while the action runs,
    // so the pointer from analogMemory is used within that one hold.
    return kivo::sim::onFound(sim, "this call is for an analog module (6253A or 6361), and the slot holds neither",
                              analogMemory, action);
}

}  // namespace

extern "C" {

int kivosim_insert_6253a(KivoSim *sim) { return insertModel<AnalogInput6253A>(sim); }

int kivosim_insert_6361(KivoSim *sim) { return insertModel<AnalogOutput6361>(sim); }

int kivosim_6253a_set_volts(KivoSim *sim, int channel, double volts) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        // inputChannel has already put its reason into lastError, so a plain false is enough here
        // and becomes the 0 of the call.
        if (!inputChannel(sim, channel)) return false;
        in.setVolts(channel, volts);
        return true;
    });
}

int kivosim_6253a_set_milliamperes(KivoSim *sim, int channel, double milliamperes) {
    return onModel<AnalogInput6253A>(sim, [&](AnalogInput6253A &in) {
        if (!inputChannel(sim, channel)) return false;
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
        // Any nonzero int counts as true, so 1, 2 and -1 all switch the state on and 0 switches it
        // off.
        in.setNeverReady(never != 0);
        return true;
    });
}

// Either pointer may be null when the caller wants just the other value. Both are read within one
// hold of the lock, so they belong to the same moment.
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
        // Tested before the first write, so a refused channel leaves the caller's three variables
        // as they were.
        if (channel < 0 || channel >= AnalogOutput6361::kChannels)
            return refuse(sim, outside("channel", channel, 0, AnalogOutput6361::kChannels - 1));
        if (volts != nullptr) *volts = out.volts(channel);
        if (milliamperes != nullptr) *milliamperes = out.milliamperes(channel);
        if (code != nullptr) *code = out.code(channel);
        return true;
    });
}

int kivosim_analog_set_calibration(KivoSim *sim, uint32_t address, uint16_t word) {
    return onMemory(sim, [&](CalibrationMemory &memory) {
        if (!calibrationAddress(sim, address)) return false;
        memory.setWord(address, word);
        // The word is already in the memory when saved() runs. A 0 from this call can therefore
        // mean that the change was made and just the state file could not be written; lastError
        // tells the cases apart.
        return saved(sim);
    });
}

int kivosim_analog_get_calibration(KivoSim *sim, uint32_t address, uint16_t *word) {
    return onMemory(sim, [&](CalibrationMemory &memory) {
        // A null place is refused here, unlike in kivosim_6253a_get_panel, because the word is the
        // one thing this call has to give.
        if (word == nullptr) return refuse(sim, "no place for the word");
        if (!calibrationAddress(sim, address)) return false;
        *word = memory.word(address);
        return true;
    });
}

int kivosim_analog_factory_calibration(KivoSim *sim) {
    // The memory itself is not used: onMemory serves here for the lock and for the refusal when
    // the slot holds neither model. The factory values are written by a method of each model, so
    // the module is looked up again by type.
    return onMemory(sim, [sim](CalibrationMemory &) {
        if (auto *in = moduleAs<AnalogInput6253A>(sim)) in->writeFactoryCalibration();
        if (auto *out = moduleAs<AnalogOutput6361>(sim)) out->writeFactoryCalibration();
        return saved(sim);
    });
}

}  // extern "C"
