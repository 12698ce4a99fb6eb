// Simulated motion control card 6546: see motion_card_6546.h for what it
// models and what it does not.
#include "motion_card_6546.h"

#include "motion_commands.h"
#include "register_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kivo::sim {
namespace {

constexpr uint8_t kIdentification = 14;

// Ports (the data port, +2, is motion::kDataPort).
constexpr uint32_t kIdPort = 0;
constexpr uint32_t kClearPort = 4;  // write: queue clear; read: status byte 2

// Status bytes: an axis's inputs (MotionInput) in the low bits of each; byte 1
// (the data port's read) the handshake, byte 2 (+4) the axes moving.
constexpr Field kStatInputs{0, 3};
constexpr Field kStat1Busy = bit(5), kStat1Ready = bit(6);
constexpr Field kStat2XMoving = bit(6), kStat2YMoving = bit(7);
static_assert(kStatInputs.mask() == MotionInput::All, "the inputs in the low bits of a status byte");

// Lines: ready, busy, the last data byte, X and Y moving, X and Y inputs.
constexpr unsigned kLineReady = 0, kLineBusy = 1, kLineData = 2, kLineXMoving = kLineData + 8,
                   kLineYMoving = kLineXMoving + 1, kLineXInputs = kLineYMoving + 1,
                   kLineYInputs = kLineXInputs + kStatInputs.width;

using namespace motion;
using namespace motion::Code;

constexpr size_t kBlock = kBlockBytes;
constexpr size_t kFrame = kFrameBytes;
constexpr uint32_t kMaxSpeed = 2047;

// An accepted set has low at least 1 and high above low, so a speed taken from it is never zero;
// steadyTicks() divides by such speeds. Equal speeds are refused: low 200 with high 200 fails,
// high 201 passes.
bool variablesValid(uint8_t setting, uint8_t accel, uint32_t low, uint32_t high) {
    return setting >= 1 && setting <= 254 && accel >= 1 && accel <= 200 && low >= 1 &&
           low <= 200 && high > low && high <= kMaxSpeed;
}

// The lowest int64_t must not be passed, since its negation overflows. The callers pass steps of
// one tick and line lengths decoded from 32-bit fields, which stay far from it.
uint64_t magnitudeOf(int64_t v) { return static_cast<uint64_t>(v < 0 ? -v : v); }

// Starting value for the minimum in steadyTicks(). It survives when the moving axes run at
// constant speed without a pulse count; advanceTo() then limits the batch by the time that has
// passed.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kLongestStep = uint64_t{1} << 32;

}  // namespace

// A capacity out of range is clamped here, so 0 becomes 1, whereas setQueueCapacity() refuses it
// and keeps the old value.
MotionCard6546::MotionCard6546(MotionCardOptions options)
    : options_(options),
      queueCapacity_(std::clamp<size_t>(options.queueCapacity, 1, kMaxQueueCapacity)) {}

// Commands already queued stay even if the new capacity is smaller. ready() and takeFrame()
// compare with >=, so a queue that is now too long just counts as full until it drains.
bool MotionCard6546::setQueueCapacity(size_t commands) {
    if (commands < 1 || commands > kMaxQueueCapacity) return false;
    queueCapacity_ = commands;
    return true;
}

// The last signature is kept, so the cleared path gets its next point when the motion changes, not
// at once.
void MotionCard6546::clearPath() {
    path_.clear();
    pathDropped_ = 0;
}

void MotionCard6546::setInputs(Axis axis, uint8_t inputs) {
    // Takes effect at the end of the current tick.
    axes_[axis].inputs = inputs & MotionInput::All;
    // Makes steadyTicks() return 1, so that a long batch cannot run past the tick end at which
    // plan() first sees the new inputs. The status bytes show them immediately.
    inputsChanged_ = true;
}

