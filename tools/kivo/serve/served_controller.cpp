/*
 * Shares one simulator between threads by queueing each use as a job, where the thread that has
 * the turn also runs jobs for the threads waiting behind it. Jobs run with the queue's lock
 * released, and each caller then tells the change listeners on its own thread. start() must come
 * first, since it settles the options and the two time origins that real-clock pacing is computed
 * from. Once started, the ticker, client sleeps and saving go through the same queue, so virtual
 * time moves only inside a turn.
 */
#include "served_controller.h"

#include "capi_internal.h"
#include "modules.h"
#include "scenario.h"

namespace kivo::serve {
namespace {

// Listeners run outside the turn; what they do with the simulator feeds no change.
thread_local bool inListener = false;

// This is wall time: at speed 1 an idle simulator moves in steps of about 10 ms, at speed 100 in
// steps of about one virtual second.
constexpr auto kTickerPeriod = std::chrono::milliseconds(10);

}  // namespace

ServedController::ServedController() : sim_(kivosim_create()) {}

ServedController::~ServedController() {
    {
        std::lock_guard<std::mutex> lock(tickerMutex_);
        // Set under the ticker's mutex, so the ticker cannot miss it between testing the flag and
        // going to sleep. The join must come before the simulator is destroyed, because the ticker
        // uses it.
        stopping_ = true;
    }
    tickerWake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    kivosim_destroy(sim_);
}

bool ServedController::start(const ServeOptions &options, std::string &error) {
    if (sim_ == nullptr) {
        error = "the simulator could not be created";
        return false;
    }
    options_ = options;
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(options.speed > 0) || options.speed > 1e6) {
        error = "--speed must be above 0 and at most 1000000";
        return false;
    }
    const std::string chosen = options.module.empty() ? tool::kDefaultModule : options.module;
    const tool::ModuleChoice *entry = tool::findModule(chosen);
    if (entry == nullptr) {
        error = "no module named '" + options.module + "' (known: " + tool::moduleNames() + ")";
        return false;
    }
    sim::Scenario scenario;
    if (!options.scenario.empty()) {
        if (!sim::readScenario(options.scenario, entry->model, scenario, error)) return false;
        if (options.replay) {
            scenario.stateFile.clear();
            scenario.clock = "virtual";
        }
        // Entries are compared rather than spellings, so two names that lead to the same module
        // agree.
        if (!options.module.empty() && !scenario.module.empty() && tool::findModule(scenario.module) != entry) {
            error = options.scenario + ": its module " + scenario.module + " is not the --module " + options.module;
            return false;
        }
    }
    // A scenario's own module takes the place of the default.
    if (!options.module.empty() || scenario.module.empty())
        kivosim_insert_module(sim_, entry->name, tool::kDefaultPlainId);
    if (!options.stateFile.empty() && !kivosim_set_state_file(sim_, options.stateFile.c_str())) {
        error = kivosim_state_error(sim_);
        return false;
    }
    if (!options.scenario.empty()) {
        if (!sim::applyScenario(*sim_, scenario, error)) return false;
        if (scenario.clock == "real") options_.clock = ClockMode::Real;
        // A speed of 1 counts as no choice: with a scenario speed of 5, --speed 2 stays 2, while
        // --speed 1 becomes 5.
        if (scenario.speed != 1.0 && options.speed == 1.0) options_.speed = scenario.speed;
    }
    if (options.replay) options_.clock = ClockMode::Virtual;
    moduleName_ = kivosim_module_name(sim_);
    // Both origins are taken together, after the scenario is applied and before the ticker thread
    // that reads them exists.
    wallStart_ = std::chrono::steady_clock::now();
    virtualStartUs_ = kivosim_now_us(sim_);
    if (options_.clock == ClockMode::Real) ticker_ = std::thread([this] { tick(); });
    return true;
}

void ServedController::runTurn(Job &job) {
    std::unique_lock<std::mutex> lock(turnMutex_);
    const uint64_t ticket = nextTicket_++;
    if (ticketHook_) ticketHook_(ticket);
    // Ticket 130 waits on condition 2, as ticket 2 did. Callers can therefore share a condition,
    // which is why waits test the job's own flags and wakes use notify_all.
    job.wake = static_cast<size_t>(ticket % wakes_.size());
    waiting_.push_back(&job);
    // An idle controller lets the caller lead at once. Otherwise it wakes either with its job done
    // by another thread, or with its job at the front of the queue and the turn handed to it.
    if (busy_) wakes_[job.wake].wait(lock, [&] { return job.done || job.leads; });
    if (job.done) {
        lock.unlock();
    } else {
        busy_ = true;
        serveQueue(lock, job);
    }
    // Uses made by a listener are not announced, or a listener calling withSim would set itself
    // off without end. A job that threw is still announced, since it may have changed something
    // first.
    if (job.feedsChanges && !inListener) notifyListeners(job.nowUs);
    if (job.error) std::rethrow_exception(job.error);
}

