// The card's direct commands (origin searches, pulse and continuous moves,
// slowing and stopping, variables and per-axis options) and the limit, stop
// and wait queries. Each command is one frame; the card carries out the motion.
#include "kivo_board.h"
#include "kivo_motion.h"
#include "frames.h"
#include "motion_state.h"
#include "packing.h"
#include "platform_calls.h"  // platformSleep
#include "registers.h"

namespace kivo::motion {
namespace {

// Two reads of the moving bits this far apart must both show the axis stopped.
constexpr uint32_t kStopIntervalMs = 10;

// Every command starts here: cancel the pending interpolated move, then find
// the card (nullptr: refused, nothing is sent).
const MotionCard *commandCard(uint8_t card) {
    cancelPendingMove();
    return registeredCard(card);
}

// A command whose only parameter is p1.
void sendP1(uint8_t card, uint8_t command, uint8_t p1) {
    if (commandCard(card) == nullptr) return;
    send_command_frame(card, command, p1, 0, 0, 0, 0, 0, 0, 0);
}

// A move of one axis by a pulse count: the direction bit is set for counts <= 0,
// the magnitude follows in p2..p5, big-endian.
void sendPulseMove(uint8_t card, uint8_t command, uint8_t axis, int32_t pulses) {
    if (commandCard(card) == nullptr) return;
    const uint32_t count = magnitude(pulses);
    send_command_frame(card, command,
                       static_cast<uint8_t>(axisByte(axis, 0) | directionBit(pulses <= 0)),
                       bigEndianByte(count, 4, 0), bigEndianByte(count, 4, 1),
                       bigEndianByte(count, 4, 2), bigEndianByte(count, 4, 3), 0, 0, 0);
}

uint8_t readStatus1(const MotionCard &entry) {
    return static_cast<uint8_t>(IoReadByte(entry.portBase + Reg::Status1));
}
uint8_t readStatus2(const MotionCard &entry) {
    return static_cast<uint8_t>(IoReadByte(entry.portBase + Reg::Status2));
}

bool cardBusy(const MotionCard &entry) { return (readStatus1(entry) & Status1::Busy) != 0; }

// An axis counts as stopped only when its moving bit is 0 at both ends of a
// 10 ms interval.
bool stillOverInterval(const MotionCard &entry, uint8_t movingBit) {
    const uint8_t first = readStatus2(entry);
    kivo::platformSleep(kStopIntervalMs);
    const uint8_t second = readStatus2(entry);
    return ((first | second) & movingBit) == 0;
}

int isStopped(uint8_t card, uint8_t movingBit) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr || cardBusy(*entry)) return 0;
    return stillOverInterval(*entry, movingBit) ? 1 : 0;
}

// No time limit: a card whose busy or moving bit never clears keeps the caller here.
void waitStopped(uint8_t card, uint8_t movingBit) {
    const MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;
    while (cardBusy(*entry)) {
    }
    while (!stillOverInterval(*entry, movingBit)) {
    }
}

bool variablesInRange(uint8_t cardSetting, uint8_t accelStep, uint32_t lowSpeed,
                      uint32_t highSpeed) {
    return cardSetting >= 1 && cardSetting <= kMaxCardSetting && accelStep >= 1 &&
           accelStep <= kMaxAccelStep && lowSpeed >= 1 && lowSpeed <= kMaxLowSpeed &&
           highSpeed > lowSpeed && highSpeed <= kMaxSpeed;
}

}  // namespace
}  // namespace kivo::motion

using namespace kivo::motion;

extern "C" {

KIVO_API void i6546_LSP_ORG(uint8_t card, uint8_t direction, uint8_t axis) {
    sendP1(card, Command::LowSpeedOrigin, axisByte(axis, direction));
}

KIVO_API void i6546_HSP_ORG(uint8_t card, uint8_t direction, uint8_t axis) {
    sendP1(card, Command::HighSpeedOrigin, axisByte(axis, direction));
}

KIVO_API void i6546_HSD_ORG(uint8_t card, uint8_t direction, uint8_t axis) {
    sendP1(card, Command::HsdOrigin, axisByte(axis, direction));
}

KIVO_API void i6546_LSP_PULSE_MOVE(uint8_t card, uint8_t axis, int32_t pulses) {
    sendPulseMove(card, Command::LowSpeedPulseMove, axis, pulses);
}

KIVO_API void i6546_HSP_PULSE_MOVE(uint8_t card, uint8_t axis, int32_t pulses) {
    sendPulseMove(card, Command::HighSpeedPulseMove, axis, pulses);
}

KIVO_API void i6546_LSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis) {
    sendP1(card, Command::LowSpeedMove, axisByte(axis, direction));
}