void MotionCard6546::restart() {
    // Power-on state; the machine stays where it is, the records stay.
    frameBytes_ = 0;
    quietBytes_ = 0;
    // Stands for no frame accepted yet, so that the first frame after the restart is not taken for
    // a repeat.
    lastSequence_ = -1;
    zeroClears_ = 0;
    queue_.clear();
    vars_ = Variables{};
    nc_ = 0;
    // Replacing the whole AxisState also returns the axis options (direction, mode, servo) to
    // their defaults; only the position and the inputs are carried over.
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
    // Must follow the change to Plan::Idle: a motion cut off by the restart then gets its end
    // point in the path, while a card that was already idle adds none.
    recordIfChanged();
}

// ---- Ports ----

bool MotionCard6546::ready() const {
    if (queue_.size() >= queueCapacity_) return false;
    if (now_ < stallUntilUs_) return false;
    // The byte interval counts from the last data byte. paced_ stays false until a first byte has
    // been written, so that byte has no interval to wait for.
    return !paced_ || now_ >= lastByteUs_ + byteIntervalUs_;
}

// Busy means that commands wait in the queue, not that something moves: an axis can be running
// with busy at 0. Motion shows in status2(), which also carries the Y inputs, while this byte
// carries those of X.
uint8_t MotionCard6546::status1() const {
    unsigned s = kStatInputs.with(0, axes_[X].inputs);
    s = kStat1Ready.with(s, ready() ? 1 : 0);
    s = kStat1Busy.with(s, queue_.empty() ? 0 : 1);
    return static_cast<uint8_t>(s);
}

uint8_t MotionCard6546::status2() const {
    unsigned s = kStatInputs.with(0, axes_[Y].inputs);
    s = kStat2XMoving.with(s, axes_[X].movingBit ? 1 : 0);
    s = kStat2YMoving.with(s, axes_[Y].movingBit ? 1 : 0);
    return static_cast<uint8_t>(s);
}

uint8_t MotionCard6546::read(uint32_t offset) {
    switch (offset) {
    case kIdPort: return kIdentification;
    case kDataPort: return status1();
    case kClearPort: return status2();
    default: return 0;
    }
}

// Time comes first, because the ready bit in the status byte depends on now_ and on the commands
// that past tick ends have taken from the queue.
uint8_t MotionCard6546::readAt(uint64_t nowUs, uint32_t offset) {
    catchUp(nowUs);
    return read(offset);
}

void MotionCard6546::writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) {
    catchUp(nowUs);
    write(offset, value);
}

