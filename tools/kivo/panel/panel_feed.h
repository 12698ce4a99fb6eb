// What the panel shows, sampled from the served simulator a few dozen times a
// second while a page watches: every signal's value, the motion card's path as
// it grows, the newest decoded trace lines and the request rate. One sampler
// serves every open page; each page's stream sends what changed for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "served_simulator.h"
#include "signal_access.h"
#include "trace_decode.h"

namespace kivo::panel {

struct FeedOptions {
    std::chrono::milliseconds period{30};  // between samples while a page watches
    size_t traceLines = 200;               // newest decoded lines kept
    size_t pathCapacity = 500000;          // path points kept; later ones are not shown
    // A thread of its own samples while a page watches; without it (a page's
    // own simulator, which has one thread) samples are taken with sampleNow().
    bool sampler = true;
};

struct PathPoint {
    int64_t x, y;
};

struct TraceLine {
    uint64_t serial;  // counts every line since the feed started
    uint64_t timeUs;
    std::string text;
};

struct BoardView {
    std::string module;    // the model in the slot, "empty" without one
    int identification = -1;  // its identification byte, -1 when not known
    std::string mac;       // "00:11:22:33:44:55"
    int ledWidth = 0;      // 16 or 32 once a pattern was shown, 0 before
    uint32_t restarts = 0;
    bool watchdogEvent = false;
    bool operator==(const BoardView &o) const {
        return module == o.module && identification == o.identification && mac == o.mac && ledWidth == o.ledWidth && restarts == o.restarts &&
               watchdogEvent == o.watchdogEvent;
    }
};

// The board as the panel shows it, read with the simulator held.
BoardView readBoard(KivoSim *sim);

struct PanelSample {
    uint64_t seq = 0;
    uint64_t timeUs = 0;
    double requestsPerSecond = 0;
    BoardView board;
    std::vector<std::optional<double>> values;  // in the order of the signal table
    uint64_t pathEpoch = 0;                     // grows when the card's path was cleared
    size_t pathSize = 0;                        // points of this epoch kept so far
    uint64_t traceSerial = 0;                   // serial of the newest line + 1
};

class PanelFeed {
public:
    PanelFeed(ServedSimulator &served, FeedOptions options = {});
    ~PanelFeed();
    PanelFeed(const PanelFeed &) = delete;
    PanelFeed &operator=(const PanelFeed &) = delete;

    // The signals the stream follows: all but the board EEPROM's bytes, which
    // would make every sample thousands of reads longer.
    const std::vector<Signal> &table() const { return table_; }

    // A page starts or stops watching; the sampler runs while one watches.
    void watch();
    void unwatch();

    // A sample taken now.
    std::shared_ptr<const PanelSample> sampleNow();
    // Waits up to `timeout` for a sample newer than `seq`; nullptr on timeout
    // or once the feed is stopping.
    std::shared_ptr<const PanelSample> next(uint64_t seq, std::chrono::milliseconds timeout);

    // Points [from, to) of the path of `epoch`; empty when the path was
    // cleared since.
    std::vector<PathPoint> path(uint64_t epoch, size_t from, size_t to) const;
    // Kept lines with a serial of at least `serial`, oldest first.
    std::vector<TraceLine> traceSince(uint64_t serial) const;

    // Wakes every waiting stream and ends the sampler.
    void stop();
    bool stopping() const;

private:
    void run();
    std::shared_ptr<const PanelSample> take();

    ServedSimulator &served_;
    const FeedOptions options_;
    std::vector<Signal> table_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    int watchers_ = 0;
    std::shared_ptr<const PanelSample> latest_;
    uint64_t seq_ = 0;

    // Gathered by take(), under mutex_.
    std::string moduleName_;
    std::unique_ptr<tool::TraceDecoder> decoder_;
    std::deque<TraceLine> trace_;
    uint64_t traceSerial_ = 0;
    std::vector<PathPoint> path_;
    size_t simPathIndex_ = 0;  // points of the simulator's path copied so far
    uint64_t pathEpoch_ = 0;
    uint64_t requestsSeen_ = 0;
    std::chrono::steady_clock::time_point lastTake_{};
    double requestsPerSecond_ = 0;

    std::mutex takeMutex_;  // one take() at a time
    std::thread sampler_;
};

}  // namespace kivo::panel
