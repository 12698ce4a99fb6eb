/*
 * Turns the simulator's recorded events into timed lines of text. Port accesses in the slot window
 * go to the module's decoder, which may gather several of them into one transfer before it writes
 * a line; other events are worded here. Both write to the same list, so board, scan, refused and
 * message box events first flush the decoder, which keeps an unfinished transfer ahead of them.
 * Events are fed in order, and the decoder is flushed once more at the end.
 */
#include "trace_decode.h"

#include <cstdio>

#include "board_call_text.h"
#include "catalogue.h"
#include "controller.h"
#include "kivo_protocol.h"

namespace kivo::tool {

namespace {

using kivo::sim::kBoardPort;
using kivo::sim::kSlotBase;
using kivo::sim::kSlotWindow;

// A text shorter than the prefix fails at its terminating zero, so the loop never reads past its
// end. An empty prefix matches.
bool startsWith(const char *text, const char *prefix) {
    while (*prefix != 0)
        if (*text++ != *prefix++) return false;
    return true;
}

}  // namespace

std::string formatTime(uint64_t timeUs) {
    char text[32];
    // The fraction is padded to six digits: 2000050 us gives "2.000050 s", where unpadded digits
    // would read "2.50 s".
    std::snprintf(text, sizeof text, "%llu.%06llu s", static_cast<unsigned long long>(timeUs / 1000000),
                  static_cast<unsigned long long>(timeUs % 1000000));
    return text;
}

std::vector<KivoSimEvent> drainTrace(KivoSim *sim) {
    std::vector<KivoSimEvent> events(kivosim_trace_size(sim));
    size_t kept = 0;
    // An event that cannot be fetched leaves kept unchanged, so the next one takes its place: five
    // events with one failure end as four, still in order.
    for (size_t i = 0; i < events.size(); ++i)
        if (kivosim_trace_event(sim, i, &events[kept])) ++kept;
    events.resize(kept);
    kivosim_trace_clear(sim);
    return events;
}

TraceDecoder::TraceDecoder(const std::string &module) : module_(kivo::sim::decoderFor(module)), model_(module) {
    // The given name stays as the model unless the catalogue has an entry with a non-empty one.
    const kivo::sim::ModuleEntry *entry = kivo::sim::findEntry(module);
    if (entry != nullptr && entry->model[0] != 0) model_ = entry->model;
}

void TraceDecoder::emit(uint64_t timeUs, std::string text) { lines_.push_back({timeUs, std::move(text)}); }

void TraceDecoder::feed(const KivoSimEvent &e) {
    const Emit out = [this](uint64_t t, std::string text) { emit(t, std::move(text)); };
    switch (e.kind) {
    case KIVOSIM_PORT_READ:
    case KIVOSIM_PORT_WRITE: {
        ++requests_;
        const bool write = e.kind == KIVOSIM_PORT_WRITE;
        // Tested before the plain slot case, which would otherwise hand this access to the
        // module's decoder.
        if (e.address >= kSlotBase && e.address - kSlotBase < kSlotWindow && e.undecoded != 0) {
            module_->flush(out);
            emit(e.time_us, kivo::sim::accessText(write, e.address - kSlotBase, static_cast<uint8_t>(e.value)) +
                                ": undecoded by the " + model_);
            return;
        }
        // No flush here, since this access may continue the open transfer.
        if (e.address >= kSlotBase && e.address - kSlotBase < kSlotWindow) {
            module_->port(e.time_us, write, e.address - kSlotBase, static_cast<uint8_t>(e.value), out);
            return;
        }
        module_->flush(out);
        if (e.address == kBoardPort)
            emit(e.time_us, std::string(write ? "board port <- " : "board port -> ") + hex8(e.value));
        else
            emit(e.time_us, std::string(write ? "write " : "read ") + hex32(e.address) +
                                (write ? " <- " : " -> ") + hex8(e.value) + " (no device)");
        return;
    }
    case KIVOSIM_SCAN:
        ++requests_;
        module_->flush(out);
        emit(e.time_us, "scan request (AutoScan)");
        return;
    case KIVOSIM_BOARD_RECORD:
    case KIVOSIM_BOARD_CELL:
        ++requests_;
        module_->flush(out);
        emit(e.time_us, kivo::sim::describeBoardCall({e.command, e.kind == KIVOSIM_BOARD_CELL, e.accepted != 0, e.words,
                                                      e.value, e.address}));
        return;
    case KIVOSIM_REFUSED:
        ++requests_;
        module_->flush(out);
        emit(e.time_us, "request refused: the platform could not decode it");
        return;
    case KIVOSIM_AFTER_REQUEST:
        return;  // follows every port request; it says nothing of its own
    case KIVOSIM_SLEEP:
        // A sleep the decoder absorbs gets no line; any other is listed without closing the open
        // transfer.
        if (module_->absorbSleep(e.value)) return;
        emit(e.time_us, "sleep " + std::to_string(e.value) + " ms");
        return;
    case KIVOSIM_TICK:
        emit(e.time_us, "tick count read: " + std::to_string(e.value) + " ms");
        return;
    case KIVOSIM_DEBUG:
        if (startsWith(e.text, "IoReadByte ")) return;  // the line of every port read, shown as the read
        emit(e.time_us, std::string("debug: ") + e.text);
        return;
    case KIVOSIM_MESSAGE_BOX:
        module_->flush(out);
        emit(e.time_us, std::string("message box \"") + e.text + "\"");
        return;
    case KIVOSIM_REGISTRY:
        emit(e.time_us, std::string("registry: ") + e.text + " -> " + std::to_string(e.value));
        return;
    // An unknown kind still leaves a line with its number.
    default:
        emit(e.time_us, "event of kind " + std::to_string(e.kind));
        return;
    }
}

void TraceDecoder::finish() {
    module_->flush([this](uint64_t t, std::string text) { emit(t, std::move(text)); });
}

}  // namespace kivo::tool