void ServedController::serveQueue(std::unique_lock<std::mutex> &lock, Job &own) {
    // Jobs one caller serves at most after its own before it passes the turn
    // on: its own client waits meanwhile.
    constexpr int kMostAfterOwn = 256;
    int after = 0;
    // Woken once the lock is let go: the caller of the job done last.
    std::optional<size_t> done;
    // The caller's own job is at the front when its turn begins and is not counted. With 300 jobs
    // behind it, it runs 256 of them and hands the turn on with 44 left.
    while (!waiting_.empty() && !(own.done && after >= kMostAfterOwn)) {
        Job *job = waiting_.front();
        waiting_.pop_front();
        // New callers can queue while the job runs; `busy_` keeps them from starting a turn of
        // their own.
        lock.unlock();
        if (done) wakes_[*done].notify_all();
        done.reset();
        followWallClock();
        try {
            job->run(job->closure, sim_);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->nowUs = kivosim_now_us(sim_);
        lock.lock();
        ++serving_;
        if (own.done) ++after;
        job->done = true;
        // The index is copied because the job lives on its caller's stack and may be gone once the
        // lock is released.
        if (job != &own) done = job->wake;
    }
    std::optional<size_t> leads;
    if (waiting_.empty()) {
        busy_ = false;
    } else {
        Job *next = waiting_.front();
        // `busy_` stays true through the handover, so a caller arriving now queues instead of
        // overtaking.
        next->leads = true;
        leads = next->wake;
    }
    lock.unlock();
    if (done) wakes_[*done].notify_all();
    if (leads) wakes_[*leads].notify_all();
}

uint64_t ServedController::dueVirtualUs(std::chrono::steady_clock::time_point at) const {
    const double wallUs = std::chrono::duration<double, std::micro>(at - wallStart_).count();
    // At speed 2, 1.5 s of wall time gives 1,500,000 * 2 = 3,000,000 us past the virtual start.
    return virtualStartUs_ + static_cast<uint64_t>(wallUs * options_.speed);
}

void ServedController::followWallClock() {
    if (options_.clock != ClockMode::Real) return;
    const uint64_t due = dueVirtualUs(std::chrono::steady_clock::now());
    const uint64_t now = kivosim_now_us(sim_);
    // Time is never turned back: if virtual time has run ahead, it stands until the wall clock
    // catches up. The test also keeps the unsigned difference from wrapping.
    if (due > now) kivosim_advance_us(sim_, due - now);
}

void ServedController::notifyListeners(uint64_t nowUs) {
    std::vector<ChangeListener> listeners;
    {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        if (listeners_.empty()) return;
        // Calling from a copy lets a listener add or remove listeners without deadlocking on the
        // mutex. A listener removed meanwhile may still be called once more.
        for (auto &[id, fn] : listeners_) listeners.push_back(fn);
    }
    inListener = true;
    for (auto &fn : listeners) fn(nowUs);
    inListener = false;
}

int ServedController::addChangeListener(ChangeListener fn) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    // Ids only grow, so the map's order is the order of adding.
    const int id = nextListener_++;
    listeners_[id] = std::move(fn);
    return id;
}

void ServedController::removeChangeListener(int id) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    listeners_.erase(id);
}

void ServedController::sleepFor(uint32_t milliseconds, const std::function<bool(KivoSim *)> &first,
                                const SleepWait &waitUntil) {
    if (options_.clock != ClockMode::Real) {
        withSim([&](KivoSim *sim) {
            if (first && !first(sim)) return;
            KivoPlatform table;
            kivosim_get_platform(sim, &table);
            table.sleep(table.context, milliseconds);
        });
        return;
    }
    // The wall time at which virtual time will have moved on that far.
    const uint64_t target = withSim([](KivoSim *sim) { return kivosim_now_us(sim); }) +
                            uint64_t{milliseconds} * 1000u;
    // The inverse of dueVirtualUs: at speed 2, a target 3,000,000 us past the virtual start falls
    // 1,500,000 us after the wall start.
    const double wallUs = static_cast<double>(target - virtualStartUs_) / options_.speed;
    const auto until = wallStart_ + std::chrono::microseconds(static_cast<int64_t>(wallUs));
    if (waitUntil) {
        if (!waitUntil(until)) return;
    } else {
        std::unique_lock<std::mutex> lock(tickerMutex_);
        tickerWake_.wait_until(lock, until, [this] { return stopping_; });
    }
    withSim([&](KivoSim *sim) {
        if (first && !first(sim)) return;
        // The sleep itself, as the trace shows it, once its time has come.
        const uint64_t now = kivosim_now_us(sim);
        // The turn has already followed the wall clock, so this only adds what rounding or a wait
        // cut short left over.
        if (target > now) kivosim_advance_us(sim, target - now);
    });
}

bool ServedController::saveState(std::string &error) {
    return withSim([&](KivoSim *sim) {
        if (kivosim_save_state(sim)) return true;
        error = kivosim_state_error(sim);
        return false;
    });
}

uint64_t ServedController::served() const {
    // The count includes read-only uses and the ticker's own turns.
    std::lock_guard<std::mutex> lock(turnMutex_);
    return serving_;
}

void ServedController::setTicketHook(std::function<void(uint64_t ticket)> hook) {
    // The hook is called under this same mutex, so it must not use the simulator or call served().
    std::lock_guard<std::mutex> lock(turnMutex_);
    ticketHook_ = std::move(hook);
}

void ServedController::tick() {
    std::unique_lock<std::mutex> lock(tickerMutex_);
    while (!stopping_) {
        tickerWake_.wait_for(lock, kTickerPeriod, [this] { return stopping_; });
        if (stopping_) break;
        // Released during the turn, which may take long, so that the destructor can still set the
        // flag.
        lock.unlock();
        withSim([](KivoSim *) {});  // the turn follows the wall clock and feeds the listeners
        lock.lock();
    }
}

}  // namespace kivo::serve
