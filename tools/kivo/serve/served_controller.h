// The one simulated controller of `kivo serve`: it owns the simulator and
// serialises every use of it. Socket clients, the panel and `kivo run` all
// reach the simulator through withSim(), which runs one caller at a time, in
// the order the callers arrived (a queue: nobody overtakes, and the caller
// that has the turn serves those waiting behind it, waking each only when its
// use is done).
//
// With the real clock, virtual time follows the wall clock (scaled by the
// speed): before each use the simulator is advanced to the time due, and a
// ticker advances it while nobody calls, so pulse sources, watchdogs and moves
// go on at their real pace. With the virtual clock, time moves only with
// requests and sleeps.
//
// After every use that may have changed the world, the change listeners run
// (outside the lock, in the order they were added) with the virtual time; a
// listener that wants values reads them with withSim().
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "kivosim.h"

namespace kivo::serve {

enum class ClockMode { Virtual, Real };

struct ServeOptions {
    std::string module;    // --module NAME; empty: the scenario's, else the tool's default (digital)
    std::string scenario;  // --scenario FILE
    std::string stateFile; // --state FILE
    ClockMode clock = ClockMode::Virtual;
    double speed = 1.0;    // --speed X: virtual seconds per wall second (real clock)
    // The world of a recording, replayed: the clock stays virtual and the state
    // file is stateFile alone (a copy), whatever the scenario names.
    bool replay = false;
};

class ServedController {
public:
    ServedController();
    ~ServedController();
    ServedController(const ServedController &) = delete;
    ServedController &operator=(const ServedController &) = delete;

    // Puts the module into the slot, loads the scenario and the state file.
    // false: refused (nothing started), `error` says why.
    bool start(const ServeOptions &options, std::string &error);
    const ServeOptions &options() const { return options_; }

    // Runs f(KivoSim *) alone, after every caller that arrived before, and
    // returns its result (or throws what it threw). f must not call withSim
    // itself. f may run on the thread of a caller that arrived earlier: the
    // caller that has the turn serves the callers waiting behind it in order,
    // so the turn passes without waking a thread in between.
    template <class F>
    auto withSim(F f) -> std::invoke_result_t<F, KivoSim *> {
        return use(f, true);
    }

    // As withSim, for a use that only reads (a watch looking at its signals):
    // it feeds no change to the listeners, so a watcher does not wake itself.
    template <class F>
    auto readSim(F f) -> std::invoke_result_t<F, KivoSim *> {
        return use(f, false);
    }

    // Change feed: fn(virtual time in us) after every use of the simulator.
    // Returns an id for removeChangeListener.
    using ChangeListener = std::function<void(uint64_t nowUs)>;
    int addChangeListener(ChangeListener fn);
    void removeChangeListener(int id);

    // Real clock: waits (without holding the simulator) until the wall clock
    // has reached what `milliseconds` of virtual time from now are. Virtual
    // clock: advances the simulator at once. This is a client's sleep.
    // `waitUntil`, when given, does the waiting and returns false when the
    // sleep is to end early (its client has gone, the server stops): the
    // simulator is then left as it is. `first`, when given, runs in the turn
    // that makes the sleep, before it; false: the sleep is not made.
    using SleepWait = std::function<bool(std::chrono::steady_clock::time_point until)>;
    void sleepFor(uint32_t milliseconds, const std::function<bool(KivoSim *)> &first = {},
                  const SleepWait &waitUntil = {});

    // Saves the state file if it has changes; false with the reason when it
    // could not be saved.
    bool saveState(std::string &error);

    // Callers served so far (every withSim), for tests and reports.
    uint64_t served() const;
    // The scenario and the module that start() put in place (for reports).
    const std::string &moduleName() const { return moduleName_; }
    // Test hook: called with each ticket as a caller takes it, before it waits.
    void setTicketHook(std::function<void(uint64_t ticket)> hook);

private:
    // One caller's use of the simulator, waiting in line.
    struct Job {
        template <class F>
        explicit Job(F &f)
            : run([](void *closure, KivoSim *sim) { (*static_cast<F *>(closure))(sim); }), closure(&f) {}
        void (*run)(void *closure, KivoSim *sim);
        void *closure;
        std::exception_ptr error;
        uint64_t nowUs = 0;  // virtual time after it
        bool done = false;
        bool leads = false;  // the turn passed to this job's caller
        size_t wake = 0;     // the condition its caller waits on
        bool feedsChanges = true;  // the listeners hear of it afterwards
    };
    template <class F>
    auto use(F &f, bool feedsChanges) -> std::invoke_result_t<F, KivoSim *> {
        using Result = std::invoke_result_t<F, KivoSim *>;
        if constexpr (std::is_void_v<Result>) {
            Job job(f);
            job.feedsChanges = feedsChanges;
            runTurn(job);
        } else {
            std::optional<Result> result;
            auto keep = [&](KivoSim *sim) { result.emplace(f(sim)); };
            Job job(keep);
            job.feedsChanges = feedsChanges;
            runTurn(job);
            return std::move(*result);
        }
    }
    // Takes a ticket, queues the job and returns once it has run, by this
    // thread or by the caller that had the turn.
    void runTurn(Job &job);
    // With the turn: runs the queued jobs in order until `own` has run (and a
    // few more), then passes the turn to the caller of the next. Returns with
    // the lock released.
    void serveQueue(std::unique_lock<std::mutex> &lock, Job &own);

    void followWallClock();  // with the turn
    uint64_t dueVirtualUs(std::chrono::steady_clock::time_point at) const;
    void notifyListeners(uint64_t nowUs);
    void tick();

    KivoSim *sim_;
    ServeOptions options_;
    std::string moduleName_;

    mutable std::mutex turnMutex_;
    std::deque<Job *> waiting_;
    // The conditions waiting callers sleep on, one for each ticket modulo their
    // number: a job done wakes (nearly always) its caller alone. They belong to
    // the controller, so a caller is woken after the lock is let go without the
    // job's caller having to be still there.
    std::array<std::condition_variable, 128> wakes_;
    bool busy_ = false;  // a caller has the turn
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
    std::function<void(uint64_t)> ticketHook_;

    std::mutex listenersMutex_;
    std::map<int, ChangeListener> listeners_;
    int nextListener_ = 1;

    // Real clock: wall time and virtual time at the start.
    std::chrono::steady_clock::time_point wallStart_;
    uint64_t virtualStartUs_ = 0;

    std::mutex tickerMutex_;
    std::condition_variable tickerWake_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace kivo::serve
