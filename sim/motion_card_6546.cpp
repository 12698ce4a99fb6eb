// Simulated motion control card 6546: see motion_card_6546.h for what it
// models and what it does not.
#include "motion_card_6546.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kivo::sim {
namespace {

constexpr uint8_t kIdentification = 14;

// Ports.
constexpr uint32_t kIdPort = 0;
constexpr uint32_t kDataPort = 2;   // write: command bytes; read: status byte 1
constexpr uint32_t kClearPort = 4;  // write: queue clear; read: status byte 2

// Status bits.
constexpr uint8_t kReadyBit = 0x40;
constexpr uint8_t kBusyBit = 0x20;
constexpr uint8_t kXMovingBit = 0x40;
constexpr uint8_t kYMovingBit = 0x80;

// Frame layout: two blocks of 14 bytes.
constexpr size_t kBlock = 14;
constexpr size_t kFrame = 2 * kBlock;
constexpr uint8_t kHeader[3] = {0x00, 0x55, 0xAA};
constexpr size_t kCommandAt = 3, kParamsAt = 4, kCheckAt = 12, kSequenceAt = 13;

// Commands.
enum Code : uint8_t {
    Null = 0x00,
    LowSpeedOrigin = 0x01,
    HighSpeedOrigin = 0x02,
    HsdOrigin = 0x03,
    LowSpeedPulse = 0x04,
    HighSpeedPulse = 0x05,
    LowSpeedMove = 0x06,
    HighSpeedMove = 0x07,
    ConstantSpeedMove = 0x08,
    SlowDown = 0x09,
    SlowStop = 0x0A,
    Burst = 0x10,
    SideLine = 0x11,  // the card interpolates the line itself
    SetVariables = 0x20,
    SetDefaultDirection = 0x21,
    SetMode = 0x22,
    SetServoOn = 0x23,
    SetNc = 0x25,
    Reset = 0x30,
    StopAxes = 0x31,
    StopAll = 0x32,
};

// Parameter fields.
constexpr uint8_t kAxisX = 0x01, kAxisY = 0x02;  // p1 bits 0-1
constexpr uint8_t kNegative = 0x10;              // p1 bit 4
constexpr uint32_t kMaxSpeed = 2047;
constexpr uint16_t kBurstMagnitude = 0x07FF, kBurstSign = 0x8000;
constexpr uint32_t kLineMagnitude = 0x7FFFF, kLineSign = 0x80000000u;

uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Sign and magnitude: false when a bit between magnitude and sign is set.
bool signMagnitude(uint32_t raw, uint32_t magnitudeMask, uint32_t signBit, int64_t &value) {
    if ((raw & ~(magnitudeMask | signBit)) != 0) return false;
    const int64_t m = raw & magnitudeMask;
    value = (raw & signBit) != 0 ? -m : m;
    return true;
}

bool variablesValid(uint8_t setting, uint8_t accel, uint32_t low, uint32_t high) {
    return setting >= 1 && setting <= 254 && accel >= 1 && accel <= 200 && low >= 1 &&
           low <= 200 && high > low && high <= kMaxSpeed;
}

uint64_t magnitudeOf(int64_t v) { return static_cast<uint64_t>(v < 0 ? -v : v); }

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kLongestStep = uint64_t{1} << 32;

}  // namespace

MotionCard6546::MotionCard6546(MotionCardOptions options)
    : options_(options),
      queueCapacity_(std::clamp<size_t>(options.queueCapacity, 1, kMaxQueueCapacity)) {}

bool MotionCard6546::setQueueCapacity(size_t commands) {
    if (commands < 1 || commands > kMaxQueueCapacity) return false;
    queueCapacity_ = commands;
    return true;
}

void MotionCard6546::clearPath() {
    path_.clear();
    pathDropped_ = 0;
}

void MotionCard6546::setInputs(Axis axis, uint8_t inputs) {
    // Takes effect at the end of the current tick.
    axes_[axis].inputs = inputs & MotionInput::All;
    inputsChanged_ = true;
}

void MotionCard6546::restart() {
    // Power-on state; the machine stays where it is, the records stay.
    frameBytes_ = 0;
    quietBytes_ = 0;
    lastSequence_ = -1;
    zeroClears_ = 0;
    queue_.clear();
    vars_ = Variables{};
    nc_ = 0;
    for (AxisState &axis : axes_) {
        const int64_t position = axis.position;
        const uint8_t inputs = axis.inputs;
        axis = AxisState{};
        axis.position = position;
        axis.inputs = inputs;
    }
    line_ = CardLine{};
    burstTaken_ = false;
    plan_ = Plan::Idle;
    recordIfChanged();
}

