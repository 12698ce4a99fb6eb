// Simulated motion control card 6546.
//
// Models: the identification byte (14); the command data port +2 with a byte
// receiver that finds frames by their 00 55 AA header and checks the check
// byte, the complemented copy and the matching sequence numbers, drops a frame
// that repeats the last sequence number, and records every bad or repeated
// frame; a bounded queue of commands whose fill drives the ready bit (bit 6 of
// +2, low while the queue is full) and the busy bit (bit 5, high while
// commands wait); the queue clear on +4 (two zero writes in a row); two axes
// that carry out the commands in virtual time, their moving bits (bits 6 and 7
// of +4) and their limit and origin inputs (bits 0-2 of +2 for X, of +4 for Y).
//
// Timing: the card works in ticks of 1 ms of virtual time, on whole
// milliseconds. At the end of each tick it takes commands from its queue:
// settings and stops at once, and at most one motion command per tick (an axis
// move when its axes stand, a burst or a card-side line when both stand and the
// interpolator is free). Speeds are pulses per tick: the low and high speed
// variables, a constant speed, the burst's own counts. A pulse move stops after
// its count, a continuous move runs until a stop, a limit input in its
// direction, or (origin search) the origin input. Slow down and slow stop ramp
// the speed down by accelStep per tick to lowSpeed or to a stop; the HSD search
// ramps to a stop once the origin shows. A burst (0x10) moves both axes by its
// counts within one tick; a card-side line (0x11) runs at highSpeed along its
// longer axis, the shorter one following truncated toward zero, and ends
// exactly on its end point. The default direction option reverses an axis.
//
// The path is recorded as points at tick ends: where the motion changes (the
// vertices of the piecewise straight path) and after every burst; a line
// records its start and end. Positions are pulse counts since power-on; an
// origin search does not reset them.
//
// The speed at which the card takes bytes can be lowered (ready only a given
// time after each byte) and the card can stall (never ready for a while), to
// exercise the handshake's waits and sleeps.
//
// Not modelled: acceleration at the start of a move, the pulse output mode,
// servo-on and input polarity options (stored only), the first speed variable
// (stored only), and electrical timing below one tick. Everything changes by
// arithmetic in advanceTo: steady spans are jumped over, idle time costs nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bus.h"
#include "module.h"

namespace kivo::sim {

struct MotionPoint {
    uint64_t timeUs;
    int64_t x;
    int64_t y;
};

// What became of the frames the card received.
struct MotionFrameStats {
    uint64_t good = 0;          // checked, queued
    uint64_t bad = 0;           // broken block, check byte, complement, copies or sequence
    uint64_t repeated = 0;      // the last good frame's sequence number again: dropped
    uint64_t overflowed = 0;    // complete and good, but the queue was full: dropped
    uint64_t rejected = 0;      // queued, but the card could not carry out its parameters
    uint64_t unpacedBytes = 0;  // bytes written to +2 while the ready bit was low
};

enum class FrameFault : uint8_t {
    BrokenBlock,       // a header began but the bytes did not form two blocks
    CheckByte,         // first copy's check byte is not the XOR
    Complement,        // second copy's check byte is not its complement
    CopiesDiffer,      // command or parameters differ between the copies
    SequenceMismatch,  // the copies carry different sequence numbers
    Repeated,          // same sequence number as the last good frame
    QueueFull,         // good, but no room
};

struct FrameRecord {
    uint64_t timeUs;
    FrameFault fault;
    uint8_t command;   // 0 for a broken block
    uint8_t sequence;  // of the first copy; 0 for a broken block
};

namespace MotionInput {
constexpr uint8_t LimitPlus = 0x01;
constexpr uint8_t LimitMinus = 0x02;
constexpr uint8_t Origin = 0x04;
constexpr uint8_t All = 0x07;
}  // namespace MotionInput

struct MotionCardOptions {
    size_t queueCapacity = 32;       // commands
    size_t pathCapacity = 1u << 18;  // points kept; later ones are counted as dropped
    size_t recordCapacity = 256;     // bad and repeated frames kept
};

class MotionCard6546 final : public Module {
public:
    static constexpr uint64_t kTickUs = 1000;
    static constexpr size_t kMaxQueueCapacity = 4096;
    enum Axis : int { X = 0, Y = 1 };

    struct Variables {
        uint8_t cardSetting = 10;
        uint8_t accelStep = 1;
        uint32_t lowSpeed = 10;
        uint32_t highSpeed = 100;
    };
    struct AxisOptions {
        bool reversed = false;  // default direction option
        bool mode = false;
        bool servoOn = false;
    };

    explicit MotionCard6546(MotionCardOptions options = {});

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    void advanceTo(uint64_t nowUs) override;
    uint8_t readAt(uint64_t nowUs, uint32_t offset) override;
    void writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) override;
    void restart() override;
    static constexpr const char *kName = "6546";
    const char *name() const override { return kName; }
    uint64_t lineLevels() const override;

    static const ModuleEntry &entry();
    bool decodes(bool write, uint32_t offset) const override { return entry().decodes(write, offset); }

    // What the machine did.
    int64_t position(Axis axis) const { return axes_[axis].position; }
    bool moving(Axis axis) const { return axes_[axis].movingBit; }
    const std::vector<MotionPoint> &path() const { return path_; }
    uint64_t pathDropped() const { return pathDropped_; }
    void clearPath();
    void setPathCapacity(size_t points) { options_.pathCapacity = points; }