KIVO_API void i6546_HSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis) {
    sendP1(card, Command::HighSpeedMove, axisByte(axis, direction));
}

KIVO_API void i6546_CSP_MOVE(uint8_t card, uint8_t direction, uint8_t axis, uint32_t speed) {
    if (commandCard(card) == nullptr || speed > kMaxSpeed) return;
    send_command_frame(card, Command::ConstantSpeedMove, axisByte(axis, direction),
                       bigEndianByte(speed, 2, 0), bigEndianByte(speed, 2, 1), 0, 0, 0, 0, 0);
}

KIVO_API void i6546_SLOW_DOWN(uint8_t card, uint8_t axis) {
    sendP1(card, Command::SlowDown, axis & AxisByte::Axis);
}

KIVO_API void i6546_SLOW_STOP(uint8_t card, uint8_t axis) {
    sendP1(card, Command::SlowStop, axis & AxisByte::Axis);
}

KIVO_API void i6546_SET_VAR(uint8_t card, uint32_t cardSetting, uint32_t accelStep,
                            uint32_t lowSpeed, uint32_t highSpeed) {
    cancelPendingMove();
    const uint8_t setting = static_cast<uint8_t>(cardSetting);
    const uint8_t accel = static_cast<uint8_t>(accelStep);
    if (!variablesInRange(setting, accel, lowSpeed, highSpeed)) return;
    MotionCard *entry = registeredCard(card);
    if (entry == nullptr) return;
    entry->cardSetting = setting;
    entry->accelStep = accel;
    entry->lowSpeed = lowSpeed;
    entry->highSpeed = highSpeed;
    send_command_frame(card, Command::SetVariables, setting, accel, bigEndianByte(lowSpeed, 2, 0),
                       bigEndianByte(lowSpeed, 2, 1), bigEndianByte(highSpeed, 2, 0),
                       bigEndianByte(highSpeed, 2, 1), 0, 0);
}

KIVO_API void i6546_SET_DEFDIR(uint8_t card, uint8_t xFlag, uint8_t yFlag) {
    sendP1(card, Command::SetDefaultDirection, axisFlags(xFlag, yFlag));
}

KIVO_API void i6546_SET_MODE(uint8_t card, uint8_t xFlag, uint8_t yFlag) {
    sendP1(card, Command::SetMode, axisFlags(xFlag, yFlag));
}

KIVO_API void i6546_SET_SERVO_ON(uint8_t card, uint8_t xFlag, uint8_t yFlag) {
    sendP1(card, Command::SetServoOn, axisFlags(xFlag, yFlag));
}

KIVO_API void i6546_SET_NC(uint8_t card, int value) {
    sendP1(card, Command::SetNc, static_cast<uint8_t>(value));
}

KIVO_API void i6546_STOP_X(uint8_t card) { sendP1(card, Command::StopAxis, StopAxis::X); }

KIVO_API void i6546_STOP_Y(uint8_t card) { sendP1(card, Command::StopAxis, StopAxis::Y); }

KIVO_API int i6546_LIMIT_X(uint8_t card) {
    const MotionCard *entry = registeredCard(card);
    return entry == nullptr ? 0 : readStatus1(*entry);
}

KIVO_API int i6546_LIMIT_Y(uint8_t card) {
    const MotionCard *entry = registeredCard(card);
    return entry == nullptr ? 0 : readStatus2(*entry);
}

KIVO_API int i6546_IS_X_STOP(uint8_t card) { return isStopped(card, Status2::XMoving); }

KIVO_API int i6546_IS_Y_STOP(uint8_t card) { return isStopped(card, Status2::YMoving); }

KIVO_API void i6546_WAIT_X(uint8_t card) { waitStopped(card, Status2::XMoving); }

KIVO_API void i6546_WAIT_Y(uint8_t card) { waitStopped(card, Status2::YMoving); }

}  // extern "C"