// ---- Ports ----

bool MotionCard6546::ready() const {
    if (queue_.size() >= queueCapacity_) return false;
    if (now_ < stallUntilUs_) return false;
    return !paced_ || now_ >= lastByteUs_ + byteIntervalUs_;
}

uint8_t MotionCard6546::status1() const {
    uint8_t s = axes_[X].inputs;
    if (ready()) s |= kReadyBit;
    if (!queue_.empty()) s |= kBusyBit;
    return s;
}

uint8_t MotionCard6546::status2() const {
    uint8_t s = axes_[Y].inputs;
    if (axes_[X].movingBit) s |= kXMovingBit;
    if (axes_[Y].movingBit) s |= kYMovingBit;
    return s;
}

uint8_t MotionCard6546::read(uint32_t offset) {
    switch (offset) {
    case kIdPort: return kIdentification;
    case kDataPort: return status1();
    case kClearPort: return status2();
    default: return 0;
    }
}

void MotionCard6546::write(uint32_t offset, uint8_t value) {
    if (offset == kDataPort) {
        zeroClears_ = 0;
        if (!ready()) ++stats_.unpacedBytes;
        paced_ = true;
        lastByteUs_ = now_;
        receive(value);
    } else if (offset == kClearPort) {
        if (value != 0) {
            zeroClears_ = 0;
        } else if (++zeroClears_ == 2) {
            zeroClears_ = 0;
            queue_.clear();
            frameBytes_ = 0;  // a partly received frame goes too
            quietBytes_ = 0;
        }
    }
}

// ---- Receiver ----

// The bytes held so far can still become a frame: headers where blocks begin.
bool MotionCard6546::prefixValid() const {
    for (size_t i = 0; i < 3; ++i) {
        if (i < frameBytes_ && frame_[i] != kHeader[i]) return false;
        if (kBlock + i < frameBytes_ && frame_[kBlock + i] != kHeader[i]) return false;
    }
    return true;
}

// Gives up the candidate frame at the first byte and hunts again from the next.
// A fault is reported once per frame: bytes of a reported candidate that start
// another candidate do not report again.
void MotionCard6546::dropFirstByte(FrameFault fault) {
    const bool headerAtStart = frameBytes_ >= 3 && std::memcmp(frame_, kHeader, 3) == 0;
    if (quietBytes_ > 0) {
        --quietBytes_;
    } else if (headerAtStart) {
        const bool whole = frameBytes_ >= kBlock;
        recordFault(fault, whole ? frame_[kCommandAt] : 0, whole ? frame_[kSequenceAt] : 0);
        quietBytes_ = frameBytes_ - 1;
    }
    std::memmove(frame_, frame_ + 1, frameBytes_ - 1);
    --frameBytes_;
}

void MotionCard6546::receive(uint8_t byte) {
    frame_[frameBytes_++] = byte;
    for (;;) {
        if (!prefixValid()) {
            dropFirstByte(FrameFault::BrokenBlock);
            continue;
        }
        if (frameBytes_ < kFrame) return;
        FrameFault fault;
        if (takeFrame(fault)) {
            frameBytes_ = 0;
            quietBytes_ = 0;
            return;
        }
        dropFirstByte(fault);  // a good frame may begin inside the bad one
    }
}

void MotionCard6546::recordFault(FrameFault fault, uint8_t command, uint8_t sequence) {
    switch (fault) {
    case FrameFault::Repeated: ++stats_.repeated; break;
    case FrameFault::QueueFull: ++stats_.overflowed; break;
    default: ++stats_.bad; break;
    }
    if (records_.size() < options_.recordCapacity) records_.push_back({now_, fault, command, sequence});
}

// A complete candidate of 28 bytes: true when it is a well-formed frame (queued,
// or dropped as a repeat or for want of room), else false with the fault.
bool MotionCard6546::takeFrame(FrameFault &fault) {
    const uint8_t *a = frame_;
    const uint8_t *b = frame_ + kBlock;
    uint8_t check = a[kCommandAt];
    for (size_t i = 0; i < 8; ++i) check ^= a[kParamsAt + i];
    const uint8_t command = a[kCommandAt];
    const uint8_t sequence = a[kSequenceAt];
    if (a[kCheckAt] != check) {
        fault = FrameFault::CheckByte;
        return false;
    }
    if (b[kCheckAt] != static_cast<uint8_t>(check ^ 0xFF)) {
        fault = FrameFault::Complement;
        return false;
    }
    if (std::memcmp(a + kCommandAt, b + kCommandAt, 9) != 0) {
        fault = FrameFault::CopiesDiffer;
        return false;
    }
    if (b[kSequenceAt] != sequence) {
        fault = FrameFault::SequenceMismatch;
        return false;
    }
    if (sequence == lastSequence_) {
        recordFault(FrameFault::Repeated, command, sequence);
    } else if (queue_.size() >= queueCapacity_) {
        recordFault(FrameFault::QueueFull, command, sequence);
    } else {
        lastSequence_ = sequence;
        Command c{command, {}};
        std::memcpy(c.p, a + kParamsAt, 8);
        queue_.push_back(c);
        ++stats_.good;
    }
    return true;
}

