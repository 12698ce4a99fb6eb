/*
 * Samples the simulator on a thread that works only while somebody watches, and hands the newest
 * sample to the readers waiting for it. take() copies raw state in one withSim turn, decodes the
 * trace after that turn, then publishes the result under mutex_. Readers wait in next() with the
 * sequence number they last saw, and fetch path points and trace lines separately, using the
 * epoch, size and serial in the sample. Where both locks are needed, takeMutex_ comes before
 * mutex_.
 */
#include "panel_feed.h"

#include <cctype>
#include <cstdio>

#include "modules.h"

namespace kivo::panel {

namespace {

// The request rate is measured over windows of about this length, so that it
// reads steadily although samples come every few dozen milliseconds.
constexpr std::chrono::milliseconds kRateWindow{500};

std::string macText(KivoSim *sim) {
    uint8_t mac[6];
    if (!kivosim_get_mac(sim, mac)) return {};
    // Twelve hex digits, five colons and the terminating zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The identification byte of a model, from the tool's table of module families.
int identificationOf(const std::string &model) {
    for (const char *family : {"digital", "analog input", "analog output", "counter", "encoder", "motion"}) {
        const tool::FamilyModule m = tool::familyModule(family);
        std::string name = m.module;
        if (name.size() != model.size()) continue;
        bool same = true;
        // Letter case is ignored. The casts are needed because std::tolower is undefined for
        // negative char values.
        for (size_t i = 0; i < name.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(name[i])) ==
                               std::tolower(static_cast<unsigned char>(model[i]));
        if (same) return m.id;
    }
    return -1;
}

}  // namespace

BoardView readBoard(KivoSim *sim) {
    BoardView board;
    board.module = kivosim_module_name(sim);
    board.identification = identificationOf(board.module);
    board.mac = macText(sim);
    uint32_t pattern = 0;
    kivosim_led_display(sim, 1, &pattern, &board.ledWidth);
    board.restarts = kivosim_restart_count(sim);
    board.watchdogEvent = kivosim_watchdog_event(sim) != 0;
    return board;
}

PanelFeed::PanelFeed(ServedSimulator &served, FeedOptions options) : served_(served), options_(options) {
    served_.withSim([this](KivoSim *sim) {
        for (Signal &signal : signalTable(sim))
            if (signal.name.rfind("board.eeprom.", 0) != 0) table_.push_back(std::move(signal));
    });
    // The thread starts once table_ is complete. Nothing changes the table afterwards, so take()
    // and table() read it without a lock.
    if (options_.sampler) sampler_ = std::thread([this] { run(); });
}

PanelFeed::~PanelFeed() {
    stop();
    // The join must finish before the members go, since run() uses them until it sees stop_.
    if (sampler_.joinable()) sampler_.join();
}

void PanelFeed::watch() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++watchers_;
    changed_.notify_all();
}

void PanelFeed::unwatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    --watchers_;
}

void PanelFeed::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

bool PanelFeed::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void PanelFeed::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (watchers_ == 0) {
            // The sampler sleeps here without a timeout, so watch() has to notify. unwatch() need
            // not: the loop sees the count when it comes round.
            changed_.wait(lock, [this] { return stop_ || watchers_ > 0; });
            continue;
        }
        // take() locks mutex_ itself, and readers must get in while a sample is gathered.
        lock.unlock();
        take();
        lock.lock();
        // Only stop_ ends this wait early; the notifications of watch() and take() do not shorten
        // the period.
        changed_.wait_for(lock, options_.period, [this] { return stop_; });
    }
}

std::shared_ptr<const PanelSample> PanelFeed::sampleNow() { return take(); }

std::shared_ptr<const PanelSample> PanelFeed::next(uint64_t seq, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return stop_ || (latest_ && latest_->seq > seq); });
    // A slow reader gets the latest sample, not the one after its own: with seq 5 and the newest
    // at 9, samples 6 to 8 are skipped.
    if (stop_ || !latest_ || latest_->seq <= seq) return nullptr;
    return latest_;
}

