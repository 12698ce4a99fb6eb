#include "sim_mutex.h"

#if !defined(__SANITIZE_THREAD__)

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <thread>

namespace kivo::sim {
namespace {

#if defined(__linux__)
long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }
#else
// Elsewhere no process-wide barrier is asked for: the favoured thread fences.
constexpr int MEMBARRIER_CMD_QUERY = 0;
constexpr int MEMBARRIER_CMD_PRIVATE_EXPEDITED = 1;
constexpr int MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED = 2;
long membarrier(int) { return -1; }
#endif

}  // namespace

bool SimMutex::registerBarrier() {
    // Unknown to old kernels, emulators and some tools: then no bias is given.
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

void SimMutex::lockSlowly(uintptr_t me) {
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++slowDepth_;
        return;
    }
    slow_.lock();
    owner_.store(me, std::memory_order_relaxed);
    slowDepth_ = 1;
    if (bias_.load(std::memory_order_relaxed) == kNobody) return;
    // Withdraw the bias (given only where the system call serves): either
    // the favoured thread sees it gone before it enters, or this thread sees
    // it inside and waits for it to leave.
    bias_.store(kNobody, std::memory_order_relaxed);
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (inside_.load(std::memory_order_acquire) != kNobody) std::this_thread::yield();
}

void SimMutex::unlockSlowly() {
    if (--slowDepth_ > 0) return;
    // The bias goes to this thread: its next lock is the fast one. The
    // release publishes what it wrote under the lock to that fast path's
    // acquire.
    const uintptr_t me = owner_.load(std::memory_order_relaxed);
    owner_.store(kNobody, std::memory_order_relaxed);
    bias_.store(asymmetric() ? me : kNobody, std::memory_order_release);
    slow_.unlock();
}

}  // namespace kivo::sim

#endif
