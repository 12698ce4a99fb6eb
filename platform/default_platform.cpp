// Built-in default platform: no hardware behind the request channel (every
// request is refused, so reads give 0, and the first refusal says so once on
// standard error), the real monotonic clock, debug lines on
// standard error only when KIVO_DEBUG is set, message boxes as one line on
// standard error, and a registry without keys.
#include "default_platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "wide_text.h"

namespace kivo {
namespace {

constexpr long kErrorFileNotFound = 2;

// Writes UTF-16 text to a stream as UTF-8, without allocating.
void putWide(std::FILE *stream, const char16_t *text) {
    forEachUtf8Byte(text, [stream](char c) { std::fputc(static_cast<unsigned char>(c), stream); });
}

// Said once per process, on the first refused request: results from here on
// are zeros, not readings, and the program is to be told so.
std::atomic<bool> noControllerSaid{false};

int refuseRequest(void *, uint32_t, void *, uint32_t, void *, uint32_t, uint32_t *) {
    if (!noControllerSaid.exchange(true, std::memory_order_relaxed))
        std::fputs("kivosdk: no controller here: every hardware request is refused and reads give 0. "
                   "To run on the simulated controller: kivo run -- PROGRAM, or start kivo serve and "
                   "run the program under kivo run --connect SOCKET (or with KIVO_SIM=SOCKET and "
                   "LD_PRELOAD=libkivosim_connect.so)\n",
                   stderr);
    return 0;
}

void sleepReal(void *, uint32_t milliseconds) {
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&request, &request) != 0) {
    }
}

uint32_t monotonicMilliseconds(void *) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                        static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps like the controller's tick counter
}

void debugToStandardError(void *, const char16_t *line) { putWide(stderr, line); }

long noKey(void *, uintptr_t, const char16_t *, uint32_t, uint32_t, uintptr_t *) {
    return kErrorFileNotFound;
}

long noValue(void *, uintptr_t, const char16_t *, uint32_t *, uint8_t *, uint32_t *) {
    return kErrorFileNotFound;
}

long closeNothing(void *, uintptr_t) { return 0; }

int messageToStandardError(void *, const char16_t *text, const char16_t *caption, uint32_t) {
    putWide(stderr, caption);
    std::fputs(": ", stderr);
    putWide(stderr, text);
    std::fputc('\n', stderr);
    return 1;  // IDOK
}

}  // namespace

KivoPlatform defaultPlatform() {
    KivoPlatform table{};
    table.ioControl = refuseRequest;
    table.afterRequest = nullptr;  // nothing to order or flush on a desktop
    table.sleep = sleepReal;
    table.tickCount = monotonicMilliseconds;
    table.debugPrint = std::getenv("KIVO_DEBUG") != nullptr ? debugToStandardError : nullptr;
    table.regOpenKey = noKey;
    table.regQueryValue = noValue;
    table.regCloseKey = closeNothing;
    table.messageBox = messageToStandardError;
    return table;
}

}  // namespace kivo