// ---- Time ----

void MotionCard6546::advanceTo(uint64_t nowUs) {
    now_ = std::max(now_, nowUs);
    while (tickEnd_ <= now_) {
        if (plan_ == Plan::Idle && queue_.empty()) {
            // Nothing moves and nothing waits: jump to the tick that ends after now.
            tickEnd_ = (now_ / kTickUs + 1) * kTickUs;
            break;
        }
        const uint64_t reachable = (now_ - tickEnd_) / kTickUs + 1;
        // At most 2^32 ticks (about seven weeks) a step keeps the products small.
        const uint64_t n = std::min({steadyTicks(), reachable, kLongestStep});
        runTicks(n);
        tickEnd_ += (n - 1) * kTickUs;
        endOfTick();
        tickEnd_ += kTickUs;
    }
}

// Ticks from the current one on that carry the same plan and whose ends need no
// decision, so that they can be run at once.
uint64_t MotionCard6546::steadyTicks() const {
    if (inputsChanged_) return 1;
    if (!queue_.empty() && canStart(queue_.front())) return 1;
    switch (plan_) {
    case Plan::Idle: return 1;
    case Plan::Burst: return 1;
    case Plan::Line: {
        const uint64_t left = line_.major - line_.done;
        return std::max<uint64_t>(1, (left + line_.speed - 1) / line_.speed);
    }
    case Plan::Axes: break;
    }
    uint64_t n = kForever;
    for (const AxisState &axis : axes_) {
        if (axis.mode == Mode::Idle) continue;
        if (axis.ramping) return 1;
        if (axis.mode == Mode::Pulse)
            n = std::min<uint64_t>(n, axis.remaining >= axis.speed ? axis.remaining / axis.speed : 1);
    }
    return n;
}

void MotionCard6546::runTicks(uint64_t n) {
    switch (plan_) {
    case Plan::Idle: break;
    case Plan::Axes:
        for (AxisState &axis : axes_) {
            if (axis.mode == Mode::Idle) continue;
            axis.position += static_cast<int64_t>(n) * axis.step;
            if (axis.mode == Mode::Pulse) axis.remaining -= n * magnitudeOf(axis.step);
        }
        break;
    case Plan::Burst:
        axes_[X].position += burstX_;
        axes_[Y].position += burstY_;
        break;
    case Plan::Line:
        line_.done = std::min(line_.major, line_.done + n * line_.speed);
        linePosition(line_.done, axes_[X].position, axes_[Y].position);
        break;
    }
}

void MotionCard6546::endOfTick() {
    for (AxisState &axis : axes_)
        if (axis.mode == Mode::Pulse && axis.remaining == 0) stopAxis(axis);
    if (line_.active && line_.done == line_.major) line_.active = false;
    burstTaken_ = false;
    inputsChanged_ = false;
    takeCommands();
    plan();
    recordIfChanged();
}

// ---- Commands ----

bool MotionCard6546::isMotionCommand(uint8_t code) const {
    return (code >= LowSpeedOrigin && code <= ConstantSpeedMove) || code == Burst || code == SideLine;
}

bool MotionCard6546::canStart(const Command &c) const {
    if (!isMotionCommand(c.code)) return true;
    if (line_.active) return false;
    if (c.code == Burst || c.code == SideLine)
        return axes_[X].mode == Mode::Idle && axes_[Y].mode == Mode::Idle;
    if ((c.p[0] & kAxisX) != 0 && axes_[X].mode != Mode::Idle) return false;
    if ((c.p[0] & kAxisY) != 0 && axes_[Y].mode != Mode::Idle) return false;
    return true;
}

void MotionCard6546::takeCommands() {
    while (!queue_.empty()) {
        const Command c = queue_.front();
        if (!isMotionCommand(c.code)) {
            queue_.pop_front();
            execute(c);
            continue;
        }
        if (!canStart(c)) return;  // waits for its axes
        queue_.pop_front();
        if (startMotion(c)) return;  // one motion command per tick
    }
}

int MotionCard6546::physicalSign(const AxisState &axis, bool negative) const {
    return negative != axis.options.reversed ? -1 : 1;
}