void MotionCard6546::write(uint32_t offset, uint8_t value) {
    if (offset == kDataPort) {
        zeroClears_ = 0;
        // Tested before lastByteUs_ is updated, as the byte would otherwise be measured against
        // itself. A byte that comes too early is counted but still received.
        if (!ready()) ++stats_.unpacedBytes;
        paced_ = true;
        lastByteUs_ = now_;
        lastByte_ = value;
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

// On return fewer than kFrame bytes are held, so the next call has room to append: a full buffer
// is either taken as a frame or shortened.
void MotionCard6546::receive(uint8_t byte) {
    frame_[frameBytes_++] = byte;
    // The bytes held before formed a valid prefix: only the new one can break it.
    const size_t at = frameBytes_ - 1;
    // Position within the block the byte belongs to: with blocks of 14 bytes, byte 14 has position
    // 0 and must equal the first header byte, while byte 20 has position 6 and needs no check yet.
    const size_t inBlock = at < kBlock ? at : at - kBlock;
    if (frameBytes_ < kFrame && (inBlock >= kHeaderBytes || frame_[at] == kHeader[inBlock])) return;
    // Once a byte is dropped, the others have moved to new positions, so the whole prefix must be
    // checked again. Each failed round removes one byte, hence the loop ends at the latest with an
    // empty buffer.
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

// The counters go on when the record list is full; the list keeps the earliest faults and leaves
// out later ones.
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
    const uint8_t check = checkOf(a);
    const uint8_t command = a[kCommandAt];
    const uint8_t sequence = a[kSequenceAt];
    if (a[kCheckAt] != check) {
        fault = FrameFault::CheckByte;
        return false;
    }
    // The second block carries the first block's check value XORed with kComplement, not a check
    // of its own. Its contents are verified by the comparisons with the first block below.
    if (b[kCheckAt] != static_cast<uint8_t>(check ^ kComplement)) {
        fault = FrameFault::Complement;
        return false;
    }
    if (std::memcmp(a + kCommandAt, b + kCommandAt, 1 + kParamBytes) != 0) {
        fault = FrameFault::CopiesDiffer;
        return false;
    }
    if (b[kSequenceAt] != sequence) {
        fault = FrameFault::SequenceMismatch;
        return false;
    }
    // Tested before the room in the queue, so resending an accepted frame counts as a repeat even
    // when the queue is full. Only the last accepted number is remembered: after 5 and 6, a new 5
    // is accepted.
    if (sequence == lastSequence_) {
        recordFault(FrameFault::Repeated, command, sequence);
    } else if (queue_.size() >= queueCapacity_) {
        recordFault(FrameFault::QueueFull, command, sequence);
    } else {
        // Set only when the command is queued. A frame dropped for want of room can therefore be
        // sent again under the same number without being taken for a repeat.
        lastSequence_ = sequence;
        Command c{command, {}};
        std::memcpy(c.p, a + kParamsAt, kParamBytes);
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
        // Number of tick ends from tickEnd_ up to now_. With 1000 us ticks, tickEnd_ 5000 and now_
        // 7400 this is 2400 / 1000 + 1 = 3: the ends at 5000, 6000 and 7000.
        const uint64_t reachable = (now_ - tickEnd_) / kTickUs + 1;
        // At most 2^32 ticks (about seven weeks) a step keeps the products small.
        const uint64_t n = std::min({steadyTicks(), reachable, kLongestStep});
        runTicks(n);
        // Moves to the end of the batch's last tick before endOfTick(), because recordPoint()
        // stamps points with tickEnd_.
        tickEnd_ += (n - 1) * kTickUs;
        endOfTick();
        tickEnd_ += kTickUs;
    }
}

// Ticks from the current one on that carry the same plan and whose ends need no
// decision, so that they can be run at once.
uint64_t MotionCard6546::steadyTicks() const {
    if (inputsChanged_) return 1;
    // A command that can go must be taken at the next tick end. One that waits for its axes does
    // not shorten the batch: they come free only at a tick end where the cases below, or changed
    // inputs, stop the batch anyway.
    if (!queue_.empty() && canStart(queue_.front())) return 1;
    switch (plan_) {
    case Plan::Idle: return 1;
    case Plan::Burst: return 1;
    case Plan::Line: {
        const uint64_t left = line_.major - line_.done;
        // Rounded up, so that the last, shorter tick is included: 10 pulses left at speed 4 give
        // (10 + 3) / 4 = 3 ticks.
        return std::max<uint64_t>(1, (left + line_.speed - 1) / line_.speed);
    }
    case Plan::Axes: break;
    }
    uint64_t n = kForever;
    for (const AxisState &axis : axes_) {
        if (axis.mode == Mode::Idle) continue;
        if (axis.ramping) return 1;
        // Only ticks with a full step are batched, since the remainder needs a step of its own.
        // With 2500 pulses left at speed 1000 the batch is 2 ticks, then plan() sets a step of 500
        // for one more.
        if (axis.mode == Mode::Pulse)
            n = std::min<uint64_t>(n, axis.remaining >= axis.speed ? axis.remaining / axis.speed : 1);
    }
    return n;
}

// n must not exceed steadyTicks(). This keeps the unsigned remaining count from wrapping below
// zero, and it means that a burst, whose whole distance is one tick's step, always comes with n
// equal to 1.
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
        // The limit to major cuts the overshoot of the last tick. Positions are then computed anew
        // from the start of the line, so rounding on the shorter axis does not add up.
        line_.done = std::min(line_.major, line_.done + n * line_.speed);
        linePosition(line_.done, axes_[X].position, axes_[Y].position);
        break;
    }
}

