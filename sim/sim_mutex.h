// The simulated controller's lock: recursive, and nearly free for the thread
// that uses the simulator most. Almost every platform call comes from one
// thread, so the lock keeps a bias to the last thread that took it the slow
// way: that thread enters with a plain store, a compiler barrier and three
// loads, no atomic read-modify-write. Another thread withdraws the bias first:
// it takes the bias away, makes every thread of the process pass a full
// memory barrier (the membarrier system call), and waits until the favoured
// thread is outside. Where that system call is missing the favoured thread
// uses a full fence of its own instead, which is as correct and only slower.
#pragma once

#include <atomic>
#include <mutex>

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
        // The favoured thread, first: only it can enter the fast way. (A
        // thread inside already, whose bias is being withdrawn, goes on in
        // lockSlowly.)
        Slot *slot = currentSlot;
        if (__builtin_expect(enterFirst(slot), 1)) return;
        if (slot != nullptr && slot->inside.load(std::memory_order_relaxed) == this) {
            ++slot->depth;
            return;
        }
        lockSlowly(threadSlot());
    }

    void unlock() {
        Slot &slot = *currentSlot;  // the lock gave this thread its slot
        if (slot.inside.load(std::memory_order_relaxed) == this) {
            if (--slot.depth == 0) slot.inside.store(nullptr, std::memory_order_release);
            return;
        }
        unlockSlowly(slot);
    }

    class Hold;

    // A thread's state towards the locks it holds the fast way: which one it
    // is inside (at most one at a time) and how often. Owned by one thread at
    // a time; kept for the next thread when its thread ends, never freed, so a
    // lock may still look at the slot of a thread that has gone.
    struct Slot {
        std::atomic<const SimMutex *> inside{nullptr};
        int depth = 0;
        Slot *next = nullptr;  // in the pool of unowned slots
    };
    // This thread's slot once it has one (set and cleared by the slot's keeper).
    // The default TLS model: the shared simulator is loaded with dlopen (the
    // Python package), where the static TLS block has no room for it;
    // programs that link the static library get the cheap access from the
    // linker's relaxation.
    static inline thread_local Slot *currentSlot = nullptr;

private:
    // The favoured thread entering from outside: true when it is now inside.
    bool enterFirst(Slot *slot) {
        if (bias_.load(std::memory_order_relaxed) != slot ||
            slot->inside.load(std::memory_order_relaxed) != nullptr)
            return false;
        slot->inside.store(this, std::memory_order_relaxed);
        lightBarrier();
        if (bias_.load(std::memory_order_acquire) == slot) {
            slot->depth = 1;
            return true;
        }
        slot->inside.store(nullptr, std::memory_order_release);
        return false;
    }
    static Slot &threadSlot() {
        Slot *slot = currentSlot;
        if (__builtin_expect(slot == nullptr, 0)) slot = acquireSlot();
        return *slot;
    }
    static Slot *acquireSlot();  // this thread's first lock: a slot from the pool
    static void lightBarrier() {
        if (fenceFree_.load(std::memory_order_relaxed)) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    // Whether the membarrier system call serves the withdrawing side: asked
    // once, and the same answer for every thread from then on. Every thread
    // asks (in lockSlowly) before its first fast entry, which then reads
    // fenceFree_, set by the answer: false until then, a full fence.
    static inline std::atomic<bool> fenceFree_{false};
    static bool asymmetric() {
        static const bool registered = registerBarrier();
        return registered;
    }
    static bool registerBarrier();
    void lockSlowly(Slot &slot);
    void unlockSlowly(Slot &slot);

    // The slot of the thread with the bias, or &nobody_ while there is none
    // (changed only under slow_). Never null, so a thread without a slot yet
    // is never taken for the favoured one.
    std::atomic<Slot *> bias_{&nobody_};
    static Slot nobody_;
    std::mutex slow_;
    std::atomic<Slot *> owner_{nullptr};  // holder of slow_
    int slowDepth_ = 0;                   // under slow_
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
    explicit Hold(SimMutex &mutex) : mutex_(mutex), slot_(currentSlot) {
        first_ = mutex_.enterFirst(slot_);
        if (!first_) mutex_.lock();
    }
    ~Hold() {
        // Calls nested inside have let go of theirs: the depth is 1 again.
        if (first_) {
            slot_->inside.store(nullptr, std::memory_order_release);
        } else {
            mutex_.unlock();
        }
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    SimMutex &mutex_;
    Slot *slot_;
    bool first_;
};
#endif

}  // namespace kivo::sim
