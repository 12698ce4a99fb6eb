// The simulator's lock: mutual exclusion and recursion as it passes between
// threads, and what one holder wrote is what the next one reads.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include "sim_mutex.h"

namespace {

using kivo::sim::SimMutex;

// The three ways to hold the lock for one scope: std::lock_guard,
// SimMutex::Hold and SimMutex::with.
enum class Way { guard, hold, with };

constexpr Way nextWay(Way way) { return static_cast<Way>((static_cast<int>(way) + 1) % 3); }

// Switches a thread that is taking, holding or leaving the lock out at
// unforeseen points, also between two steps of taking or leaving it, where
// the scheduler's preemption seldom lands. Every few sections a thread of its
// own signals the thread that finished a section last (the one most likely to
// go on taking the lock); the handler waits until the others have gone
// through some sections, or (when the signalled thread holds the lock and
// they cannot) until it has yielded a bounded number of times. One at a time:
// the handler knows the workers only through the statics. On Windows there
// are no such signals: there the threads are switched only by the scheduler.
class Preempter {
public:
    // Worker `index` has gone through a section.
    static void passed(int index) {
        last_.store(index);
        ++sections_;
    }

    explicit Preempter(std::vector<std::thread> &threads) {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
        struct sigaction action {};
        action.sa_handler = [](int) {
            const int saved = errno;
            const uint64_t seen = sections_.load();
            for (int i = 0; i < kMostYields && sections_.load() - seen < kAwayFor; ++i) sched_yield();
            errno = saved;
        };
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGURG, &action, &previous_);
        for (auto &t : threads) targets_.push_back(t.native_handle());
        signaller_ = std::thread([this] {
            while (!stop_.load()) {
                const uint64_t seen = sections_.load();
                while (!stop_.load() && sections_.load() - seen < kEvery) sched_yield();
                pthread_kill(targets_[static_cast<size_t>(last_.load())], SIGURG);
            }
        });
#else
        (void)threads;
#endif
    }
    // Before the threads are joined: their handles stay valid until then.
    ~Preempter() {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
        stop_ = true;
        signaller_.join();
        sigaction(SIGURG, &previous_, nullptr);
#endif
    }
    Preempter(const Preempter &) = delete;
    Preempter &operator=(const Preempter &) = delete;

private:
    static inline std::atomic<uint64_t> sections_{0};
    static inline std::atomic<int> last_{0};
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    static constexpr uint64_t kEvery = 10;    // sections from one signal to the next
    static constexpr uint64_t kAwayFor = 50;  // sections the others go through meanwhile
    static constexpr int kMostYields = 1000;
    struct sigaction previous_ {};
    std::vector<pthread_t> targets_;
    std::atomic<bool> stop_{false};
    std::thread signaller_;
#endif
};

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
TEST(SimMutex, excludes_every_other_thread) {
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

// What the threads of one run share: the lock, a count kept without atomics,
// and how many are inside now.
struct Sections {
    SimMutex mutex;
    uint64_t counted = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

// Worker t's short sections, every other one nested when asked, each marked
// as passed to the preempter; it gives the count they add. The way is fixed
// at compile time: choosing it at each section would put a dispatch into
// every section and make a thread seldom be caught within the lock's own steps.
template <Way way>
uint64_t takeSections(Sections &shared, int t, int sections, bool nest) {
    uint64_t added = 0;
    for (int i = 0; i < sections; ++i) {
        const bool nested = nest && (i + t) % 2 == 0;
        underLock(shared.mutex, way, [&] {
            if (shared.inside.fetch_add(1) != 0) ++shared.overlaps;
            ++shared.counted;
            if (nested) underLock(shared.mutex, nextWay(way), [&] { ++shared.counted; });
            shared.inside.fetch_sub(1);
        });
        added += nested ? 2 : 1;
        Preempter::passed(t);
    }
    return added;
}

// Threads that take the lock for very short sections, one way (or, mixed,
// thread t the t-th way), nested every other time or never, while the
// preempter switches them out anywhere: the lock changes hands at nearly
// every section. No two threads are ever inside at once, and the count kept
// without atomics adds up.
TEST(SimMutex, preempted_threads_never_overlap_in_short_sections) {
    constexpr int kThreads = 4;
    constexpr int kSections = 10000;
    struct Case {
        Way way;
        bool mixed;
        bool nested;
    };
    for (const Case c : {Case{Way::guard, false, false}, Case{Way::hold, false, false}, Case{Way::with, false, false},
                         Case{Way::guard, false, true}, Case{Way::hold, false, true}, Case{Way::with, false, true},
                         Case{Way::guard, true, false}, Case{Way::guard, true, true}}) {
        Sections shared;
        std::atomic<uint64_t> expected{0};
        std::atomic<bool> go{false};
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const Way way = c.mixed ? static_cast<Way>(t % 3) : c.way;
                while (!go.load()) std::this_thread::yield();
                switch (way) {
                case Way::guard: expected += takeSections<Way::guard>(shared, t, kSections, c.nested); break;
                case Way::hold: expected += takeSections<Way::hold>(shared, t, kSections, c.nested); break;
                case Way::with: expected += takeSections<Way::with>(shared, t, kSections, c.nested); break;
                }
                ++finished;
            });
        }
        {
            const Preempter preempter(threads);
            go = true;
            while (finished.load() < kThreads) std::this_thread::yield();
        }
        for (auto &t : threads) t.join();
        const std::string what = c.mixed ? "ways mixed" : "way " + std::to_string(static_cast<int>(c.way));
        EXPECT_EQ(shared.overlaps.load(), 0) << what << (c.nested ? ", nested" : "");
        EXPECT_EQ(shared.counted, expected.load()) << what << (c.nested ? ", nested" : "");
    }
}

// SimMutex::with gives what its function returns, on the thread that took
// the lock last and on another.
TEST(SimMutex, with_gives_the_result_of_its_function_on_any_thread) {
    SimMutex mutex;
    { std::lock_guard<SimMutex> lock(mutex); }
    EXPECT_EQ(mutex.with([](int a, int b) { return a * b; }, 6, 7), 42);
    int fromOther = 0;
    std::thread other([&] { fromOther = mutex.with([] { return 5; }); });
    other.join();
    EXPECT_EQ(fromOther, 5);
    EXPECT_EQ(mutex.with([] { return 9; }), 9);
}

// One thread holds the lock for a while; another that asks meanwhile waits
// for it and then sees everything it wrote.
TEST(SimMutex, a_thread_that_asks_waits_for_the_holder) {
    SimMutex mutex;
    std::atomic<bool> asked{false};
    int value = 0;
    int seen = -1;
    mutex.lock();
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
