// A simulator made through its C API and installed as the library's platform
// for each test, as an application would do it; destroyed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "kivo_platform.h"
#include "kivosim.h"

namespace kivo::test {

class CApiSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = kivosim_create();
        ASSERT_NE(sim, nullptr);
        KivoPlatform table;
        kivosim_get_platform(sim, &table);
        KivoSetPlatform(&table);
    }
    void TearDown() override {
        KivoSetPlatform(nullptr);
        kivosim_destroy(sim);
    }
    KivoSim *sim = nullptr;
};

}  // namespace kivo::test