// The order matters. Finished motions free their axes first, so a waiting command can start in the
// very next tick; burstTaken_ is cleared before takeCommands() may set it again; plan() then acts
// on the new commands and inputs, and the path compares the finished plan.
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
    const CommandInfo *command = findCommand(code);
    return command != nullptr && command->motion;
}

// A line keeps both axes occupied although their modes stay Idle, hence the separate test. Other
// motion commands look only at the axes they select, so X can start while Y is still running.
bool MotionCard6546::canStart(const Command &c) const {
    if (!isMotionCommand(c.code)) return true;
    if (line_.active) return false;
    if (c.code == Burst || c.code == SideLine)
        return axes_[X].mode == Mode::Idle && axes_[Y].mode == Mode::Idle;
    if ((c.p[0] & kAxisX) != 0 && axes_[X].mode != Mode::Idle) return false;
    if ((c.p[0] & kAxisY) != 0 && axes_[Y].mode != Mode::Idle) return false;
    return true;
}

// Commands are taken strictly in order: a motion command that waits for its axes holds back
// everything behind it, stop commands included. Commands that start no motion are carried out one
// after another in the same tick end.
void MotionCard6546::takeCommands() {
    while (!queue_.empty()) {
        // A copy, because the entry is popped before it is used and Reset empties the whole queue.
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

// The two flags cancel out: a negative move on a reversed axis gives 1. The sign is fixed when the
// motion starts, so a later SetDefaultDirection leaves a running axis as it is.
int MotionCard6546::physicalSign(const AxisState &axis, bool negative) const {
    return negative != axis.options.reversed ? -1 : 1;
}

// Only sets up the motion; the first step is worked out by plan() at the same tick end and carried
// out in the following tick. A false result lets takeCommands() go on to the next command.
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
        // Gives each burst its own signature, so that two equal bursts in a row still leave
        // separate points in the path.
        ++bursts_;
        return true;
    }
    if (c.code == SideLine) {
        int64_t dx = 0, dy = 0;
        if (!signMagnitude(be32(c.p), kLineMagnitude, kLineSign, dx) ||
            !signMagnitude(be32(c.p + 4), kLineMagnitude, kLineSign, dy))
            return reject();
        // A line without length would leave major at 0, and linePosition() divides by it.
        if (dx == 0 && dy == 0) return false;
        line_ = CardLine{};
        line_.active = true;
        line_.dx = axes_[X].options.reversed ? -dx : dx;
        line_.dy = axes_[Y].options.reversed ? -dy : dy;
        line_.major = std::max(magnitudeOf(dx), magnitudeOf(dy));
        // Copied, so a later SetVariables does not change a line under way. Lines run at this
        // speed throughout, without a ramp.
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
        // With the target equal to the speed there is no ramp up: the axis moves at full speed
        // from its first tick. Only slowing down is ramped.
        axis.target = speed;
        axis.ramping = false;
        axis.slowOnOrigin = slowOnOrigin;
        // The count applies to each selected axis separately, so with both selected each moves the
        // full number of pulses.
        axis.remaining = count;
    }
    return true;
}

// The step must be cleared too, since planAxis() may already have set it and the path signature
// reads it. The moving bit is left to plan().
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
            // SlowDown never speeds an axis up: one already at or below the low speed keeps its
            // speed and does not ramp. A line is not affected, because its axes are in mode Idle
            // and were skipped above.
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
        // Taken as a whole or not at all. Running axes keep the speed copied at their start, but a
        // ramp reads accelStep at each tick and so changes at once.
        vars_ = Variables{c.p[0], c.p[1], low, high};
        break;
    }
    // Here and in the next two commands a bit at 0 switches the option off, so one command sets
    // both axes, not just the selected one.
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
    // Commands queued behind this one are lost. The positions and lastSequence_ stay, so the next
    // frame still needs a new sequence number.
    case Reset:
        stopAll();
        queue_.clear();
        vars_ = Variables{};
        nc_ = 0;
        axes_[X].options = AxisOptions{};
        axes_[Y].options = AxisOptions{};
        break;
    case StopAxes:
        // A line needs both axes, so stopping either of them ends it.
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

