#include "trace.h"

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

void Trace::setCapacity(size_t capacity) {
    std::vector<Event> kept = events();
    capacity_ = capacity == 0 ? 1 : capacity;
    if (kept.size() > capacity_) kept.erase(kept.begin(), kept.end() - static_cast<long>(capacity_));
    ring_ = std::move(kept);
    head_ = 0;
}

void Trace::record(Event event) {
    if (!enabled()) return;
    ++recorded_;
    if (sink_) sink_(event);
    if (ring_.size() < capacity_) {
        ring_.push_back(std::move(event));
    } else {
        ring_[head_] = std::move(event);
        head_ = (head_ + 1) % capacity_;
    }
}

void Trace::clear() {
    ring_.clear();
    head_ = 0;
    recorded_ = 0;
}

const Event &Trace::at(size_t index) const {
    if (index >= ring_.size()) throw std::out_of_range("trace index");
    return ring_[(head_ + index) % ring_.size()];
}

std::vector<Event> Trace::events() const {
    std::vector<Event> out;
    out.reserve(ring_.size());
    for (size_t i = 0; i < ring_.size(); ++i) out.push_back(at(i));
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
