// C API of the digital I/O module model.
#include "capi_internal.h"
#include "digital_module.h"

using kivo::sim::DigitalModule;
using kivo::sim::moduleAs;
using kivo::sim::SimLock;

extern "C" {

int kivosim_insert_digital(KivoSim *sim) {
    if (sim == nullptr) return 0;
    sim->controller.insert<DigitalModule>();
    return 1;
}

int kivosim_set_digital_inputs(KivoSim *sim, uint32_t active) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    DigitalModule *module = moduleAs<DigitalModule>(sim);
    if (module == nullptr) return 0;
    module->setInputs(active);
    return 1;
}

int kivosim_digital_outputs(const KivoSim *sim, uint32_t *outputs) {
    if (sim == nullptr || outputs == nullptr) return 0;
    auto *mutableSim = const_cast<KivoSim *>(sim);
    SimLock lock(mutableSim->controller.mutex());
    DigitalModule *module = moduleAs<DigitalModule>(mutableSim);
    if (module == nullptr) return 0;
    *outputs = module->outputs();
    return 1;
}

}  // extern "C"
