// The simulated controller's lock: recursive, and nearly free for the thread
// that uses the simulator most. Almost every platform call comes from one
// thread, so the lock keeps a bias to the last thread that took it the slow way:
// that thread enters with a plain store, a compiler barrier and a load, no
// atomic read-modify-write. Another thread withdraws the bias first: it
// flags the withdrawal, makes every thread of the process pass a full memory
// barrier (the membarrier system call), and waits until the favoured thread is
// outside. Where that system call is missing the favoured thread uses a full
// fence of its own instead, which is as correct and only slower.
#pragma once

#include <atomic>
#include <mutex>

namespace kivo::sim {

class SimMutex {
public:
    SimMutex() = default;
    SimMutex(const SimMutex &) = delete;
    SimMutex &operator=(const SimMutex &) = delete;

    void lock() {
        const void *me = threadTag();
        if (favoured_.load(std::memory_order_relaxed) == me) {
            const int depth = fastDepth_.load(std::memory_order_relaxed);
            if (depth > 0) {
                fastDepth_.store(depth + 1, std::memory_order_relaxed);
                return;
            }
            inside_.store(true, std::memory_order_relaxed);
            lightBarrier();
            if (!withdrawn_.load(std::memory_order_acquire)) {
                fastDepth_.store(1, std::memory_order_relaxed);
                return;
            }
            inside_.store(false, std::memory_order_release);
        }
        lockSlowly(me);
    }

    void unlock() {
        const void *me = threadTag();
        if (favoured_.load(std::memory_order_relaxed) == me) {
            const int depth = fastDepth_.load(std::memory_order_relaxed);
            if (depth > 0) {
                fastDepth_.store(depth - 1, std::memory_order_relaxed);
                if (depth == 1) inside_.store(false, std::memory_order_release);
                return;
            }
        }
        unlockSlowly(me);
    }

private:
    // One address per thread.
    static const void *threadTag() {
        static thread_local __attribute__((tls_model("initial-exec"))) char tag;
        return &tag;
    }
    static void lightBarrier() {
        if (asymmetric()) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    // Whether the membarrier system call serves the withdrawing side: asked
    // once, and the same answer for every thread from then on.
    static bool asymmetric() {
        static const bool registered = registerBarrier();
        return registered;
    }
    static bool registerBarrier();
    void lockSlowly(const void *me);
    void unlockSlowly(const void *me);

    std::atomic<const void *> favoured_{nullptr};  // the thread with the bias
    std::atomic<bool> inside_{false};     // the favoured thread holds the lock the fast way
    std::atomic<bool> withdrawn_{true};   // no bias in force (changed only under slow_)
    std::atomic<int> fastDepth_{0};       // written by the favoured thread only
    std::mutex slow_;
    std::atomic<const void *> owner_{nullptr};  // holder of slow_
    int slowDepth_ = 0;                         // under slow_
};

}  // namespace kivo::sim
