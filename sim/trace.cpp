#include "trace.h"

#include <cstring>
#include <stdexcept>

#include "wide_text.h"  // UTF-16 to UTF-8

namespace kivo::sim {

const char *eventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::PortRead: return "read";
    case EventKind::PortWrite: return "write";
    case EventKind::Scan: return "scan";
    case EventKind::BoardRecord: return "board-record";
    case EventKind::BoardCell: return "board-cell";
    case EventKind::Refused: return "refused";
    case EventKind::AfterRequest: return "after-request";
    case EventKind::Sleep: return "sleep";
    case EventKind::Tick: return "tick";
    case EventKind::Debug: return "debug";
    case EventKind::MessageBox: return "message-box";
    case EventKind::Registry: return "registry";
    }
    return "?";
}

// The texts of debug lines, each kept once: a program prints the same few
// lines again and again (a read's line names its port). Bounded: once full,
// further texts are kept whole with their events.
struct Trace::Texts {
    static constexpr size_t kMaxTexts = 4096;
    static constexpr size_t kSlots = 2 * kMaxTexts;  // a power of two
    static constexpr size_t kMaxLength = 256;        // longer lines are not interned

    static constexpr uint32_t kNone = UINT32_MAX;

    std::vector<std::u16string> keys;  // by number
    std::vector<std::string> utf8;     // by number
    std::vector<uint32_t> slots = std::vector<uint32_t>(kSlots, 0);  // number + 1; 0 is free
    // A program's lines come in the same order again and again (polls, then
    // the reads they waited for): the line that came last time after the
    // same two lines, by a hash of their numbers (a guess, checked whole),
    // and the numbers of the two lines before this one.
    static constexpr size_t kContexts = 4096;  // a power of two
    std::vector<uint32_t> nextAfter = std::vector<uint32_t>(kContexts, kNone);
    uint32_t before = kNone;
    uint32_t previous = kNone;
    size_t context() const {
        const uint64_t pair = (static_cast<uint64_t>(before) << 32) | previous;
        return static_cast<size_t>((pair * 0x9E3779B97F4A7C15ull) >> 52) & (kContexts - 1);
    }

    // Whether `line` is `key`: compared a character at a time, so that no
    // character past the line's end is read (the key has no NUL inside).
    static bool is(const std::u16string &key, const char16_t *line) {
        const size_t n = key.size();
        const char16_t *k = key.data();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            if (line[i] != k[i] || line[i + 1] != k[i + 1] || line[i + 2] != k[i + 2] ||
                line[i + 3] != k[i + 3])
                return false;
        }
        for (; i < n; ++i)
            if (line[i] != k[i]) return false;
        return line[n] == 0;
    }

    // The number of `line`, interned now if new; false when it cannot be.
    // The guess first: a line checked against one key costs less than its
    // length and hash.
    bool number(const char16_t *line, uint32_t &out) {
        uint32_t &guess = nextAfter[context()];
        if (guess != kNone && is(keys[guess], line)) {
            out = guess;
        } else if (lookUp(line, out)) {
            guess = out;
        } else {
            before = previous = kNone;
            return false;
        }
        before = previous;
        previous = out;
        return true;
    }

    // Whether n characters agree, four at a time.
    static bool same(const char16_t *a, const char16_t *b, size_t n) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, a + i, sizeof x);
            std::memcpy(&y, b + i, sizeof y);
            if (x != y) return false;
        }
        for (; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // The same by its hash.
    bool lookUp(const char16_t *line, uint32_t &out) {
        // The length, four characters a step (never reading past the terminator).
        size_t length = 0;
        for (;;) {
            if (line[length] == 0) break;
            if (line[length + 1] == 0) {
                length += 1;
                break;
            }
            if (line[length + 2] == 0) {
                length += 2;
                break;
            }
            if (line[length + 3] == 0) {
                length += 3;
                break;
            }
            length += 4;
            if (length > kMaxLength) return false;
        }
        if (length > kMaxLength) return false;
        // Lines differ mostly at their ends (a read's line ends with its
        // port): the length and the first and last four characters spread them.
        uint64_t head = 0;
        uint64_t tail = 0;
        if (length >= 4) {
            std::memcpy(&head, line, sizeof head);
            std::memcpy(&tail, line + length - 4, sizeof tail);
        } else {
            for (size_t i = 0; i < length; ++i) head = head << 16 | line[i];
            tail = head;
        }
        const uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ length;
        const auto hash = static_cast<uint32_t>(mixed >> 32);
        for (size_t slot = hash & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            const uint32_t entry = slots[slot];
            if (entry == 0) {
                if (keys.size() == kMaxTexts) return false;
                keys.emplace_back(line, length);
                utf8.push_back(toUtf8(line));
                out = static_cast<uint32_t>(keys.size() - 1);
                slots[slot] = out + 1;
                return true;
            }
            const std::u16string &key = keys[entry - 1];
            if (key.size() == length && same(key.data(), line, length)) {
                out = entry - 1;
                return true;
            }
        }
    }
};