    const MotionFrameStats &frameStats() const { return stats_; }
    const std::vector<FrameRecord> &frameRecords() const { return records_; }
    size_t queued() const { return queue_.size(); }
    const Variables &variables() const { return vars_; }
    const AxisOptions &axisOptions(Axis axis) const { return axes_[axis].options; }
    uint8_t ncOption() const { return nc_; }

    // Inputs and faults.
    void setInputs(Axis axis, uint8_t inputs);  // MotionInput bits
    uint8_t inputs(Axis axis) const { return axes_[axis].inputs; }
    // Ready only `us` after each byte taken (0: at once).
    void setByteIntervalUs(uint32_t us) { byteIntervalUs_ = us; }
    // Not ready at all for the next `us` microseconds.
    void stallFor(uint64_t us) { stallUntilUs_ = now_ + us; }
    // 1..kMaxQueueCapacity; commands already queued beyond it stay.
    bool setQueueCapacity(size_t commands);

private:
    struct Command {
        uint8_t code;
        uint8_t p[8];
    };
    // The queue, a ring of the largest capacity: its fill is one field, which
    // the ready and busy bits read on every status read.
    class CommandQueue {
    public:
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Command &front() const { return slots_[head_]; }
        void push_back(const Command &c) {
            slots_[(head_ + count_) % kMaxQueueCapacity] = c;
            ++count_;
        }
        void pop_front() {
            head_ = (head_ + 1) % kMaxQueueCapacity;
            --count_;
        }
        void clear() { head_ = count_ = 0; }

    private:
        Command slots_[kMaxQueueCapacity] = {};
        size_t head_ = 0;
        size_t count_ = 0;
    };
    enum class Mode : uint8_t { Idle, Pulse, Continuous, Origin };
    struct AxisState {
        Mode mode = Mode::Idle;
        int sign = 1;             // physical direction of the motion
        uint32_t speed = 0;       // pulses per tick
        uint32_t target = 0;      // speed a ramp ends at; a ramp to 0 ends the motion
        bool ramping = false;
        bool slowOnOrigin = false;
        uint64_t remaining = 0;   // pulse moves
        int64_t position = 0;
        int64_t step = 0;         // pulses of the current tick, signed
        bool movingBit = false;
        uint8_t inputs = 0;
        AxisOptions options;
    };
    struct CardLine {
        bool active = false;
        int64_t dx = 0, dy = 0;   // physical pulses of the whole line
        uint64_t major = 0;       // pulses of the longer axis
        uint64_t done = 0;        // of those, done
        uint32_t speed = 0;       // pulses of the longer axis per tick
        int64_t startX = 0, startY = 0;
    };
    enum class Plan : uint8_t { Idle, Axes, Burst, Line };
    struct Signature {
        Plan plan = Plan::Idle;
        int64_t stepX = 0, stepY = 0;
        uint64_t id = 0;
        bool operator==(const Signature &o) const {
            return plan == o.plan && stepX == o.stepX && stepY == o.stepY && id == o.id;
        }
    };

    bool ready() const;
    uint8_t status1() const;
    uint8_t status2() const;

    // Receiver.
    void receive(uint8_t byte);
    bool prefixValid() const;
    void dropFirstByte(FrameFault fault);
    bool takeFrame(FrameFault &fault);
    void recordFault(FrameFault fault, uint8_t command, uint8_t sequence);

    // Ticks.
    // advanceTo, cheap while the current tick has not ended.
    void catchUp(uint64_t nowUs) {
        if (nowUs > now_ && nowUs >= tickEnd_) return advanceTo(nowUs);
        now_ = std::max(now_, nowUs);
    }
    uint64_t steadyTicks() const;
    void runTicks(uint64_t n);
    void endOfTick();
    void takeCommands();
    bool isMotionCommand(uint8_t code) const;
    bool canStart(const Command &c) const;
    bool startMotion(const Command &c);  // false: rejected or nothing to do
    void execute(const Command &c);
    void plan();
    void planAxis(AxisState &axis);
    void recordIfChanged();
    void recordPoint();

    void stopAxis(AxisState &axis);
    void stopAll();
    int physicalSign(const AxisState &axis, bool negative) const;
    bool blockedBy(const AxisState &axis, int64_t step) const;
    void linePosition(uint64_t done, int64_t &x, int64_t &y) const;
    bool reject() {
        ++stats_.rejected;
        return false;
    }

    MotionCardOptions options_;
    uint64_t now_ = 0;
    uint64_t tickEnd_ = kTickUs;

    uint8_t frame_[28] = {};  // the bytes of the frame being received
    uint8_t lastByte_ = 0;    // last byte written to the data port, for its line
    size_t frameBytes_ = 0;
    size_t quietBytes_ = 0;  // leading bytes that belong to a frame already reported
    int lastSequence_ = -1;  // none yet
    int zeroClears_ = 0;     // zero writes to +4 in a row
    CommandQueue queue_;
    size_t queueCapacity_;
    bool paced_ = false;     // a byte has been taken
    uint64_t lastByteUs_ = 0;
    uint32_t byteIntervalUs_ = 0;
    uint64_t stallUntilUs_ = 0;

    Variables vars_;
    uint8_t nc_ = 0;
    AxisState axes_[2];
    CardLine line_;
    bool inputsChanged_ = false;  // decided again at the end of the current tick
    bool burstTaken_ = false;
    int64_t burstX_ = 0, burstY_ = 0;
    Plan plan_ = Plan::Idle;
    uint64_t bursts_ = 0, lines_ = 0;
    Signature signature_;

    MotionFrameStats stats_;
    std::vector<FrameRecord> records_;
    std::vector<MotionPoint> path_;
    uint64_t pathDropped_ = 0;
};

}  // namespace kivo::sim
