/*
 * Puts the slot tables and the state of the analog, counter, encoder and motion subsystems back to
 * fixed starting values in one call, mostly by assigning a freshly built object, so that encoder
 * and motion cards must be registered again before use.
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

namespace {

// The motion state holds atomics, which take their values one by one.
void resetMotionState() {
    using namespace kivo::motion;
    MotionState &m = motionState;
    for (MotionCard &card : m.cards) {
        // Cleared before the other fields, so that registeredCard already refuses the card when
        // its port base goes to 0.
        card.registered = 0;
        card.portBase = 0;
        card.cardSetting = 0;
        card.accelStep = 0;
        card.lowSpeed = 0;
        card.highSpeed = 0;
    }
    m.frameSeq = 0;
    m.frameBusy = 0;
    intpState.intpKind = MoveKind::None;
    intpState.intpActive = 0;
    intpState.intpPhase = Phase::SetUp;
    intpState.maxSpeed = kDefaultMaxSpeed;
    m.stopEpoch = 0;
    m.portGuard = false;
    intpState.move = IntpMove{};
    intpState.line = LineGeometry{};
    intpState.circle = CircleGeometry{};
    intpState.arc = ArcGeometry{};
}

}  // namespace

void resetLibraryState() {
    KivoSetPlatform(nullptr);
    nKivoSDK = 0;
    slotTables = SlotTables{};
    analog::analogState = analog::AnalogState{};
    counter::counterState = counter::CounterState{};
    encoder::encoderCardTable = encoder::EncoderCardTable{};
    resetMotionState();
}

}  // namespace kivo
