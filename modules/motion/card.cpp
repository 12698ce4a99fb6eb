// The card table, registration, the byte handshake and the command frame.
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

// Reads the status port until the ready bit shows; every read that does not
// show it marks the frame as having waited.
void waitReady(uint32_t status) {
    while ((IoReadByte(status) & Status1::Ready) == 0) motionState.frameBusy = 1;
}

}  // namespace

void send_command_byte(uint8_t card, uint8_t value) {
    if (card >= kCardCount) return;
    const uint32_t base = motionState.cards[card].portBase;
    waitReady(base + Reg::Status1);
    waitReady(base + Reg::Status1);  // a further read must show it too
    if (motionState.frameBusy == 1) kivo::platformSleep(5);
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
    motionState.frameBusy = 0;
    const uint8_t parameters[kFrameParameters] = {p1, p2, p3, p4, p5, p6, p7, p8};
    uint8_t check = command;
    for (uint8_t p : parameters) check ^= p;
    const uint8_t sequence = nextFrameSequence();
    for (int copy = 0; copy < 2; ++copy) {
        for (uint8_t h : kFrameHeader) send_command_byte(card, h);
        send_command_byte(card, command);
        for (uint8_t p : parameters) send_command_byte(card, p);
        send_command_byte(card, copy == 0 ? check : static_cast<uint8_t>(check ^ 0xFF));
        send_command_byte(card, sequence);
    }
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