// With dx 10, dy -4 and major 10, done 5 gives x + 5 and y - 2 (4 * 5 / 10). At done equal to
// major both axes have moved exactly their totals.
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
        // The change of mode also keeps the origin test from applying again, so the ramp goes on
        // even if the input goes away.
        axis.mode = Mode::Continuous;  // ramps to a stop from here
        axis.target = 0;
        axis.ramping = true;
    }
    if (axis.ramping) {
        const uint32_t a = vars_.accelStep;
        // Compared as a sum, because speed - a could wrap below zero. From 500 to a target of 100
        // with a step of 150 the speeds are 350, 200 and 100.
        axis.speed = axis.speed > axis.target + a ? axis.speed - a : axis.target;
        axis.ramping = axis.speed != axis.target;
    }
    if (axis.speed == 0) return stopAxis(axis);
    const uint64_t pulses = axis.mode == Mode::Pulse ? std::min<uint64_t>(axis.speed, axis.remaining)
                                                     : axis.speed;
    axis.step = axis.sign * static_cast<int64_t>(pulses);
    if (blockedBy(axis, axis.step)) stopAxis(axis);  // limit input in the direction of motion
}

// canStart() lets a burst or a line begin only with both axes idle, so at most one of the three
// kinds of plan applies.
void MotionCard6546::plan() {
    plan_ = Plan::Idle;
    AxisState &x = axes_[X];
    AxisState &y = axes_[Y];
    if (burstTaken_) {
        // A limit cancels only the blocked axis's part of a burst; the other axis still moves. For
        // a line, a blocked step on either axis ends the whole line.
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
            // Taken from the whole line, not from the next step, so the bit stays on in ticks
            // where the shorter axis does not move.
            x.movingBit = line_.dx != 0;
            y.movingBit = line_.dy != 0;
            return;
        }
    }
    planAxis(x);
    planAxis(y);
    // Read after planAxis(), which may just have stopped the axis at the origin, at a limit or at
    // speed 0.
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

// ---- As the bus sees it ----
//
// The data port +2 carries 28-byte command frames paced by the ready bit of
// status byte 1 (a read of the same port). The handshake reads and sleeps
// before each byte belong to the frame; they are summed up in its line.

namespace kivo::sim {
namespace {

std::string status1Text(uint8_t v) {
    std::string text = kStat1Ready.in(v) ? "ready" : "not ready";
    if (kStat1Busy.in(v)) text += ", busy";
    return text;
}

std::string status2Text(uint8_t v) {
    std::string text = kStat2XMoving.in(v) ? "X moving" : "X stopped";
    text += kStat2YMoving.in(v) ? ", Y moving" : ", Y stopped";
    return text;
}

// Status reads are held back until the next access: a data byte adds them to its frame, another
// port access or a flush prints them on a line of their own.
class FrameDecoder : public TransferDecoder {
public:
    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        if (!write && offset == kDataPort) {
            if (reads_ == 0) readsStartUs_ = t;
            ++reads_;
            if (!kStat1Ready.in(value)) ++notReady_;
            lastStatus_ = value;
            return;
        }
        if (write && offset == kDataPort) {
            dataByte(t, value, emit);
            return;
        }
        // Held bytes and reads are printed first, so that the trace keeps the order of events. A
        // frame in progress stays in the assembler.
        endStray(emit);
        endReads(emit);
        if (write && offset == kClearPort) {
            emit(t, "write +" + std::to_string(kClearPort) + " queue clear <- " + hex8(value));
        } else if (!write && offset == kClearPort) {
            emit(t, "read  +" + std::to_string(kClearPort) + " status 2 -> " + hex8(value) + " (" +
                        status2Text(value) + ")");
        } else if (!write && offset == kIdPort) {
            emit(t, "read  +" + std::to_string(kIdPort) + " identification -> " + std::to_string(value));
        } else {
            emit(t, accessText(write, offset, value));
        }
    }

