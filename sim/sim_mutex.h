// The simulated controller's lock: recursive, one atomic word. A thread takes
// it by writing its tag into the owner word with a compare-exchange (acquire)
// and lets it go with a store (release); the entries after the first are
// counted by the owner alone. A thread that finds it held spins a little,
// then yields the processor between tries.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kivo::sim {

class SimMutex {
public:
    SimMutex() = default;
    SimMutex(const SimMutex &) = delete;
    SimMutex &operator=(const SimMutex &) = delete;

    void lock() {
        const uintptr_t me = threadTag();
        // Only this thread writes its own tag: seeing it means holding the lock.
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        uintptr_t expected = kNobody;
        if (!owner_.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            lockContended(me);
    }

    void unlock() {
        if (depth_ > 0) {
            --depth_;
            return;
        }
        owner_.store(kNobody, std::memory_order_release);
    }

    class Hold;

    // Runs f(args...) under the lock and gives its result.
    template <typename F, typename... Args>
    decltype(auto) with(F f, Args &&...args);

private:
    static constexpr uintptr_t kNobody = 0;  // no thread's tag

    // This thread, as the lock knows it: the address of a thread-local byte.
    // A thread that starts later may get the tag of one that has ended; an
    // ended thread holds no lock.
    static uintptr_t threadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    void lockContended(uintptr_t me);

    std::atomic<uintptr_t> owner_{kNobody};  // the holder's tag, or kNobody
    int depth_ = 0;                          // entries after the first, by the holder
};

// The lock held for one scope.
class SimMutex::Hold {
public:
    explicit Hold(SimMutex &mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Hold() { mutex_.unlock(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    SimMutex &mutex_;
};

template <typename F, typename... Args>
decltype(auto) SimMutex::with(F f, Args &&...args) {
    const Hold hold(*this);
    return f(std::forward<Args>(args)...);
}

}  // namespace kivo::sim
