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

// The three ways to hold the lock for one scope: std::lock_guard,
// SimMutex::Hold and SimMutex::with.
enum class Way { guard, hold, with };

Way nextWay(Way way) { return static_cast<Way>((static_cast<int>(way) + 1) % 3); }

template <typename Body>
void underLock(SimMutex &mutex, Way way, Body body) {
    switch (way) {
    case Way::guard: {
        std::lock_guard<SimMutex> lock(mutex);
        body();
        return;
    }
    case Way::hold: {
        SimMutex::Hold held(mutex);
        body();
        return;
    }
    case Way::with: mutex.with(body); return;
    }
}

// Threads that each add to a pair of counters under the lock, some of them
// taking it twice (recursively), all with lock_guard or the ways mixed (thread
// t holds the lock the t-th way, and a nested hold is of the next way): a pair
// that ever differs, or a lost addition, shows two holders at once.
TEST(SimMutex, excludes_every_other_thread_while_the_bias_moves) {
    struct Case {
        int threads;
        int rounds;
        bool nested;
        bool mixed;
    };
    for (const Case c : {Case{2, 20000, false, false}, Case{4, 5000, true, false}, Case{8, 2000, false, false},
                         Case{3, 20000, false, true}, Case{6, 4000, true, true}}) {
        SimMutex mutex;
        uint64_t first = 0;
        uint64_t second = 0;
        std::atomic<int> torn{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                const Way way = c.mixed ? static_cast<Way>(t % 3) : Way::guard;
                for (int i = 0; i < c.rounds; ++i) {
                    underLock(mutex, way, [&] {
                        if (first != second) ++torn;
                        ++first;
                        if (c.nested && (i + t) % 3 == 0) {
                            underLock(mutex, nextWay(way), [&] { ++second; });
                        } else {
                            ++second;
                        }
                    });
                }
            });
        }
        for (auto &t : threads) t.join();
        EXPECT_EQ(torn.load(), 0) << c.threads << " threads" << (c.mixed ? ", ways mixed" : "");
        EXPECT_EQ(first, static_cast<uint64_t>(c.threads) * c.rounds);
        EXPECT_EQ(second, first);
    }
}

// SimMutex::with gives what its function returns, on the favoured thread's
// way and on the other.
TEST(SimMutex, with_gives_the_result_of_its_function) {
    SimMutex mutex;
    { std::lock_guard<SimMutex> lock(mutex); }  // the bias goes to this thread
    EXPECT_EQ(mutex.with([](int a, int b) { return a * b; }, 6, 7), 42);
    int fromOther = 0;
    std::thread other([&] { fromOther = mutex.with([] { return 5; }); });
    other.join();
    EXPECT_EQ(fromOther, 5);
    EXPECT_EQ(mutex.with([] { return 9; }), 9);  // the bias has moved to the other thread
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
