// C API of the digital I/O module model.
#include "capi_internal.h"
#include "digital_module.h"

using kivo::sim::DigitalModule;
using kivo::sim::insertModel;
using kivo::sim::onModel;
using kivo::sim::refuse;

extern "C" {

int kivosim_insert_digital(KivoSim *sim) { return insertModel<DigitalModule>(sim); }

int kivosim_set_digital_inputs(KivoSim *sim, uint32_t active) {
    return onModel<DigitalModule>(sim, [&](DigitalModule &m) {
        // The whole input word is handed over in one call, so inputs meant to stay active must be
        // set in `active` again.
        m.setInputs(active);
        return true;
    });
}

int kivosim_digital_outputs(const KivoSim *sim, uint32_t *outputs) {
    return onModel<DigitalModule>(sim, [&](DigitalModule &m) {
        // Refused with a reason, so that a caller's 0 can be told from outputs that are all off,
        // which give 1.
        if (outputs == nullptr) return refuse(sim, "no place for the outputs");
        *outputs = m.outputs();
        return true;
    });
}

}  // extern "C"