    bool absorbSleep(uint32_t ms) override {
        // Outside a handshake the sleep is refused, and the caller has to deal with it.
        if (!assembler_.inFrame() && reads_ == 0) return false;
        ++sleeps_;
        sleptMs_ += ms;
        return true;
    }

    void flush(const Emit &emit) override {
        // Bytes held without a recognised header are counted as stray; with a header they are
        // reported below as a frame cut short.
        if (assembler_.inFrame() && !assembler_.headerSeen()) {
            const uint64_t before = assembler_.stray();
            assembler_.dropPending();
            if (strayRun_ == 0) strayStartUs_ = pendingSinceUs_;
            strayRun_ += assembler_.stray() - before;
        }
        endStray(emit);
        endReads(emit);
        if (assembler_.inFrame()) {
            emit(frameStartUs_, "frame cut short after " + std::to_string(assembler_.pending()) + " bytes");
            assembler_.reset();
        }
    }

private:
    void dataByte(uint64_t t, uint8_t value, const Emit &emit) {
        // The assembler's count before and after the push shows how many bytes this one caused it
        // to discard, which can include bytes held from earlier calls.
        const uint64_t strayBefore = assembler_.stray();
        const bool starting = !assembler_.inFrame();
        const uint64_t heldSinceUs = starting ? t : pendingSinceUs_;  // first byte the assembler holds
        if (starting) {
            pendingSinceUs_ = t;
            // The frame's time is that of the first status read before its first byte, so the line
            // covers the handshake as well.
            frameStartUs_ = reads_ > 0 ? readsStartUs_ : t;
            frameReads_ = frameNotReady_ = 0;
        }
        frameReads_ += reads_;
        frameNotReady_ += notReady_;
        reads_ = notReady_ = 0;
        std::optional<Frame> frame = assembler_.push(value);
        const uint64_t strays = assembler_.stray() - strayBefore;
        if (strays > 0) {
            if (strayRun_ == 0) strayStartUs_ = heldSinceUs;
            strayRun_ += strays;
            if (assembler_.inFrame()) pendingSinceUs_ = t;  // this byte starts a new attempt
        }
        // The stray bytes came before this header, so their line has to come out before that of
        // the frame.
        if (assembler_.headerSeen() || frame) endStray(emit);
        if (!frame) return;
        std::string text = "frame #" + std::to_string(frame->sequence()) + " " + describeCommand(*frame) + " [" +
                           frame->status() + "]";
        if (frameNotReady_ > 0)
            text += ", card busy: waited " + std::to_string(frameNotReady_) + " status read" +
                    (frameNotReady_ == 1 ? "" : "s") + ", " + std::to_string(sleeps_) + " sleeps (" +
                    std::to_string(sleptMs_) + " ms)";
        else if (frameReads_ == 0)
            text += ", written without handshake";
        emit(frameStartUs_, std::move(text));
        sleeps_ = sleptMs_ = 0;
    }

    void endStray(const Emit &emit) {
        if (strayRun_ == 0) return;
        emit(strayStartUs_, std::to_string(strayRun_) + " byte" + (strayRun_ == 1 ? "" : "s") +
                                " outside frames to the data port (queue flush)");
        strayRun_ = 0;
    }

