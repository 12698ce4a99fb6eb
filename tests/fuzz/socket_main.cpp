// libFuzzer entry of the socket fuzz target: every input is one client's stream.
#include <cstddef>
#include <cstdint>

#include "socket_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kivo::fuzz::runSocketInput(data, size);
    return 0;
}
