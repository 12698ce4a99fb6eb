// libFuzzer entry of the http_changes target: every input is one change body.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kivo::fuzz::runChangesInput(data, size);
    return 0;
}
