// C API of scenario files.
#include "capi_internal.h"

extern "C" {

int kivosim_load_scenario(KivoSim *sim, const char *path) {
    if (sim == nullptr) return 0;
    kivo::sim::SimLock lock(sim->controller.mutex());
    sim->lastError = std::string(path != nullptr ? path : "(no path)") + ": scenario files are not read yet";
    return 0;
}

}  // extern "C"
