// The card table, registration, the byte handshake, the command frame and the
// functions that clear the card's command queue and stop or reset it.
#include <thread>

#include "kivo_board.h"
#include "kivo_motion.h"
#include "frames.h"
#include "motion_state.h"
#include "platform_calls.h"  // platformSleep
#include "port_access.h"     // readPort, writePort: the byte loops
#include "registers.h"

namespace kivo::motion {

MotionState motionState{};

MotionCard *registeredCard(uint8_t card) {
    MotionCard *entry = cardEntry(motionState.cards, card);
    return entry != nullptr && entry->registered.load(std::memory_order_acquire) == 1 ? entry : nullptr;
}

namespace {

constexpr uint32_t kBusySleepMs = 5;  // before every further byte once a frame has waited
constexpr uint8_t kComplement = 0xFF;
// The flush writes one byte more than a block past the handshake, so that a
// frame cut off anywhere cannot take the next frame's header as its own bytes.
constexpr int kFlushBytes = kFrameBlockBytes + 1;

// Reads the status port until the ready bit shows; every read that does not
// show it marks the frame as having waited.
void waitReady(uint32_t status) {
    while ((kivo::readPort(status) & Status1::Ready) == 0) motionState.frameBusy = 1;
}

// The same wait for a frame that a stop may end: false once the stop came.
bool waitReadyUnlessStopped(uint32_t status, uint32_t epoch) {
    while ((kivo::readPort(status) & Status1::Ready) == 0) {
        motionState.frameBusy = 1;
        if (motionState.stopEpoch.load() != epoch) return false;
    }
    return true;
}

// Whether this thread holds the port guard: a stop that a platform layer
// calls from inside a guarded write goes on instead of waiting for itself.
thread_local bool holdingPortGuard = false;

// The port guard: taken by a stop for all of its writes, and by a frame for
// its sequence number and for each byte's write alone, so that a byte is
// written either wholly before a stop or not at all. The handshake's status
// reads and the sleep run outside it: a stop from another thread waits at most
// for one byte write of a frame, never for a status read (which a platform may
// take long over).
class PortGuard {
public:
    PortGuard() : nested_(holdingPortGuard) {
        if (nested_) return;
        while (motionState.portGuard.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
        holdingPortGuard = true;
    }
    ~PortGuard() {
        if (nested_) return;
        holdingPortGuard = false;
        motionState.portGuard.store(false, std::memory_order_release);
    }
    PortGuard(const PortGuard &) = delete;
    PortGuard &operator=(const PortGuard &) = delete;

private:
    const bool nested_;
};

using FrameBytes = uint8_t[kFrameBytes];

// The wire bytes of one command: a block of header, command, parameters, check
// byte and sequence number, then the same block with the check byte complemented.
void buildFrame(uint8_t command, const uint8_t (&parameters)[kFrameParameters],
                uint8_t sequence, FrameBytes &out) {
    uint8_t check = command;
    for (uint8_t p : parameters) check ^= p;
    int n = 0;
    for (int copy = 0; copy < 2; ++copy) {
        for (uint8_t h : kFrameHeader) out[n++] = h;
        out[n++] = command;
        for (uint8_t p : parameters) out[n++] = p;
        out[n++] = copy == 0 ? check : static_cast<uint8_t>(check ^ kComplement);
        out[n++] = sequence;
    }
}

void sendEmptyFrame(uint8_t card, uint8_t command) {
    send_command_frame(card, command, 0, 0, 0, 0, 0, 0, 0, 0);
}

// A frame sent by a stop, which holds the port guard already.
void sendStopFrame(uint8_t card, uint8_t command) {
    const uint8_t noParameters[kFrameParameters] = {};
    motionState.frameBusy = 0;
    FrameBytes bytes;
    buildFrame(command, noParameters, nextFrameSequence(), bytes);
    for (uint8_t b : bytes) send_command_byte(card, b);
}

// Sends a frame's bytes through the handshake, each written under the port
// guard. A stop (the epoch moved on) ends the frame before its next byte; a
// tick's frame (whileActive) also sends nothing once the move is inactive.
void sendFrame(uint8_t card, uint8_t command, const uint8_t (&parameters)[kFrameParameters],
               bool whileActive) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;
    const uint32_t epoch = motionState.stopEpoch.load();
    FrameBytes bytes;
    {
        PortGuard guard;
        motionState.frameBusy.store(0, std::memory_order_release);
        buildFrame(command, parameters, nextFrameSequence(), bytes);
    }
    const uint32_t status = entry->portBase + Reg::Status1;
    bool first = true;
    for (uint8_t b : bytes) {
        if (!waitReadyUnlessStopped(status, epoch) || !waitReadyUnlessStopped(status, epoch)) return;
        if (motionState.frameBusy.load(std::memory_order_relaxed) == 1) kivo::platformSleep(kBusySleepMs);
        PortGuard guard;  // a stop waits for this write, or this byte is not sent
        if (motionState.stopEpoch.load(std::memory_order_relaxed) != epoch) return;
        if (first && whileActive && intpState.intpActive.load() == 0) return;
        kivo::writePort(entry->portBase + Reg::CommandData, b);
        first = false;
    }
}

// Writing 0 twice to the queue clear port discards the command bytes the card holds.
void clearCardQueue(const MotionCard &entry) {
    IoWriteByte(entry.portBase + Reg::QueueClear, 0);
    IoWriteByte(entry.portBase + Reg::QueueClear, 0);
}

// The start of every stop: cancel any interpolated move (also for a refused
// card) and end a frame that another thread has under way: from here on its
// bytes are not sent. The card's entry, or nullptr when it is refused.
MotionCard *beginStop(uint8_t card) {
    intpState.intpKind = MoveKind::None;
    intpState.intpActive = 0;
    MotionCard *entry = registeredCard(card);
    if (entry != nullptr) ++motionState.stopEpoch;
    return entry;
}

// The flush of the stop functions, under the port guard: clear the queue and
// write the zero bytes straight to the data port.
void flushQueue(const MotionCard &entry) {
    clearCardQueue(entry);
    for (int i = 0; i < kFlushBytes; ++i) IoWriteByte(entry.portBase + Reg::CommandData, 0);
}

}  // namespace

void send_command_byte(uint8_t card, uint8_t value) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;  // no port of an unregistered card is touched
    const uint32_t base = entry->portBase;
    waitReady(base + Reg::Status1);
    waitReady(base + Reg::Status1);  // a further read must show it too
    if (motionState.frameBusy == 1) kivo::platformSleep(kBusySleepMs);
    IoWriteByte(base + Reg::CommandData, value);
}

