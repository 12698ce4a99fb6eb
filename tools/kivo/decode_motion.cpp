// The motion card's data port +2 carries 28-byte command frames paced by the
// ready bit of status byte 1 (a read of the same port). The handshake reads
// and sleeps before each byte belong to the frame; they are summed up in its line.
#include "decode_ports.h"
#include "motion_frames.h"

namespace kivo::tool {

namespace {

// The same bit, 0x40, means ready in status 1 (read at +2) and X moving in status 2 (read at +4),
// so a value must be tested with the constants of its own port.
constexpr uint8_t kReady = 0x40;  // status 1
constexpr uint8_t kBusy = 0x20;   // status 1
constexpr uint8_t kXMoving = 0x40;  // status 2
constexpr uint8_t kYMoving = 0x80;  // status 2

std::string status1(uint8_t v) {
    std::string text = (v & kReady) ? "ready" : "not ready";
    if (v & kBusy) text += ", busy";
    return text;
}

std::string status2(uint8_t v) {
    std::string text = (v & kXMoving) ? "X moving" : "X stopped";
    text += (v & kYMoving) ? ", Y moving" : ", Y stopped";
    return text;
}

// Collects status reads and sleeps until it is clear what they belong to. A following data byte
// takes the reads into its frame; an access to another port prints them as a line of their own.
// Bytes the assembler rejects are gathered into one run and printed together.
class MotionDecoder : public ModuleDecoder {
public:
    void port(uint64_t t, bool write, uint32_t offset, uint8_t value, const Emit &emit) override {
        if (!write && offset == 2) {
            if (reads_ == 0) readsStartUs_ = t;
            ++reads_;
            // Only not-ready reads count as waiting; a frame whose reads all found the card ready
            // is printed without a note about them.
            if ((value & kReady) == 0) ++notReady_;
            lastStatus_ = value;
            return;
        }
        if (write && offset == 2) {
            dataByte(t, value, emit);
            return;
        }
        // Stray bytes and loose reads are printed before this access. A frame partly held by the
        // assembler is left open.
        endStray(emit);
        endReads(emit);
        if (write && offset == 4) {
            emit(t, "write +4 queue clear <- " + hex8(value));
        } else if (!write && offset == 4) {
            emit(t, "read  +4 status 2 -> " + hex8(value) + " (" + status2(value) + ")");
        } else if (!write && offset == 0) {
            emit(t, "read  +0 identification -> " + std::to_string(value));
        } else {
            emit(t, std::string(write ? "write +" : "read  +") + std::to_string(offset) + (write ? " <- " : " -> ") +
                        hex8(value));
        }
    }

    bool absorbSleep(uint32_t ms) override {
        // A sleep is taken when a frame is under way or status reads are pending, and is then
        // added to that line. Returning false tells the caller that it belongs to neither.
        if (!assembler_.inFrame() && reads_ == 0) return false;
        ++sleeps_;
        sleptMs_ += ms;
        return true;
    }

    void flush(const Emit &emit) override {
        // Bytes held without a complete header do not count as a frame. They join the stray run,
        // which starts at the first held byte if none was running.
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
        const uint64_t strayBefore = assembler_.stray();
        const bool starting = !assembler_.inFrame();
        // Must be read before pendingSinceUs_ is overwritten below, since a rejected attempt is
        // dated from its first byte and not from the byte that ended it.
        const uint64_t heldSinceUs = starting ? t : pendingSinceUs_;  // first byte the assembler holds
        if (starting) pendingSinceUs_ = t;
        if (starting) {
            // A frame begins at the first handshake read before its first byte, so the time shown
            // includes the wait for the card.
            frameStartUs_ = reads_ > 0 ? readsStartUs_ : t;
            frameReads_ = frameNotReady_ = 0;
        }
        // Moving the counts to the frame and clearing them keeps endReads from printing the same
        // reads a second time.
        frameReads_ += reads_;
        frameNotReady_ += notReady_;
        reads_ = notReady_ = 0;
        std::optional<MotionFrame> frame = assembler_.push(value);
        // The growth of the assembler's stray counter tells how many bytes this push rejected.
        const uint64_t strays = assembler_.stray() - strayBefore;
        if (strays > 0) {
            if (strayRun_ == 0) strayStartUs_ = heldSinceUs;
            strayRun_ += strays;
            if (assembler_.inFrame()) pendingSinceUs_ = t;  // this byte starts a new attempt
        }
        // The run is printed only once a header is confirmed, so a long series of rejected bytes
        // gives one line, placed ahead of the frame.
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
        // Sleeps are cleared only with a finished line, so those between the bytes of one frame
        // add up.
        sleeps_ = sleptMs_ = 0;
    }

    void endStray(const Emit &emit) {
        if (strayRun_ == 0) return;
        emit(strayStartUs_, std::to_string(strayRun_) + " byte" + (strayRun_ == 1 ? "" : "s") +
                                " outside frames to the data port (queue flush)");
        strayRun_ = 0;
    }

    // Prints status reads that no data byte followed: five reads become one line with the last
    // value and "5 reads". Their sleeps are cleared with them so that they do not count for the
    // next frame.
    void endReads(const Emit &emit) {
        if (reads_ == 0) return;
        std::string text = "read  +2 status 1 -> " + hex8(lastStatus_) + " (" + status1(lastStatus_) + ")";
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

std::unique_ptr<ModuleDecoder> motionDecoder() { return std::make_unique<MotionDecoder>(); }

}  // namespace kivo::tool