    void endReads(const Emit &emit) {
        if (reads_ == 0) return;
        std::string text = "read  +" + std::to_string(kDataPort) + " status 1 -> " + hex8(lastStatus_) + " (" +
                           status1Text(lastStatus_) + ")";
        if (reads_ > 1) text += ", " + std::to_string(reads_) + " reads";
        if (sleeps_ > 0) text += ", " + std::to_string(sleeps_) + " sleeps (" + std::to_string(sleptMs_) + " ms)";
        emit(readsStartUs_, std::move(text));
        reads_ = notReady_ = 0;
        sleeps_ = sleptMs_ = 0;
    }

    FrameAssembler assembler_;
    uint64_t frameStartUs_ = 0;
    uint64_t reads_ = 0, notReady_ = 0, readsStartUs_ = 0;
    uint64_t frameReads_ = 0, frameNotReady_ = 0;
    uint64_t sleeps_ = 0, sleptMs_ = 0;
    uint64_t strayRun_ = 0, strayStartUs_ = 0;
    uint64_t pendingSinceUs_ = 0;
    uint8_t lastStatus_ = 0;
};

}  // namespace

// The bit positions must match the order and widths of the lines in entry(): data takes bits 2 to
// 9, so X moving is bit 10, and the inputs follow from bit 12.
uint64_t MotionCard6546::lineLevels() const {
    uint64_t levels = (ready() ? uint64_t{1} << kLineReady : 0) | (queue_.empty() ? 0 : uint64_t{1} << kLineBusy);
    levels |= static_cast<uint64_t>(lastByte_) << kLineData;
    if (axes_[X].movingBit) levels |= uint64_t{1} << kLineXMoving;
    if (axes_[Y].movingBit) levels |= uint64_t{1} << kLineYMoving;
    levels |= static_cast<uint64_t>(axes_[X].inputs) << kLineXInputs;
    levels |= static_cast<uint64_t>(axes_[Y].inputs) << kLineYInputs;
    return levels;
}

const ModuleEntry &MotionCard6546::entry() {
    static const std::vector<BitField> kInputFields = {
        {"limit +", MotionInput::LimitPlus}, {"limit -", MotionInput::LimitMinus}, {"origin", MotionInput::Origin}};
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const ModuleEntry e{
        "6546",
        "6546",
        "6546",
        "motion control module, two axes",
        "motion",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<MotionCard6546>(); },
        {
            {kIdPort, Access::Read, "identification", {}, identificationText},
            {kDataPort, Access::Write, "command data", {{"frame byte", 0xFF}}},
            {kDataPort, Access::Read, "status 1",
             {{"ready for a byte", kStat1Ready.mask()}, {"busy: commands wait", kStat1Busy.mask()}, kInputFields[0],
              kInputFields[1], kInputFields[2]},
             status1Text},
            {kClearPort, Access::Write, "queue clear", {{"two zero writes in a row clear the queue", 0xFF}}},
            {kClearPort, Access::Read, "status 2",
             {{"X moving", kStat2XMoving.mask()}, {"Y moving", kStat2YMoving.mask()}, kInputFields[0], kInputFields[1],
              kInputFields[2]},
             status2Text},
        },
        {
            // From kLineReady on, in order:
            {"motion.ready", "ready for a byte (status 1 bit 6)"},
            {"motion.busy", "commands wait in the queue (status 1 bit 5)"},
            {"motion.data", "last frame byte written to +2", 8},
            {"motion.x.moving", "X moving (status 2 bit 6)"},
            {"motion.y.moving", "Y moving (status 2 bit 7)"},
            {"motion.x.inputs", "X limit +, limit -, origin (status 1 bits 0-2)", kStatInputs.width},
            {"motion.y.inputs", "Y limit +, limit -, origin (status 2 bits 0-2)", kStatInputs.width},
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<FrameDecoder>()); },
        {
            {"motion axis", 2, "speeds 1 to 2047 pulses per 1 ms tick", "pulses", "1 pulse"},
        },
    };
    return e;
}

}  // namespace kivo::sim
