/*
 * Maps byte accesses at even offsets onto two 32-bit words, one for the output latches and one for
 * the input states, and describes the same ports to the bus in a static table. Offsets +2 to +6
 * serve both words, so the direction of the access decides which one is reached. Reads and writes
 * locate their byte with the same helper and shift by eight bits per byte. Inputs are inverted
 * only on the port; the stored word and the line levels keep 1 for active.
 */
#include "digital_module.h"

namespace kivo::sim {
namespace {

constexpr uint32_t kIdentificationPort = 0;
constexpr uint32_t kFirstOutputPort = 0;  // +0, +2, +4, +6: output lines by byte
constexpr uint32_t kFirstInputPort = 2;   // +2, +4, +6, +8: input lines by byte
constexpr uint32_t kPortsPerDirection = 4;
constexpr uint32_t kLinesPerPort = 8;
constexpr uint8_t kUndriven = 0xFF;
// The port of byte `index` (0..3) of the outputs and of the inputs.
constexpr uint32_t outputPort(uint32_t index) { return kFirstOutputPort + 2 * index; }
constexpr uint32_t inputPort(uint32_t index) { return kFirstInputPort + 2 * index; }
// Lines: the 32 outputs, then the 32 inputs.
constexpr unsigned kLineOutputs = 0, kLineInputs = kPortsPerDirection * kLinesPerPort;

// Byte index 0..3 of a port in a run of four even offsets from `first`, or -1.
int byteIndex(uint32_t offset, uint32_t first) {
    // Tested before the subtraction, which is unsigned and would wrap. With `first` 2, offset 6
    // gives index 2, while 5 (odd) and 10 (index 4) give -1.
    if (offset < first || (offset - first) % 2 != 0) return -1;
    const uint32_t index = (offset - first) / 2;
    return index < kPortsPerDirection ? static_cast<int>(index) : -1;
}

}  // namespace

uint8_t DigitalModule::read(uint32_t offset) {
    if (offset == kIdentificationPort) return kIdentification;
    const int index = byteIndex(offset, kFirstInputPort);
    if (index < 0) return kUndriven;
    // An active input pulls its line low.
    return static_cast<uint8_t>(~(inputs_ >> (kLinesPerPort * static_cast<uint32_t>(index))));
}

void DigitalModule::write(uint32_t offset, uint8_t value) {
    const int index = byteIndex(offset, kFirstOutputPort);
    if (index < 0) return;
    const uint32_t shift = kLinesPerPort * static_cast<uint32_t>(index);
    // Replaces one byte and keeps the other 24 latches: 0x5A at +4 has index 2, shift 16, and
    // lands in bits 16 to 23. The value is widened to unsigned first, since a promoted int could
    // overflow when shifted by 24.
    outputs_ = (outputs_ & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

}  // namespace kivo::sim

// ---- As the bus sees it ----

namespace kivo::sim {
namespace {

// Undoes the inversion made by read(): port value 0xFE means input 0 of that byte is active.
std::string activeInputs(uint8_t v) { return "active inputs " + hex8(static_cast<uint8_t>(~v)); }

}  // namespace

uint64_t DigitalModule::lineLevels() const {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. The bit order
    // must match the line list in entry().
    return static_cast<uint64_t>(inputs_) << kLineInputs | static_cast<uint64_t>(outputs_) << kLineOutputs;
}

const ModuleEntry &DigitalModule::entry() {
    static const ModuleEntry e{
        "digital",
        "digital",
        "6429",
        "digital I/O module, 32 inputs and 32 outputs",
        "digital",
        kIdentification,
        [](uint8_t) -> std::unique_ptr<Module> { return std::make_unique<DigitalModule>(); },
        {
            {kIdentificationPort, Access::Read, "identification", {}, identificationText},
            {outputPort(0), Access::Write, "outputs 0-7", {{"output latches", 0xFF}}},
            {outputPort(1), Access::Write, "outputs 8-15", {{"output latches", 0xFF}}},
            {outputPort(2), Access::Write, "outputs 16-23", {{"output latches", 0xFF}}},
            {outputPort(3), Access::Write, "outputs 24-31", {{"output latches", 0xFF}}},
            {inputPort(0), Access::Read, "inputs 0-7", {{"input lines, 0 active", 0xFF}}, activeInputs},
            {inputPort(1), Access::Read, "inputs 8-15", {{"input lines, 0 active", 0xFF}}, activeInputs},
            {inputPort(2), Access::Read, "inputs 16-23", {{"input lines, 0 active", 0xFF}}, activeInputs},
            {inputPort(3), Access::Read, "inputs 24-31", {{"input lines, 0 active", 0xFF}}, activeInputs},
        },
        {
            {"do", "output latches 0-31, 1 on", kLineInputs - kLineOutputs},  // from kLineOutputs
            {"di", "input lines 0-31, 1 active", kPortsPerDirection * kLinesPerPort},  // from kLineInputs
        },
        [] { return std::unique_ptr<TransferDecoder>(std::make_unique<NamedPorts>(entry().ports)); },
        {
            {"digital input", 32, "active or inactive", "", "1 bit"},
            {"digital output", 32, "on or off", "", "1 bit"},
        },
    };
    return e;
}

}  // namespace kivo::sim
