// A call from a second thread at a moment the simulated hardware chooses, not
// the scheduler: the same request of the same frame on any machine under any
// load. Tests that use a second thread say "thread" in their names, so that
// scripts/stress runs them many times in parallel copies.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "controller.h"

namespace kivo::test {

// Runs `drive` (library calls) on a thread of its own and `interrupt` on this
// one, once the driving thread's request reaches `atUs` of virtual time. The
// simulator's action there wakes this thread and holds that request until
// `begun()` shows that the interrupting call has taken effect, so the driving
// thread goes on only from there. False when `drive` ended before that moment
// (then `interrupt` is not called). The simulator may be called from both threads.
inline bool interruptFromAnotherThread(kivo::sim::Controller &sim, uint64_t atUs,
                                       const std::function<void()> &drive,
                                       const std::function<void()> &interrupt,
                                       const std::function<bool()> &begun) {
    enum class Moment { Waiting, Reached, DriveEnded };
    // Shared with the action, which stays with the simulator when the drive
    // ends first.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Moment moment = Moment::Waiting;
    };
    const auto shared = std::make_shared<Shared>();
    sim.at(atUs, [shared, begun](kivo::sim::Controller &) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->moment != Moment::Waiting) return;
            shared->moment = Moment::Reached;
        }
        shared->changed.notify_all();
        // Waits for the other thread's call, not for time: that call needs
        // nothing this request holds until it has taken effect.
        while (!begun()) std::this_thread::yield();
    });
    std::thread driving([&] {
        drive();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->moment == Moment::Waiting) shared->moment = Moment::DriveEnded;
        }
        shared->changed.notify_all();
    });
    bool reached;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->moment != Moment::Waiting; });
        reached = shared->moment == Moment::Reached;
    }
    if (reached) interrupt();
    driving.join();
    return reached;
}

}  // namespace kivo::test