std::shared_ptr<const PanelSample> PanelFeed::take() {
    // The decoder, the rate window and simPathIndex_ are used under this lock alone, so the
    // sampler and sampleNow() cannot mix their progress.
    std::lock_guard<std::mutex> takeLock(takeMutex_);
    auto sample = std::make_shared<PanelSample>();
    std::vector<KivoSimEvent> events;
    std::vector<KivoSimMotionPoint> points;
    bool pathCleared = false;
    served_.withSim([&](KivoSim *sim) {
        sample->timeUs = kivosim_now_us(sim);
        sample->values = readSignals(sim, table_);
        sample->board = readBoard(sim);
        size_t size = kivosim_motion_path_size(sim);
        // A path shorter than what was already copied has been cleared. With 120 points copied and
        // 30 there now, copying restarts at 0 and takes all 30.
        if (size < simPathIndex_) {
            pathCleared = true;
            simPathIndex_ = 0;
        }
        if (size > simPathIndex_) {
            points.resize(size - simPathIndex_);
            // The second resize trims to the number of points really delivered, so the index moves
            // only past those.
            points.resize(kivosim_motion_path(sim, simPathIndex_, points.data(), points.size()));
            simPathIndex_ += points.size();
        }
        events = tool::drainTrace(sim);
    });

    // Decoding happens outside the simulator's lock: clients go on meanwhile.
    if (!decoder_ || moduleName_ != sample->board.module) {
        moduleName_ = sample->board.module;
        decoder_ = std::make_unique<tool::TraceDecoder>(moduleName_);
    }
    for (const KivoSimEvent &event : events) decoder_->feed(event);
    std::vector<tool::DecodedLine> lines = decoder_->takeLines();

    const auto now = std::chrono::steady_clock::now();
    // The first take only opens the window: elapsed is 0 and the rate stays 0.
    if (lastTake_ == std::chrono::steady_clock::time_point{}) lastTake_ = now;
    const auto elapsed = now - lastTake_;
    if (elapsed >= kRateWindow) {
        // For example, 12 requests in 0.6 s give 20 per second. Until a window is full the
        // previous rate stands.
        requestsPerSecond_ = double(decoder_->requests() - requestsSeen_) /
                             std::chrono::duration<double>(elapsed).count();
        requestsSeen_ = decoder_->requests();
        lastTake_ = now;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (pathCleared) {
        path_.clear();
        ++pathEpoch_;
    }
    for (const KivoSimMotionPoint &p : points) {
        // simPathIndex_ has already passed the points dropped here, so they are not read again.
        if (path_.size() >= options_.pathCapacity) break;
        path_.push_back({p.x, p.y});
    }
    // Only the newest lines can be shown; the rest are skipped without a copy.
    size_t skip = lines.size() > options_.traceLines ? lines.size() - options_.traceLines : 0;
    // Skipped lines still use up serials. With 250 new lines, a limit of 200 and a first serial of
    // 0, serials 50 to 249 are kept and the next is 250.
    traceSerial_ += skip;
    for (size_t i = skip; i < lines.size(); ++i)
        trace_.push_back({traceSerial_++, lines[i].timeUs, std::move(lines[i].text)});
    while (trace_.size() > options_.traceLines) trace_.pop_front();

    // The first sample has seq 1, which leaves 0 to mean that none was seen.
    sample->seq = ++seq_;
    sample->requestsPerSecond = requestsPerSecond_;
    sample->pathEpoch = pathEpoch_;
    sample->pathSize = path_.size();
    sample->traceSerial = traceSerial_;
    latest_ = sample;
    changed_.notify_all();
    return sample;
}

std::vector<PathPoint> PanelFeed::path(uint64_t epoch, size_t from, size_t to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (epoch != pathEpoch_ || from >= to || from >= path_.size()) return {};
    if (to > path_.size()) to = path_.size();
    return {path_.begin() + static_cast<std::ptrdiff_t>(from), path_.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<TraceLine> PanelFeed::traceSince(uint64_t serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TraceLine> lines;
    for (const TraceLine &line : trace_)
        if (line.serial >= serial) lines.push_back(line);
    return lines;
}

}  // namespace kivo::panel
