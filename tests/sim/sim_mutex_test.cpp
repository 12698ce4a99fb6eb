// The simulator's lock: mutual exclusion and recursion while the bias moves
// between threads, and what one holder wrote is what the next one reads.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim_mutex.h"

namespace {

using kivo::sim::SimMutex;

// Holds the lock for one scope as std::lock_guard, or as SimMutex::Hold.
template <typename Body>
void underLock(SimMutex &mutex, bool hold, Body body) {
    if (hold) {
        SimMutex::Hold held(mutex);
        body();
    } else {
        std::lock_guard<SimMutex> lock(mutex);
        body();
    }
}

// Threads that each add to a pair of counters under the lock, some of them
// taking it twice (recursively), with lock_guard or Hold (mixed: half the
// threads hold the other way, and a nested hold is of the other kind): a pair
// that ever differs, or a lost addition, shows two holders at once.
TEST(SimMutex, excludes_every_other_thread_while_the_bias_moves) {
    struct Case {
        int threads;
        int rounds;
        bool nested;
        bool holds;
    };
    for (const Case c : {Case{2, 20000, false, false}, Case{4, 5000, true, false}, Case{8, 2000, false, false},
                         Case{2, 20000, false, true}, Case{4, 5000, true, true}}) {
        SimMutex mutex;
        uint64_t first = 0;
        uint64_t second = 0;
        std::atomic<int> torn{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                const bool hold = c.holds && t % 2 == 0;
                for (int i = 0; i < c.rounds; ++i) {
                    underLock(mutex, hold, [&] {
                        if (first != second) ++torn;
                        ++first;
                        if (c.nested && (i + t) % 3 == 0) {
                            underLock(mutex, !hold, [&] { ++second; });
                        } else {
                            ++second;
                        }
                    });
                }
            });
        }
        for (auto &t : threads) t.join();
        EXPECT_EQ(torn.load(), 0) << c.threads << " threads" << (c.holds ? ", holds" : "");
        EXPECT_EQ(first, static_cast<uint64_t>(c.threads) * c.rounds);
        EXPECT_EQ(second, first);
    }
}

// One thread holds the lock the fast way for a while; another that asks meanwhile
// waits for it and then sees everything it wrote.
TEST(SimMutex, a_thread_that_asks_waits_for_the_favoured_holder) {
    SimMutex mutex;
    { std::lock_guard<SimMutex> lock(mutex); }  // the bias goes to this thread
    std::atomic<bool> asked{false};
    int value = 0;
    int seen = -1;
    mutex.lock();  // the fast way
    std::thread other([&] {
        asked = true;
        std::lock_guard<SimMutex> lock(mutex);
        seen = value;
    });
    while (!asked) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) {
        value = i + 1;
        std::this_thread::yield();
    }
    EXPECT_EQ(seen, -1);  // still waiting
    mutex.unlock();
    other.join();
    EXPECT_EQ(seen, 1000);
}

// Two locks held by one thread at once, each recursively.
TEST(SimMutex, one_thread_holds_two_locks_at_once) {
    SimMutex a;
    SimMutex b;
    for (int round = 0; round < 3; ++round) {
        std::lock_guard<SimMutex> la(a);
        std::lock_guard<SimMutex> lb(b);
        std::lock_guard<SimMutex> la2(a);
        std::lock_guard<SimMutex> lb2(b);
    }
    int reached = 0;
    std::thread other([&] {
        std::lock_guard<SimMutex> la(a);
        std::lock_guard<SimMutex> lb(b);
        ++reached;
    });
    other.join();
    EXPECT_EQ(reached, 1);
}

}  // namespace
