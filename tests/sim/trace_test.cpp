// The trace keeps most events in a short form and the rest whole beside them:
// whatever the form, an event reads back as it was recorded, in order, also
// once the ring has wrapped and after its capacity changed.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trace.h"

namespace {

using kivo::sim::Event;
using kivo::sim::EventKind;
using kivo::sim::Trace;

void expectSame(const Event &got, const Event &want, size_t index) {
    SCOPED_TRACE("event " + std::to_string(index));
    EXPECT_EQ(got.timeUs, want.timeUs);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.accepted, want.accepted);
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.address, want.address);
    EXPECT_EQ(got.value, want.value);
    for (int w = 0; w < 5; ++w) EXPECT_EQ(got.words[w], want.words[w]) << "word " << w;
    EXPECT_EQ(got.text, want.text);
}

Event portEvent(uint64_t t, EventKind kind, uint32_t address, uint8_t value, uint32_t slot = 0) {
    Event e;
    e.timeUs = t;
    e.kind = kind;
    e.command = kind == EventKind::PortRead ? 0x65 : 0x66;
    e.address = address;
    e.value = value;
    e.words[0] = e.command;
    e.words[1] = slot;
    e.words[2] = kind == EventKind::PortWrite ? value : 0;
    e.words[4] = address;
    return e;
}

// A mix of every form: short port events (through both entries), a port
// event whose record had more in it, values, debug lines, whole board events.
std::vector<Event> mixedEvents(Trace &trace, int count) {
    std::vector<Event> recorded;
    for (int i = 0; i < count; ++i) {
        const uint64_t t = 1000 + 10u * static_cast<uint64_t>(i);
        Event e;
        switch (i % 7) {
        case 0:
            e = portEvent(t, EventKind::PortRead, 0xBCA00000u + (i % 64), static_cast<uint8_t>(i));
            trace.recordPort(t, e.kind, e.command, e.address, static_cast<uint8_t>(e.value));
            break;
        case 1:
            e = portEvent(t, EventKind::PortWrite, 0xBCA00002u, static_cast<uint8_t>(3 * i));
            trace.record(e);
            break;
        case 2:
            e = portEvent(t, EventKind::PortRead, 0xBCA00004u, 7, 3);  // slot word set
            trace.record(e);
            break;
        case 3:
            e.timeUs = t;
            e.kind = EventKind::AfterRequest;
            e.value = 4;
            trace.recordValue(t, e.kind, e.value);
            break;
        case 4: {
            e.timeUs = t;
            e.kind = EventKind::Debug;
            const std::u16string line = u"IoReadByte bca0000" + std::u16string(1, u'0' + i % 10) + u"\r\n";
            e.text = "IoReadByte bca0000" + std::string(1, static_cast<char>('0' + i % 10)) + "\r\n";
            trace.recordDebug(t, line.c_str());
            break;
        }
        case 5:
            e.timeUs = t;
            e.kind = EventKind::BoardRecord;
            e.command = 0x10;
            e.accepted = i % 2 == 0;
            e.value = static_cast<uint32_t>(i);
            for (int w = 0; w < 5; ++w) e.words[w] = static_cast<uint64_t>(i * 5 + w);
            trace.record(e);
            break;
        default:
            e.timeUs = t;
            e.kind = EventKind::Registry;
            e.text = "query Version" + std::to_string(i);
            e.value = 2;
            e.accepted = false;
            trace.record(e);
            break;
        }
        recorded.push_back(e);
    }
    return recorded;
}

TEST(TraceForms, every_event_reads_back_as_recorded_before_and_after_the_ring_wraps) {
    struct Case {
        size_t capacity;
        int events;
    };
    for (const Case c : {Case{1000, 300}, Case{50, 300}, Case{7, 100}, Case{1, 20}}) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        Trace trace;
        trace.setCapacity(c.capacity);
        std::vector<Event> seen;
        trace.setSink([&seen](const Event &e) { seen.push_back(e); });
        const std::vector<Event> recorded = mixedEvents(trace, c.events);
        ASSERT_EQ(seen.size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); ++i) expectSame(seen[i], recorded[i], i);
        const size_t kept = std::min(c.capacity, recorded.size());
        ASSERT_EQ(trace.size(), kept);
        EXPECT_EQ(trace.dropped(), recorded.size() - kept);
        const std::vector<Event> events = trace.events();
        for (size_t i = 0; i < kept; ++i) expectSame(events[i], recorded[recorded.size() - kept + i], i);
    }
}

TEST(TraceForms, a_smaller_capacity_keeps_the_newest_events_of_every_form) {
    Trace trace;
    trace.setCapacity(100);
    const std::vector<Event> recorded = mixedEvents(trace, 250);
    trace.setCapacity(9);
    ASSERT_EQ(trace.size(), 9u);
    for (size_t i = 0; i < 9; ++i) expectSame(trace.at(i), recorded[recorded.size() - 9 + i], i);
    // Recording goes on in the new ring.
    trace.recordValue(9999, EventKind::Sleep, 5);
    EXPECT_EQ(trace.at(8).kind, EventKind::Sleep);
    expectSame(trace.at(0), recorded[recorded.size() - 8], 0);
}

// Lines that follow the same two lines as before are first taken for the
// line that came then: one that is only its start, goes on past it, differs
// in its last character or is empty still reads back as itself.
TEST(TraceForms, debug_lines_read_back_as_sent_whatever_came_before_them) {
    std::vector<std::string> lines;
    for (int round = 0; round < 4; ++round)
        for (const char *line : {"poll", "poll", "low", "high"}) lines.emplace_back(line);
    for (const char *odd : {"lo", "lowe", "lox", "", "low", "high"}) {
        lines.emplace_back("poll");
        lines.emplace_back("poll");
        lines.emplace_back(odd);
    }
    Trace trace;
    trace.setCapacity(1000);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string wide(lines[i].begin(), lines[i].end());
        trace.recordDebug(i, wide.c_str());
    }
    ASSERT_EQ(trace.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(trace.at(i).text, lines[i]) << "line " << i;
}

// More distinct debug lines than are kept once each: all still read back.
TEST(TraceForms, debug_lines_beyond_the_interned_ones_read_back_whole) {
    Trace trace;
    trace.setCapacity(10000);
    for (uint32_t i = 0; i < 6000; ++i) {
        const std::string text = "line " + std::to_string(i);
        const std::u16string wide(text.begin(), text.end());
        trace.recordDebug(i, wide.c_str());
    }
    for (uint32_t i : {0u, 4095u, 4096u, 5999u}) {
        const Event e = trace.at(i);
        EXPECT_EQ(e.text, "line " + std::to_string(i));
        EXPECT_EQ(e.timeUs, i);
    }
}

}  // namespace
