// C API of the counter/frequency module model.
#include "capi_internal.h"
#include "counter_6472.h"

using kivo::sim::Counter6472;
using kivo::sim::Eeprom93C46;
using kivo::sim::insertModel;
using kivo::sim::onModel;
using kivo::sim::outside;
using kivo::sim::refuse;
using kivo::sim::saved;

namespace {

// The address is a signed int here, so both ends are tested before it is used as an index into the
// EEPROM's words.
bool eepromAddressValid(const KivoSim *sim, int address) {
    if (address >= 0 && address < Eeprom93C46::kWords) return true;
    return refuse(sim, outside("EEPROM address", address, 0, Eeprom93C46::kWords - 1));
}
// Gives true or stores the reason, so an action can simply return false after it.
bool counterChannel(const KivoSim *sim, int channel) {
    if (channel >= 0 && channel < Counter6472::kChannels) return true;
    return refuse(sim, outside("channel", channel, 0, Counter6472::kChannels - 1));
}

}  // namespace

extern "C" {

int kivosim_insert_counter(KivoSim *sim) { return insertModel<Counter6472>(sim); }

int kivosim_counter_set_frequency(KivoSim *sim, int channel, double hz) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        // The channel is checked first, so that the refusal below can be blamed on the frequency
        // alone.
        if (!counterChannel(sim, channel)) return false;
        // The model decides whether it takes the frequency; this call just supplies the text for
        // its false.
        if (m.setFrequency(channel, hz)) return true;
        return refuse(sim, "a pulse source's frequency is 0 Hz or more (and finite)");
    });
}

int kivosim_counter_pulses(KivoSim *sim, int channel, uint32_t pulses) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        if (!counterChannel(sim, channel)) return false;
        return m.addPulses(channel, pulses);
    });
}

int kivosim_counter_set_inputs(KivoSim *sim, uint8_t levels) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        // One byte carries the levels of all inputs at once, so a caller who wants to change one
        // input must pass the others again as they are.
        m.setInputs(levels);
        return true;
    });
}

int kivosim_counter_value(KivoSim *sim, int channel, uint16_t *value) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        if (value == nullptr) return refuse(sim, "no place for the value");
        // Both checks come before the assignment, so a refused call leaves the caller's variable
        // as it was.
        if (!counterChannel(sim, channel)) return false;
        *value = m.channelCounter(channel);
        return true;
    });
}

int kivosim_counter_registers(KivoSim *sim, uint8_t *xor_register, uint8_t *pair,
                              uint8_t *option_low, uint8_t *option_high) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        // Each pointer may be null for a register the caller does not need. The four are read in
        // one hold of the lock, so they form one consistent picture.
        if (xor_register != nullptr) *xor_register = m.xorRegister();
        if (pair != nullptr) *pair = m.pairRegister();
        if (option_low != nullptr) *option_low = m.optionLow();
        if (option_high != nullptr) *option_high = m.optionHigh();
        return true;
    });
}

int kivosim_counter_eeprom_read(KivoSim *sim, int address, uint16_t *word) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        if (word == nullptr) return refuse(sim, "no place for the word");
        // Without this check a bad address would reach the EEPROM model's word().
        if (!eepromAddressValid(sim, address)) return false;
        *word = m.eeprom().word(address);
        return true;
    });
}

int kivosim_counter_eeprom_preset(KivoSim *sim, int address, uint16_t word) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        if (!eepromAddressValid(sim, address)) return false;
        m.eeprom().setWord(address, word);
        // The word is set before the state file is written, so after a failed save the call gives
        // 0 although the EEPROM model has been given the word.
        return saved(sim);
    });
}

int kivosim_counter_eeprom_stay_busy(KivoSim *sim, int stay_busy) {
    return onModel<Counter6472>(sim, [&](Counter6472 &m) {
        // The setting stays with the EEPROM model until a further call changes it; any nonzero
        // value turns it on.
        m.eeprom().setStayBusy(stay_busy != 0);
        return true;
    });
}

}  // extern "C"
