// C API of the counter/frequency module model.
#include "capi_internal.h"
#include "counter_6472.h"

using kivo::sim::Counter6472;
using kivo::sim::Eeprom93C46;
using kivo::sim::moduleAs;
using kivo::sim::SimLock;

namespace {

bool eepromAddressValid(int address) { return address >= 0 && address < Eeprom93C46::kWords; }

}  // namespace

extern "C" {

int kivosim_insert_counter(KivoSim *sim) {
    if (sim == nullptr) return 0;
    sim->controller.insert<Counter6472>();
    return 1;
}

int kivosim_counter_set_frequency(KivoSim *sim, int channel, double hz) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    return module != nullptr && module->setFrequency(channel, hz) ? 1 : 0;
}

int kivosim_counter_pulses(KivoSim *sim, int channel, uint32_t pulses) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    return module != nullptr && module->addPulses(channel, pulses) ? 1 : 0;
}

int kivosim_counter_set_inputs(KivoSim *sim, uint8_t levels) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr) return 0;
    module->setInputs(levels);
    return 1;
}

int kivosim_counter_value(KivoSim *sim, int channel, uint16_t *value) {
    if (sim == nullptr || value == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr || channel < 0 || channel >= Counter6472::kChannels) return 0;
    *value = module->channelCounter(channel);
    return 1;
}

int kivosim_counter_registers(KivoSim *sim, uint8_t *xor_register, uint8_t *pair,
                              uint8_t *option_low, uint8_t *option_high) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr) return 0;
    if (xor_register != nullptr) *xor_register = module->xorRegister();
    if (pair != nullptr) *pair = module->pairRegister();
    if (option_low != nullptr) *option_low = module->optionLow();
    if (option_high != nullptr) *option_high = module->optionHigh();
    return 1;
}

int kivosim_counter_eeprom_read(KivoSim *sim, int address, uint16_t *word) {
    if (sim == nullptr || word == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr || !eepromAddressValid(address)) return 0;
    *word = module->eeprom().word(address);
    return 1;
}

int kivosim_counter_eeprom_preset(KivoSim *sim, int address, uint16_t word) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr || !eepromAddressValid(address)) return 0;
    module->eeprom().setWord(address, word);
    return sim->controller.syncStateFile() ? 1 : 0;  // 0 when the change could not be saved
}

int kivosim_counter_eeprom_stay_busy(KivoSim *sim, int stay_busy) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    Counter6472 *module = moduleAs<Counter6472>(sim);
    if (module == nullptr) return 0;
    module->eeprom().setStayBusy(stay_busy != 0);
    return 1;
}

}  // extern "C"