uint8_t nextFrameSequence() {
    // Frames and stops take their numbers under the port guard: one at a time.
    uint8_t next = static_cast<uint8_t>(motionState.frameSeq.load(std::memory_order_relaxed) + 1);
    if (next > kLastSequence) next = 1;
    motionState.frameSeq.store(next, std::memory_order_relaxed);
    return next;
}

void send_command_frame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                        uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint8_t p8) {
    const uint8_t parameters[kFrameParameters] = {p1, p2, p3, p4, p5, p6, p7, p8};
    sendFrame(card, command, parameters, false);
}

void sendTickFrame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4) {
    const uint8_t parameters[kFrameParameters] = {p1, p2, p3, p4, 0, 0, 0, 0};
    sendFrame(card, command, parameters, true);
}

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API int i6546_REGISTRATION(uint8_t card, int slot) {
    MotionCard *found = kivo::cardEntry(motionState.cards, card);
    if (found == nullptr) return 0;
    MotionCard &entry = *found;
    entry.registered = 0;
    const uint32_t base = kivo::identifiedSlot(slot, kIdentification);
    if (base == 0) return 0;
    entry.portBase = base;
    entry.accelStep = 1;
    entry.cardSetting = 10;
    entry.lowSpeed = 10;
    entry.highSpeed = 100;
    intpState.maxSpeed = kDefaultMaxSpeed;
    intpState.intpActive = 0;
    intpState.intpKind = MoveKind::None;
    intpState.intpPhase = 1;
    entry.registered.store(1, std::memory_order_release);  // the entry is complete
    return 1;
}

extern "C" KIVO_API void i6546_reset_fifo(uint8_t card) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;
    clearCardQueue(*entry);
    sendEmptyFrame(card, Command::Null);
}

extern "C" KIVO_API void i6546_STOP_ALL(uint8_t card) {
    const MotionCard *entry = beginStop(card);
    if (entry == nullptr) return;
    PortGuard guard;  // waits only for a byte another thread is writing now
    flushQueue(*entry);
    sendStopFrame(card, Command::StopAll);
}

extern "C" KIVO_API void i6546_RESET_SYSTEM(uint8_t card) {
    const MotionCard *entry = beginStop(card);
    if (entry == nullptr) return;
    PortGuard guard;
    flushQueue(*entry);
    sendStopFrame(card, Command::StopAll);
    sendStopFrame(card, Command::Reset);
}

extern "C" KIVO_API void i6546_EMG_STOP(uint8_t card) {
    const MotionCard *entry = beginStop(card);
    if (entry == nullptr) return;
    PortGuard guard;
    flushQueue(*entry);
    // Straight to the data port: no handshake, no sleep, frameBusy untouched.
    const uint8_t noParameters[kFrameParameters] = {};
    FrameBytes bytes;
    buildFrame(Command::StopAll, noParameters, nextFrameSequence(), bytes);
    for (uint8_t b : bytes) IoWriteByte(entry->portBase + Reg::CommandData, b);
}
