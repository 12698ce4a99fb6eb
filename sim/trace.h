// Record of every call that reached the simulated platform, in order, with the
// virtual time at which it happened. Bounded: a ring of the newest events, and
// an optional sink that sees every event as it happens (for long runs).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    // A port access inside the slot window that the module there does not decode.
    bool undecoded = false;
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

    Trace();
    ~Trace();
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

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
    // The common events, recorded without building an Event: a port access
    // whose record held only the command, the address and (for a write) the
    // byte; a follow-up call, sleep or tick (kind and value); a debug line.
    // Written field by field into the slot they are kept in; no Event is
    // built for them.
    void recordPort(uint64_t timeUs, EventKind kind, uint32_t command, uint32_t address, uint8_t value,
                    bool undecoded = false) {
        recordShort(timeUs, kind, command, address, value, Form::Port, undecoded);
    }
    void recordValue(uint64_t timeUs, EventKind kind, uint32_t value) {
        recordShort(timeUs, kind, 0, 0, value, Form::Plain, false);
    }
    void recordDebug(uint64_t timeUs, const char16_t *line);
    void clear();

    // The kept events, oldest first, built from their stored form.
    std::vector<Event> events() const;
    size_t size() const { return size_; }
    Event at(size_t index) const;  // 0 is the oldest kept
    uint64_t recorded() const { return recorded_; }  // since the last clear
    uint64_t dropped() const { return recorded_ - size_; }

private:
    // How a stored event's fields are read back.
    enum class Form : uint8_t {
        Plain,     // command, address, value; words zero, no text
        Port,      // words are the record of a plain port access (see recordPort)
        Interned,  // a debug line: `a` is the number of its text among the interned ones
        Full,      // `a` numbers the whole event in the side queue
    };
    // 24 bytes an event: most events carry only these fields.
    struct Stored {
        uint64_t timeUs;
        uint32_t a;  // command, or the number of an interned text or of a full event
        uint32_t address;
        uint32_t value;
        EventKind kind;
        bool accepted;
        Form form;
        bool undecoded;
    };
    static_assert(sizeof(Stored) <= 24, "a stored event fits 24 bytes");
    struct Texts;  // the interned texts of debug lines

    Stored pack(Event &&event);  // a whole event goes to the side queue
    // The slot of the next event; the oldest one is dropped when the ring is full.
    Stored &next() {
        if (size_ < capacity_) {
            if (!ring_) allocate();
            return ring_[size_++];
        }
        Stored &oldest = ring_[head_];
        if (oldest.form == Form::Full) dropFull();
        if (++head_ == capacity_) head_ = 0;
        return oldest;
    }
    void dropFull();  // the oldest whole event of the side queue
    // The whole ring at the first event, left unwritten: it never moves, and
    // its pages are taken as it fills.
    void allocate();
    void notify(const Stored &stored);  // the sink, with the event
    void store(const Stored &stored);
    // An event of the stored fields alone.
    void recordShort(uint64_t timeUs, EventKind kind, uint32_t a, uint32_t address, uint32_t value, Form form,
                     bool undecoded) {
        if (!enabled()) return;
        ++recorded_;
        Stored &s = next();
        s.timeUs = timeUs;
        s.a = a;
        s.address = address;
        s.value = value;
        s.kind = kind;
        s.accepted = true;
        s.form = form;
        s.undecoded = undecoded;
        if (sink_) notify(s);
    }
    Event unpack(const Stored &stored) const;

    std::atomic<bool> enabled_{true};
    size_t capacity_ = kDefaultCapacity;
    std::unique_ptr<Stored[]> ring_;  // capacity_ slots from the first event on
    size_t size_ = 0;                 // events kept
    size_t head_ = 0;  // index of the oldest event once the ring is full
    uint64_t recorded_ = 0;
    // Events with more than the stored fields, oldest first, and the number
    // of the oldest one (numbers go on across drops).
    std::deque<Event> full_;
    uint32_t firstFull_ = 0;
    std::unique_ptr<Texts> texts_;
    std::function<void(const Event &)> sink_;
};

// UTF-16 to UTF-8, for the texts of debug lines, message boxes and registry calls.
std::string toUtf8(const char16_t *text);

}  // namespace kivo::sim
