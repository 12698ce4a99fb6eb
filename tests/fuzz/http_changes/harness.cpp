/*
 * Splits a fuzz input into a module choice and a request body, then parses the body against a
 * simulator that lives for one call. Changes the parser accepts must also be accepted by the
 * simulator, in order.
 */
#include "harness.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "change_parser.h"
#include "kivosim.h"

namespace kivo::fuzz {

namespace {

// Unlike assert, this still ends the process when NDEBUG is defined.
void check(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

void runChangesInput(const uint8_t *data, size_t size) {
    KivoSim *sim = kivosim_create();
    if (size > 0) {
        // A first byte of 9 gives 9 % 6 = 3, the counter. Empty input skips this step and parses
        // an empty body with no module inserted.
        switch (data[0] % 6) {
            case 0: kivosim_insert_digital(sim); break;
            case 1: kivosim_insert_6253a(sim); break;
            case 2: kivosim_insert_6361(sim); break;
            case 3: kivosim_insert_counter(sim); break;
            case 4: kivosim_insert_encoder(sim); break;
            default: kivosim_insert_motion_card(sim, 0); break;
        }
        ++data;
        --size;
    }
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    std::vector<panel::Change> changes;
    std::string error;
    if (panel::changesFromBody(body, sim, changes, error)) {
        check(error.empty());
        for (const panel::Change &change : changes) check(kivosim_signal_set(sim, change.name.c_str(), change.value));
    } else {
        check(changes.empty() && !error.empty() && error.size() < 512);
    }
    kivosim_destroy(sim);
}

}  // namespace kivo::fuzz
