#include "sim_mutex.h"

#include <thread>

namespace kivo::sim {

void SimMutex::lockContended(uintptr_t me) {
    // A holder usually leaves within a few hundred cycles (one request): spin
    // that long on a plain load, then give the processor to the others.
    constexpr int kSpins = 100;
    for (int tries = 0;; ++tries) {
        uintptr_t expected = kNobody;
        if (owner_.load(std::memory_order_relaxed) == kNobody &&
            owner_.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            return;
        if (tries >= kSpins) std::this_thread::yield();
    }
}

}  // namespace kivo::sim
