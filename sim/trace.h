// Record of every call that reached the simulated platform, in order, with the
// virtual time at which it happened. Bounded: a ring of the newest events, and
// an optional sink that sees every event as it happens (for long runs).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivo::sim {

enum class EventKind : uint8_t {
    PortRead,     // address, value = byte returned
    PortWrite,    // address, value = byte written
    Scan,         // record 0x13: words = the record
    BoardRecord,  // record-form board command: command, words = the record, value = longResult
    BoardCell,    // cell-form command: command, words = in (as integer), inSize, out, outSize,
                  // the first bytes the command reads (board command table); value = cell after;
                  // address = the first bytes it wrote through its output pointer
    Refused,      // a request the platform could not decode (wrong code or shape)
    AfterRequest, // the follow-up call: value = its argument
    Sleep,        // value = milliseconds
    Tick,         // value = tick count returned
    Debug,        // text = the line
    MessageBox,   // text = "caption: text", value = style
    Registry,     // text = what was asked, value = the result code
};

struct Event {
    uint64_t timeUs = 0;
    EventKind kind = EventKind::PortRead;
    bool accepted = true;
    uint32_t command = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    uint64_t words[5] = {};
    std::string text;  // UTF-8
};

const char *eventKindName(EventKind kind);

class Trace {
public:
    static constexpr size_t kDefaultCapacity = 1u << 18;

    // Atomic, so that the controller's entries can skip building events that a
    // disabled trace would drop before they take the controller's lock.
    void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // Keeps at most `capacity` newest events (at least 1); older ones are dropped.
    void setCapacity(size_t capacity);
    size_t capacity() const { return capacity_; }

    // Called with every recorded event, also those the ring later drops.
    void setSink(std::function<void(const Event &)> sink) { sink_ = std::move(sink); }

    void record(Event event);
    void clear();

    // The kept events, oldest first.
    std::vector<Event> events() const;
    size_t size() const { return ring_.size(); }
    const Event &at(size_t index) const;  // 0 is the oldest kept
    uint64_t recorded() const { return recorded_; }  // since the last clear
    uint64_t dropped() const { return recorded_ - ring_.size(); }

private:
    std::atomic<bool> enabled_{true};
    size_t capacity_ = kDefaultCapacity;
    std::vector<Event> ring_;
    size_t head_ = 0;  // index of the oldest event once the ring is full
    uint64_t recorded_ = 0;
    std::function<void(const Event &)> sink_;
};

// UTF-16 to UTF-8, for the texts of debug lines, message boxes and registry calls.
std::string toUtf8(const char16_t *text);

}  // namespace kivo::sim
