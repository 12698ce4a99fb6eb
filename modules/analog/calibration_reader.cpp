// The calibration memory of both analog modules hangs on lines of the control
// port: select, clock and data in, driven by software, with the memory's data
// out seen on bit 6 of a read port. A read is the three-wire serial memory's
// read command; on these modules address and data both travel least
// significant bit first.
#include "calibration_reader.h"

#include "kivo_board.h"
#include "registers.h"

namespace kivo::analog {
namespace {

// Control-port level of a transfer: selected, the given clock and data lines.
constexpr uint8_t lines(bool clock, bool data) {
    return static_cast<uint8_t>(CalLine::Always | CalLine::Select | (clock ? CalLine::Clock : 0) |
                                (data ? CalLine::DataIn : 0));
}

// Presents one bit with the clock low and clocks it in on the rising edge.
void clockIn(uint32_t control, bool bit) {
    IoWriteByte(control, lines(false, bit));
    IoWriteByte(control, lines(true, bit));
}

// Raises the clock, samples the memory's output, lowers the clock. The data
// line keeps `held` (the last address bit) throughout.
bool clockOut(uint32_t control, uint32_t dataPort, bool held) {
    IoWriteByte(control, lines(true, held));
    const bool bit = (IoReadByte(dataPort) & kCalDataOut) != 0;
    IoWriteByte(control, lines(false, held));
    return bit;
}

}  // namespace

int32_t ReadCalibrationWord(int slot, uint32_t address, uint32_t dataPort) {
    const uint32_t base = GetSlotAddr(slot);
    if (base == 0) return 0;  // no hardware behind this slot
    const uint32_t control = base;
    const uint32_t data = base + dataPort;
    const uint32_t a = address & kCalAddressMask;

    for (uint8_t bit : kCalReadPreamble) clockIn(control, bit != 0);
    for (int k = 0; k < kCalAddressBits; ++k) clockIn(control, ((a >> k) & 1u) != 0);
    const bool held = ((a >> (kCalAddressBits - 1)) & 1u) != 0;
    IoWriteByte(control, lines(false, held));

    uint16_t word = 0;
    for (int k = 0; k < kCalWordBits; ++k) {
        const bool bit = clockOut(control, data, held);
        word = static_cast<uint16_t>((word >> 1) | (bit ? 0x8000u : 0u));
    }
    IoWriteByte(control, CalLine::Idle);
    return word;
}

}  // namespace kivo::analog
