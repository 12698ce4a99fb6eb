#include "sim_mutex.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace kivo::sim {
namespace {

long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

}  // namespace

bool SimMutex::registerBarrier() {
    // Unknown to old kernels, emulators and some tools: then both sides fence.
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

void SimMutex::lockSlowly(const void *me) {
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++slowDepth_;
        return;
    }
    slow_.lock();
    owner_.store(me, std::memory_order_relaxed);
    slowDepth_ = 1;
    if (withdrawn_.load(std::memory_order_relaxed)) return;
    // Withdraw the bias: either the favoured thread sees the flag before it
    // enters, or this thread sees it inside and waits for it to leave.
    withdrawn_.store(true, std::memory_order_relaxed);
    if (asymmetric()) {
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    while (inside_.load(std::memory_order_acquire)) std::this_thread::yield();
}

void SimMutex::unlockSlowly(const void *me) {
    if (--slowDepth_ > 0) return;
    // The bias goes to this thread: its next lock is the fast one. The
    // release publishes what it wrote under the lock to that fast path's
    // acquire, should another thread take the bias in between.
    favoured_.store(me, std::memory_order_relaxed);
    withdrawn_.store(false, std::memory_order_release);
    owner_.store(nullptr, std::memory_order_relaxed);
    slow_.unlock();
}

}  // namespace kivo::sim
