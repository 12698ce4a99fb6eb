// The simulated controller's lock: recursive, and nearly free for the thread
// that uses the simulator most. Almost every platform call comes from one
// thread, so the lock keeps a bias to the last thread that took it the slow
// way: that thread enters by marking itself inside with a plain store, a
// compiler barrier and a load of the bias, no atomic read-modify-write.
// Another thread withdraws the bias first: it takes the bias away, makes
// every thread of the process pass a full memory barrier (the membarrier
// system call), and waits until the favoured thread is outside. Where that
// system call is missing no thread gets the bias: every lock is the slow
// way, a plain mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace kivo::sim {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer models neither fences nor the membarrier system call: under
// it the lock is a plain recursive mutex, so what the lock protects is still
// checked.
class SimMutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    class Hold;
    template <typename F, typename... Args>
    decltype(auto) with(F f, Args &&...args) {
        std::lock_guard<SimMutex> hold(*this);
        return f(std::forward<Args>(args)...);
    }

private:
    std::recursive_mutex mutex_;
};
#else
class SimMutex {
public:
    SimMutex() = default;
    SimMutex(const SimMutex &) = delete;
    SimMutex &operator=(const SimMutex &) = delete;

    void lock() {
        const uintptr_t me = threadTag();
        if (__builtin_expect(enterFirst(me), 1)) return;
        if (inside_.load(std::memory_order_relaxed) == me) {
            ++depth_;  // inside already (its bias may be being withdrawn meanwhile)
            return;
        }
        lockSlowly(me);
    }

    void unlock() {
        const uintptr_t me = threadTag();
        if (inside_.load(std::memory_order_relaxed) == me) {
            if (depth_ == 0) {
                inside_.store(kNobody, std::memory_order_release);
            } else {
                --depth_;
            }
            return;
        }
        unlockSlowly();
    }

    class Hold;

    // Runs f(args...) under the lock and gives its result. The favoured
    // thread's way is inline and known to leave with one store; any other
    // way is out of line. For the platform calls of every request, where
    // Hold's note of how it entered costs a saved register and a test. A
    // small f (a lambda capturing `this`) and its arguments travel in
    // registers on either way.
    template <typename F, typename... Args>
    decltype(auto) with(F f, Args &&...args) {
        if (__builtin_expect(enterFirst(threadTag()), 1)) {
            const Leave leave{*this};
            return f(std::forward<Args>(args)...);
        }
        return withLock(f, std::forward<Args>(args)...);
    }

private:
    static constexpr uintptr_t kNobody = 0;  // no thread's tag

    struct Leave {
        SimMutex &mutex;
        ~Leave() { mutex.inside_.store(kNobody, std::memory_order_release); }
    };
    template <typename F, typename... Args>
    [[gnu::noinline]] decltype(auto) withLock(F f, Args &&...args) {
        std::lock_guard<SimMutex> hold(*this);
        return f(std::forward<Args>(args)...);
    }

    // This thread, as the lock knows it: the address of a thread-local byte.
    // A thread that starts later may get the same address, and with it the
    // bias of a thread that has ended, which is harmless: the bias only lets
    // one living thread in the cheap way. The default TLS model: the shared
    // simulator is loaded with dlopen (the Python package), where the static
    // TLS block has no room for it; programs that link the static library get
    // the cheap access from the linker's relaxation.
    static uintptr_t threadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    // The favoured thread entering from outside: true when it is now inside.
    // Only a compiler barrier between its mark and its look at the bias: a
    // thread that withdraws the bias makes this one pass a full barrier.
    bool enterFirst(uintptr_t me) {
        if (inside_.load(std::memory_order_relaxed) != kNobody ||
            bias_.load(std::memory_order_relaxed) != me)
            return false;
        inside_.store(me, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (bias_.load(std::memory_order_acquire) == me) return true;
        inside_.store(kNobody, std::memory_order_release);
        return false;
    }
    // Whether the membarrier system call serves the withdrawing side: asked
    // once, and the same answer for every thread from then on. Without it
    // the bias is never given.
    static bool asymmetric() {
        static const bool registered = registerBarrier();
        return registered;
    }
    static bool registerBarrier();
    void lockSlowly(uintptr_t me);
    void unlockSlowly();

    // The thread with the bias, or kNobody (changed only under slow_).
    std::atomic<uintptr_t> bias_{kNobody};
    // The thread inside the fast way, or kNobody; it alone counts its
    // entries after the first (0 whenever it leaves).
    std::atomic<uintptr_t> inside_{kNobody};
    int depth_ = 0;
    std::mutex slow_;
    std::atomic<uintptr_t> owner_{kNobody};  // holder of slow_
    int slowDepth_ = 0;                      // under slow_
};

#endif

// The lock held for one scope: std::lock_guard's work, cheaper on the
// favoured thread, which it lets go with one store when it entered first.
#if defined(__SANITIZE_THREAD__)
class SimMutex::Hold {
public:
    explicit Hold(SimMutex &mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Hold() { mutex_.unlock(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    SimMutex &mutex_;
};
#else
class SimMutex::Hold {
public:
    explicit Hold(SimMutex &mutex) : mutex_(mutex), first_(mutex.enterFirst(threadTag())) {
        if (!first_) mutex_.lock();
    }
    ~Hold() {
        // Calls nested inside have let go of theirs: the depth is 0 again.
        if (first_) {
            mutex_.inside_.store(kNobody, std::memory_order_release);
        } else {
            mutex_.unlock();
        }
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    SimMutex &mutex_;
    bool first_;
};
#endif

}  // namespace kivo::sim
