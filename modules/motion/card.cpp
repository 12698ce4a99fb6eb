// The card table, registration, the byte handshake, the command frame and the
// functions that clear the card's command queue and stop or reset it.
#include "kivo_board.h"
#include "kivo_motion.h"
#include "motion_state.h"
#include "platform_calls.h"  // platformSleep
#include "registers.h"

namespace kivo::motion {

MotionState motionState{{}, 0, 0, MoveKind::None, {0}, 1, 100};

MotionCard *registeredCard(uint8_t card) {
    if (card >= kCardCount) return nullptr;
    MotionCard &entry = motionState.cards[card];
    return entry.registered == 1 ? &entry : nullptr;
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
    while ((IoReadByte(status) & Status1::Ready) == 0) motionState.frameBusy = 1;
}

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

// Writing 0 twice to the queue clear port discards the command bytes the card holds.
void clearCardQueue(const MotionCard &entry) {
    IoWriteByte(entry.portBase + Reg::QueueClear, 0);
    IoWriteByte(entry.portBase + Reg::QueueClear, 0);
}

// The common first part of the stop functions: cancel any interpolated move
// (also for a refused card), then clear the queue and write the zero bytes
// straight to the data port. The card's entry, or nullptr when it is refused.
MotionCard *flushQueue(uint8_t card) {
    motionState.intpKind = MoveKind::None;
    motionState.intpActive = 0;
    MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return nullptr;
    clearCardQueue(*entry);
    for (int i = 0; i < kFlushBytes; ++i) IoWriteByte(entry->portBase + Reg::CommandData, 0);
    return entry;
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
    uint8_t next = static_cast<uint8_t>(motionState.frameSeq + 1);
    if (next > kLastSequence) next = 1;
    motionState.frameSeq = next;
    return next;
}

void send_command_frame(uint8_t card, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                        uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint8_t p8) {
    if (registeredCard(card) == nullptr) return;
    motionState.frameBusy = 0;
    const uint8_t parameters[kFrameParameters] = {p1, p2, p3, p4, p5, p6, p7, p8};
    FrameBytes bytes;
    buildFrame(command, parameters, nextFrameSequence(), bytes);
    for (uint8_t b : bytes) send_command_byte(card, b);
}

}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" KIVO_API int i6546_REGISTRATION(uint8_t card, int slot) {
    if (card >= kCardCount) return 0;
    MotionCard &entry = motionState.cards[card];
    entry.registered = 0;
    const uint32_t base = GetSlotAddr(slot);
    // A slot without hardware has nothing to identify.
    if (base == 0 || IoReadByte(base + Reg::Identification) != kIdentification) return 0;
    entry.portBase = base;
    entry.accelStep = 1;
    entry.cardSetting = 10;
    entry.lowSpeed = 10;
    entry.highSpeed = 100;
    motionState.maxSpeed = 100;
    motionState.intpActive = 0;
    motionState.intpKind = MoveKind::None;
    motionState.intpPhase = 1;
    entry.registered = 1;
    return 1;
}

extern "C" KIVO_API void i6546_reset_fifo(uint8_t card) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;
    clearCardQueue(*entry);
    sendEmptyFrame(card, Command::Null);
}

extern "C" KIVO_API void i6546_STOP_ALL(uint8_t card) {
    if (flushQueue(card) == nullptr) return;
    sendEmptyFrame(card, Command::StopAll);
}

extern "C" KIVO_API void i6546_RESET_SYSTEM(uint8_t card) {
    if (flushQueue(card) == nullptr) return;
    sendEmptyFrame(card, Command::StopAll);
    sendEmptyFrame(card, Command::Reset);
}

extern "C" KIVO_API void i6546_EMG_STOP(uint8_t card) {
    const MotionCard *entry = flushQueue(card);
    if (entry == nullptr) return;
    // Straight to the data port: no handshake, no sleep, frameBusy untouched.
    const uint8_t noParameters[kFrameParameters] = {};
    FrameBytes bytes;
    buildFrame(Command::StopAll, noParameters, nextFrameSequence(), bytes);
    for (uint8_t b : bytes) IoWriteByte(entry->portBase + Reg::CommandData, b);
}
