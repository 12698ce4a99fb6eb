// C API of scenario files. In-process the clock is always virtual: a scenario's
// clock and speed are for kivo serve.
#include <exception>

#include "capi_internal.h"
#include "scenario.h"

extern "C" {

int kivosim_load_scenario(KivoSim *sim, const char *path) {
    if (sim == nullptr) return 0;
    kivo::sim::SimLock lock(sim->controller.mutex());
    if (path == nullptr) {
        sim->lastError = "no scenario file named";
        return 0;
    }
    try {
        const kivo::sim::Module *module = sim->controller.module();
        kivo::sim::Scenario scenario;
        sim->lastError.clear();
        if (!kivo::sim::readScenario(path, module != nullptr ? module->name() : "", scenario, sim->lastError))
            return 0;
        return kivo::sim::applyScenario(*sim, scenario, sim->lastError) ? 1 : 0;
    } catch (const std::exception &e) {
        sim->lastError = std::string(path) + ": " + e.what();
        return 0;
    }
}

}  // extern "C"
