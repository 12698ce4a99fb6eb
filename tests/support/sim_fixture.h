// A fresh simulated controller installed as the library's platform for each
// test, and the default platform restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "controller.h"
#include "kivo_platform.h"
#include "port_trace.h"
#include "scripted_module.h"

namespace kivo::test {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        const KivoPlatform table = sim.platform();
        KivoSetPlatform(&table);
    }
    void TearDown() override { KivoSetPlatform(nullptr); }

    // A scripted module in the slot, showing `identification` at offset 0.
    kivo::sim::ScriptedModule &script(uint8_t identification = 0) {
        return sim.insert<kivo::sim::ScriptedModule>(identification);
    }

    // Forget what happened so far (set-up calls), keep the state.
    void clearTrace() { sim.trace().clear(); }

    kivo::sim::Controller sim;
};

}  // namespace kivo::test