Trace::Trace() = default;
Trace::~Trace() = default;

void Trace::setCapacity(size_t capacity) {
    std::vector<Event> kept = events();
    capacity_ = capacity == 0 ? 1 : capacity;
    if (kept.size() > capacity_) kept.erase(kept.begin(), kept.end() - static_cast<long>(capacity_));
    ring_.reset();  // allocated again for the new capacity
    size_ = 0;
    full_.clear();
    firstFull_ = 0;
    head_ = 0;
    for (Event &event : kept) store(pack(std::move(event)));
}

Trace::Stored Trace::pack(Event &&event) {
    Stored stored{event.timeUs, event.command, event.address, event.value,
                  event.kind, event.accepted, Form::Plain, event.undecoded};
    const uint64_t *w = event.words;
    const bool port = event.kind == EventKind::PortRead || event.kind == EventKind::PortWrite;
    const uint32_t byte = event.kind == EventKind::PortWrite ? event.value : 0;
    if (!event.text.empty() || (w[0] | w[1] | w[2] | w[3] | w[4]) != 0) {
        if (port && event.text.empty() && w[0] == event.command && w[1] == 0 && w[2] == byte &&
            w[3] == 0 && w[4] == event.address) {
            stored.form = Form::Port;
        } else {
            full_.push_back(std::move(event));
            stored.a = firstFull_ + static_cast<uint32_t>(full_.size() - 1);
            stored.form = Form::Full;
        }
    }
    return stored;
}

void Trace::store(const Stored &stored) { next() = stored; }

void Trace::allocate() { ring_.reset(new Stored[capacity_]); }

void Trace::dropFull() {
    full_.pop_front();
    ++firstFull_;
}

void Trace::notify(const Stored &stored) { sink_(unpack(stored)); }

void Trace::record(Event event) {
    if (!enabled()) return;
    ++recorded_;
    if (sink_) sink_(event);
    store(pack(std::move(event)));
}

void Trace::recordDebug(uint64_t timeUs, const char16_t *line) {
    if (!enabled()) return;
    if (!texts_) texts_ = std::make_unique<Texts>();
    uint32_t number = 0;
    if (!texts_->number(line, number)) {
        Event event;
        event.timeUs = timeUs;
        event.kind = EventKind::Debug;
        event.text = toUtf8(line);
        record(std::move(event));
        return;
    }
    recordShort(timeUs, EventKind::Debug, number, 0, 0, Form::Interned, false);
}

Event Trace::unpack(const Stored &stored) const {
    if (stored.form == Form::Full) return full_[stored.a - firstFull_];
    Event event;
    event.timeUs = stored.timeUs;
    event.kind = stored.kind;
    event.accepted = stored.accepted;
    event.undecoded = stored.undecoded;
    event.address = stored.address;
    event.value = stored.value;
    if (stored.form == Form::Interned) {
        event.text = texts_->utf8[stored.a];
        return event;
    }
    event.command = stored.a;
    if (stored.form == Form::Port) {
        event.words[0] = stored.a;
        event.words[2] = stored.kind == EventKind::PortWrite ? stored.value : 0;
        event.words[4] = stored.address;
    }
    return event;
}

void Trace::clear() {
    size_ = 0;
    full_.clear();
    firstFull_ = 0;
    head_ = 0;
    recorded_ = 0;
}

Event Trace::at(size_t index) const {
    if (index >= size_) throw std::out_of_range("trace index");
    size_t position = head_ + index;
    if (position >= size_) position -= size_;
    return unpack(ring_[position]);
}

std::vector<Event> Trace::events() const {
    std::vector<Event> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) out.push_back(at(i));
    return out;
}

std::string toUtf8(const char16_t *text) {
    std::string out;
    if (text == nullptr) return out;
    // Most texts (debug lines) are ASCII: one byte per character, sized once.
    size_t ascii = 0;
    while (text[ascii] != 0 && text[ascii] < 0x80) ++ascii;
    if (text[ascii] == 0) {
        out.resize(ascii);
        for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
        return out;
    }
    forEachUtf8Byte(text, [&out](char c) { out += c; });
    return out;
}

}  // namespace kivo::sim
