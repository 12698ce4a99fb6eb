/*
 * Gives the slot, analog, counter and encoder globals fresh default values in place, while the
 * motion globals reset themselves.
 */
#include "library_reset.h"

#include "analog/analog_state.h"
#include "counter/counter_state.h"
#include "encoder/encoder_state.h"
#include "kivo_board.h"
#include "kivo_platform.h"
#include "motion/intp_state.h"
#include "motion/motion_state.h"
#include "slots.h"

namespace kivo {

void resetLibraryState() {
    KivoSetPlatform(nullptr);
    nKivoSDK = 0;
    slotTables = SlotTables{};
    analog::analogState = analog::AnalogState{};
    counter::counterState = counter::CounterState{};
    encoder::encoderCardTable = encoder::EncoderCardTable{};
    // Both motion states hold atomics, which rule out the default whole-object assignment used
    // above.
    motion::motionState.reset();
    motion::intpState.reset();
}

}  // namespace kivo
