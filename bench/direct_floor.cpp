// The shared library of the port floors: see direct_floor.h.
#include "direct_floor.h"

#include "direct_requests.h"

// On a 64-byte line each, as IoReadByte and IoWriteByte are.
extern "C" [[gnu::aligned(64)]] KIVO_API int kivo_bench_direct_read(const KivoPlatform *platform, uint32_t address) {
    return kivo::bench::readDirect(*platform, address);
}

extern "C" [[gnu::aligned(64)]] KIVO_API void kivo_bench_direct_write(const KivoPlatform *platform, uint32_t address,
                                                 uint8_t value) {
    kivo::bench::writeDirect(*platform, address, value);
}
