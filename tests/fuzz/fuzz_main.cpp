// libFuzzer entry: every input is one run of the harness.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kivo::fuzz::runInput(data, size);
    return 0;
}