bool MotionCard6546::startMotion(const Command &c) {
    const bool negative = (c.p[0] & kNegative) != 0;
    if (c.code == Burst) {
        int64_t dx = 0, dy = 0;
        if (!signMagnitude(be16(c.p), kBurstMagnitude, kBurstSign, dx) ||
            !signMagnitude(be16(c.p + 2), kBurstMagnitude, kBurstSign, dy))
            return reject();
        burstX_ = axes_[X].options.reversed ? -dx : dx;
        burstY_ = axes_[Y].options.reversed ? -dy : dy;
        burstTaken_ = true;
        ++bursts_;
        return true;
    }
    if (c.code == SideLine) {
        int64_t dx = 0, dy = 0;
        if (!signMagnitude(be32(c.p), kLineMagnitude, kLineSign, dx) ||
            !signMagnitude(be32(c.p + 4), kLineMagnitude, kLineSign, dy))
            return reject();
        if (dx == 0 && dy == 0) return false;
        line_ = CardLine{};
        line_.active = true;
        line_.dx = axes_[X].options.reversed ? -dx : dx;
        line_.dy = axes_[Y].options.reversed ? -dy : dy;
        line_.major = std::max(magnitudeOf(dx), magnitudeOf(dy));
        line_.speed = vars_.highSpeed;
        line_.startX = axes_[X].position;
        line_.startY = axes_[Y].position;
        ++lines_;
        return true;
    }
    Mode mode = Mode::Continuous;
    uint32_t speed = vars_.lowSpeed;
    uint64_t count = 0;
    bool slowOnOrigin = false;
    switch (c.code) {
    case LowSpeedOrigin: mode = Mode::Origin; break;
    case HighSpeedOrigin: mode = Mode::Origin; speed = vars_.highSpeed; break;
    case HsdOrigin:
        mode = Mode::Origin;
        speed = vars_.highSpeed;
        slowOnOrigin = true;
        break;
    case LowSpeedPulse: mode = Mode::Pulse; count = be32(c.p + 1); break;
    case HighSpeedPulse:
        mode = Mode::Pulse;
        speed = vars_.highSpeed;
        count = be32(c.p + 1);
        break;
    case LowSpeedMove: break;
    case HighSpeedMove: speed = vars_.highSpeed; break;
    case ConstantSpeedMove:
        speed = be16(c.p + 1);
        if (speed == 0 || speed > kMaxSpeed) return reject();
        break;
    default: return false;
    }
    if (mode == Mode::Pulse && count == 0) return false;  // nothing to move
    for (int i = 0; i < 2; ++i) {
        if ((c.p[0] & (i == X ? kAxisX : kAxisY)) == 0) continue;
        AxisState &axis = axes_[i];
        axis.mode = mode;
        axis.sign = physicalSign(axis, negative);
        axis.speed = speed;
        axis.target = speed;
        axis.ramping = false;
        axis.slowOnOrigin = slowOnOrigin;
        axis.remaining = count;
    }
    return true;
}

void MotionCard6546::stopAxis(AxisState &axis) {
    axis.mode = Mode::Idle;
    axis.ramping = false;
    axis.remaining = 0;
    axis.step = 0;
}

void MotionCard6546::stopAll() {
    stopAxis(axes_[X]);
    stopAxis(axes_[Y]);
    line_.active = false;
}

void MotionCard6546::execute(const Command &c) {
    const uint8_t selected = c.p[0];
    switch (c.code) {
    case Null: break;
    case SlowDown:
    case SlowStop:
        for (int i = 0; i < 2; ++i) {
            AxisState &axis = axes_[i];
            if ((selected & (i == X ? kAxisX : kAxisY)) == 0 || axis.mode == Mode::Idle) continue;
            axis.target = c.code == SlowStop ? 0 : std::min(axis.speed, vars_.lowSpeed);
            axis.ramping = axis.speed > axis.target;
        }
        break;
    case SetVariables: {
        const uint32_t low = be16(c.p + 2), high = be16(c.p + 4);
        if (!variablesValid(c.p[0], c.p[1], low, high)) {
            reject();
            return;
        }
        vars_ = Variables{c.p[0], c.p[1], low, high};
        break;
    }
    case SetDefaultDirection:
        axes_[X].options.reversed = (selected & kAxisX) != 0;
        axes_[Y].options.reversed = (selected & kAxisY) != 0;
        break;
    case SetMode:
        axes_[X].options.mode = (selected & kAxisX) != 0;
        axes_[Y].options.mode = (selected & kAxisY) != 0;
        break;
    case SetServoOn:
        axes_[X].options.servoOn = (selected & kAxisX) != 0;
        axes_[Y].options.servoOn = (selected & kAxisY) != 0;
        break;
    case SetNc: nc_ = selected; break;
    case Reset:
        stopAll();
        queue_.clear();
        vars_ = Variables{};
        nc_ = 0;
        axes_[X].options = AxisOptions{};
        axes_[Y].options = AxisOptions{};
        break;
    case StopAxes:
        if ((selected & (kAxisX | kAxisY)) != 0) line_.active = false;
        if ((selected & kAxisX) != 0) stopAxis(axes_[X]);
        if ((selected & kAxisY) != 0) stopAxis(axes_[Y]);
        break;
    case StopAll: stopAll(); break;
    default: reject(); break;
    }
}

