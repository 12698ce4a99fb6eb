/*
 * Simulates a serial word memory and, separately, decodes its traffic from observed port accesses.
 * On the memory's side, controlWrite finds select changes and rising clock edges by comparing each
 * write with the previous levels, and clockEdge moves through start bit, opcode, address and data.
 * CalibratedPorts shares no state with that machine: it collects a frame's bits in SerialBits,
 * emits one text when the frame closes and passes accesses outside a frame to NamedPorts.
 */
#include "calibration_memory.h"

namespace kivo::sim {
namespace {

constexpr uint8_t kReadOpcode = 0x2;  // "1 0", first bit the high one
constexpr int kOpcodeBits = 2;
constexpr int kAddressBits = 6;
constexpr int kWordBits = 16;
constexpr size_t kBlockBytes = CalibrationMemory::kWords * 2;

std::string blockName(const char *model) { return std::string(model) + ".calibration"; }

}  // namespace

CalibrationMemory::CalibrationMemory() { erase(); }

void CalibrationMemory::erase() {
    // All ones is the erased state; the constructor relies on this loop to give words_ its first
    // values.
    for (uint16_t &w : words_) w = 0xFFFF;
}

void CalibrationMemory::restart() {
    lines_ = 0;
    phase_ = Phase::Deselected;
    out_ = false;
}

void CalibrationMemory::controlWrite(uint8_t value) {
    // Both levels and the edge must be worked out before lines_ is overwritten, since lines_ holds
    // the previous write.
    const bool wasSelected = (lines_ & kSelect) != 0;
    const bool selected = (value & kSelect) != 0;
    const bool rising = (lines_ & kClock) == 0 && (value & kClock) != 0;
    // Stored even while deselected, so a clock that is already high when select rises has to fall
    // before a rising edge can count.
    lines_ = value;
    if (!selected) {
        phase_ = Phase::Deselected;
        out_ = false;
        return;
    }
    if (!wasSelected) {
        // A new transfer; a clock edge in the same write misses the set-up time.
        phase_ = Phase::AwaitStart;
        out_ = false;
        return;
    }
    if (rising) clockEdge((value & kDataIn) != 0);
}

void CalibrationMemory::clockEdge(bool dataIn) {
    switch (phase_) {
    case Phase::Deselected:
    case Phase::Ignore:
        return;
    case Phase::AwaitStart:
        // Zeros ahead of the start bit are skipped, however many there are; the first 1 is used up
        // as the start bit and is not part of the opcode.
        if (dataIn) {
            phase_ = Phase::Opcode;
            count_ = 0;
            opcode_ = 0;
        }
        return;
    case Phase::Opcode:
        // The high bit comes first: 1 then 0 gives 2, the read opcode. Another value leads to
        // Ignore, which lasts until select drops or restart() runs.
        opcode_ = static_cast<uint8_t>((opcode_ << 1) | (dataIn ? 1 : 0));
        if (++count_ == kOpcodeBits) {
            phase_ = opcode_ == kReadOpcode ? Phase::Address : Phase::Ignore;
            count_ = 0;
            address_ = 0;
        }
        return;
    case Phase::Address:
        // The low bit comes first, so bit number count_ goes to that position: word 5 is sent as
        // 1, 0, 1, 0, 0, 0. Six bits reach at most 63, which keeps address_ inside words_.
        address_ |= static_cast<uint32_t>(dataIn ? 1 : 0) << count_;
        if (++count_ == kAddressBits) {
            phase_ = Phase::Data;
            count_ = 0;
            out_ = false;  // dummy 0 ahead of the data
        }
        return;
    case Phase::Data:
        // Each rising edge shows the next bit, bit 0 first, then the next word.
        out_ = ((words_[address_] >> count_) & 1u) != 0;
        // After bit 15 the next edge shows bit 0 of the following word, without a new dummy bit;
        // word 63 is followed by word 0.
        if (++count_ == kWordBits) {
            count_ = 0;
            address_ = (address_ + 1) % kWords;
        }
        return;
    }
}

void CalibrationMemory::save(NonVolatile &out, const char *model) const {
    std::vector<uint8_t> bytes(kBlockBytes);
    for (int i = 0; i < kWords; ++i) {
        // Split by hand so that the block does not depend on the host's byte order: 0x1234 is
        // stored as 0x34, 0x12.
        bytes[2 * i] = static_cast<uint8_t>(words_[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words_[i] >> 8);
    }
    out[blockName(model)] = std::move(bytes);
}

void CalibrationMemory::load(const NonVolatile &in, const char *model) {
    const auto it = in.find(blockName(model));
    // A missing block or one of another size leaves the present words untouched, so there is no
    // partial load.
    if (it == in.end() || it->second.size() != kBlockBytes) return;
    for (int i = 0; i < kWords; ++i)
        words_[i] = static_cast<uint16_t>(it->second[2 * i] | (it->second[2 * i + 1] << 8));
}

}  // namespace kivo::sim

// ---- As the bus sees it ----

namespace kivo::sim {

const Line CalibrationMemory::kLines[kLineCount] = {
    {"cal.select", "calibration memory chip select (control bit 1)"},
    {"cal.clock", "calibration memory clock, taken on its rising edge (control bit 2)"},
    {"cal.data_in", "calibration memory data in (control bit 3)"},
    {"cal.data_out", "calibration memory data out (bit 6 of the data port)"},
};

uint64_t CalibrationMemory::lineLevels() const {
    // The bit positions must keep the order of kLines, as a line's index there is its bit here.
    return ((lines_ & kSelect) ? 1u : 0u) | ((lines_ & kClock) ? 2u : 0u) | ((lines_ & kDataIn) ? 4u : 0u) |
           (out_ ? 8u : 0u);
}

namespace {

constexpr int kPreamble[] = {0, 1, 1, 0};  // a leading 0, the start bit, the read opcode
constexpr size_t kPreambleBits = 4;

}  // namespace

void CalibratedPorts::port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) {
    using M = CalibrationMemory;
    // A write belongs to a frame only at +0, with the held bit set and the unused bits clear: 0x12
    // selects, 0x16 adds the clock, 0x10 closes. Other values count as ordinary accesses even if
    // their select bit is set.
    const bool frameWrite = write && offset == 0 && (value & M::kUnused) == 0 && (value & M::kHeld) != 0;
    if (frameWrite && (value & M::kSelect) != 0) {
        if (!bits_.active) bits_.begin(timeUs);
        bits_.lines((value & M::kClock) != 0, (value & M::kDataIn) != 0);
        return;
    }
    if (bits_.active && frameWrite) {  // select low: the closing write
        close(emit, true);
        return;
    }
    if (bits_.active && !write && offset == dataPort_) {
        bits_.received.push_back((value & M::kDataOutBit) ? 1 : 0);
        return;
    }
    // A foreign access breaks the frame. The unfinished transfer is reported first, so the texts
    // keep the order of the accesses.
    if (bits_.active) close(emit, false);
    NamedPorts::port(timeUs, write, offset, value, emit);
}

void CalibratedPorts::flush(const Emit &emit) {
    if (bits_.active) close(emit, false);
}

void CalibratedPorts::close(const Emit &emit, bool complete) {
    // Only the flag is cleared; the collected bits stay readable below until the next begin().
    bits_.active = false;
    const std::vector<int> &sent = bits_.sent;
    const size_t addressBits = kAddressBits, wordBits = kWordBits;
    // The length is tested first, so the loop and the address extraction stay inside `sent`: at
    // least 4 + 6 = 10 edges. More are accepted, because clocking the data out adds edges too.
    bool preambleOk = sent.size() >= kPreambleBits + addressBits;
    for (size_t k = 0; preambleOk && k < kPreambleBits; ++k) preambleOk = sent[k] == kPreamble[k];
    if (!complete || !preambleOk || bits_.received.size() != wordBits) {
        emit(bits_.startUs, "calibration memory: incomplete transfer (" + std::to_string(sent.size()) +
                                " clock edges, " + std::to_string(bits_.received.size()) + " data bits)");
        return;
    }
    // Address and data least significant bit first, as these modules send them.
    const unsigned address = SerialBits::value(sent, kPreambleBits, addressBits, false);
    // The first bit received is bit 0: a 1 followed by fifteen zeros is word value 1.
    const unsigned word = SerialBits::value(bits_.received, 0, wordBits, false);
    emit(bits_.startUs, "calibration memory: word " + std::to_string(address) + " -> " + hex16(word) + " (" +
                            std::to_string(word) + ")");
}

}  // namespace kivo::sim