// ---- The next tick ----

bool MotionCard6546::blockedBy(const AxisState &axis, int64_t step) const {
    if (step > 0) return (axis.inputs & MotionInput::LimitPlus) != 0;
    if (step < 0) return (axis.inputs & MotionInput::LimitMinus) != 0;
    return false;
}

void MotionCard6546::linePosition(uint64_t done, int64_t &x, int64_t &y) const {
    // The longer axis has moved `done`; the shorter one its share, truncated toward zero.
    const auto along = [&](int64_t total) {
        const int64_t part = static_cast<int64_t>(magnitudeOf(total) * done / line_.major);
        return total < 0 ? -part : part;
    };
    x = line_.startX + along(line_.dx);
    y = line_.startY + along(line_.dy);
}

void MotionCard6546::planAxis(AxisState &axis) {
    axis.step = 0;
    if (axis.mode == Mode::Idle) return;
    if (axis.mode == Mode::Origin && (axis.inputs & MotionInput::Origin) != 0) {
        if (!axis.slowOnOrigin) return stopAxis(axis);
        axis.mode = Mode::Continuous;  // ramps to a stop from here
        axis.target = 0;
        axis.ramping = true;
    }
    if (axis.ramping) {
        const uint32_t a = vars_.accelStep;
        axis.speed = axis.speed > axis.target + a ? axis.speed - a : axis.target;
        axis.ramping = axis.speed != axis.target;
    }
    if (axis.speed == 0) return stopAxis(axis);
    const uint64_t pulses = axis.mode == Mode::Pulse ? std::min<uint64_t>(axis.speed, axis.remaining)
                                                     : axis.speed;
    axis.step = axis.sign * static_cast<int64_t>(pulses);
    if (blockedBy(axis, axis.step)) stopAxis(axis);  // limit input in the direction of motion
}

void MotionCard6546::plan() {
    plan_ = Plan::Idle;
    AxisState &x = axes_[X];
    AxisState &y = axes_[Y];
    if (burstTaken_) {
        if (blockedBy(x, burstX_)) burstX_ = 0;
        if (blockedBy(y, burstY_)) burstY_ = 0;
        plan_ = Plan::Burst;
        x.movingBit = burstX_ != 0;
        y.movingBit = burstY_ != 0;
        return;
    }
    if (line_.active) {
        int64_t x0, y0, x1, y1;
        linePosition(line_.done, x0, y0);
        linePosition(std::min(line_.major, line_.done + line_.speed), x1, y1);
        if (blockedBy(x, x1 - x0) || blockedBy(y, y1 - y0)) {
            line_.active = false;
        } else {
            plan_ = Plan::Line;
            x.movingBit = line_.dx != 0;
            y.movingBit = line_.dy != 0;
            return;
        }
    }
    planAxis(x);
    planAxis(y);
    x.movingBit = x.mode != Mode::Idle;
    y.movingBit = y.mode != Mode::Idle;
    if (x.movingBit || y.movingBit) plan_ = Plan::Axes;
}

// ---- Path ----

void MotionCard6546::recordPoint() {
    if (path_.size() >= options_.pathCapacity) {
        ++pathDropped_;
        return;
    }
    path_.push_back({tickEnd_, axes_[X].position, axes_[Y].position});
}

// A point where the motion changes: the end of one straight piece and the start
// of the next. Every burst is a piece of its own.
void MotionCard6546::recordIfChanged() {
    Signature s;
    s.plan = plan_;
    switch (plan_) {
    case Plan::Idle: break;
    case Plan::Axes:
        s.stepX = axes_[X].step;
        s.stepY = axes_[Y].step;
        break;
    case Plan::Burst: s.id = bursts_; break;
    case Plan::Line: s.id = lines_; break;
    }
    if (s == signature_) return;
    signature_ = s;
    recordPoint();
}

}  // namespace kivo::sim
