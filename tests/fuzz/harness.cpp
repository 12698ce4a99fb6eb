#include "harness.h"

#include <climits>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "KivoSDK.h"
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "board_services.h"
#include "controller.h"
#include "counter_6472.h"
#include "digital_module.h"
#include "encoder_6535.h"
#include "motion/intp_state.h"
#include "motion/motion_state.h"
#include "motion_card_6546.h"
#include "scripted_module.h"

namespace kivo::fuzz {
namespace {

// Reads argument values from the input; past its end every value is 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }

    // Half of the time a value from the edges that matter (slot, channel, card
    // and table bounds, sign changes, extremes); otherwise any 32-bit value.
    int32_t value() {
        static constexpr int32_t kEdges[] = {
            0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 14, 19, 20, 31, 32, 63, 64, 97, 127, 128, 255, 256,
            2047, 2048, 32766, 32767, 32768, 65535, 65536, 0x7FFFF, 0x80000, -1, -2, -5, -128,
            -32768, -32769, INT_MIN, INT_MAX};
        const uint8_t pick = byte();
        if (pick & 1) return kEdges[(pick >> 1) % (sizeof kEdges / sizeof kEdges[0])];
        return static_cast<int32_t>(word());
    }
    uint32_t unsignedValue() { return static_cast<uint32_t>(value()); }
    uint8_t small() { return static_cast<uint8_t>(value()); }
    // Any float, NaN and infinities included, or a value in the usual spans.
    float real() {
        const uint8_t pick = byte();
        if (pick & 1) return static_cast<float>(static_cast<int8_t>(byte())) / 4.0f;
        const uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A count for a caller's buffer of `capacity` elements: mostly small, now
    // and then the edge values (negative, zero, past the capacity).
    int count(int capacity) {
        const int32_t v = value();
        if ((byte() & 0x0F) != 0 && (v < 0 || v > 64)) return v < 0 ? v : v % 65;
        return v > capacity ? capacity : v;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

using Call = void (*)(Input &);

constexpr int kSamples = 32766;  // the largest block an acquisition stores
constexpr uint8_t kLongBursts = 0xE0;  // scan burst lengths from here on count in 1024s

std::vector<PairReading> pairReadings;
int32_t samples[kSamples];
float values[kSamples];

// The controller of the input being run.
sim::Controller *controller = nullptr;

// The motion handshake and the stop waits have no time limit: a call that sends
// frames or waits is made only when the simulated hardware will end its waits
// soon. A card number that is not registered is refused without any port
// access. A registered card is served at once when the simulated card in the
// slot has an empty queue and both axes stand (every frame finds room, every
// burst runs in one tick); the empty bus shows the ready bit, so frames pass,
// but it shows busy for ever, so no wait is made on it.
sim::MotionCard6546 *motionModel() {
    return dynamic_cast<sim::MotionCard6546 *>(controller->module());
}
bool motionIdle() {
    const sim::MotionCard6546 *card = motionModel();
    return card != nullptr && card->queued() == 0 && !card->moving(sim::MotionCard6546::X) &&
           !card->moving(sim::MotionCard6546::Y);
}
bool framesEnd(uint8_t card) {
    return motion::registeredCard(card) == nullptr || controller->module() == nullptr ||
           motionIdle();
}
bool waitEnds(uint8_t card) { return motion::registeredCard(card) == nullptr || motionIdle(); }

// The stops flush the queue before their frames: on the simulated card they
// always find room.
void motionStop(Input &in, void (*stop)(uint8_t)) {
    const uint8_t card = in.small();
    if (framesEnd(card) || motionModel() != nullptr) stop(card);
}

// An interpolated move sends bursts until the card's queue is full, and on an
// empty bus it would never be full: its ticks run only on the simulated card
// (or on a card that is not registered, which ends the move at once).
bool ticksEnd(uint8_t card) { return motion::registeredCard(card) == nullptr || motionIdle(); }
bool pendingTicksEnd() { return ticksEnd(motion::intpState.move.intpCard); }

// The EEPROM write polls its ready line up to 327670 times (a million
// requests): it is made on slot 1 only when the line will show ready soon, on
// the simulated counter module (write cycle 2 ms) or the empty bus.
bool eepromPollEnds(int slot) {
    sim::Module *module = controller->module();
    return slot != 1 || module == nullptr || dynamic_cast<sim::Counter6472 *>(module) != nullptr;
}

// A single output bit of a slot.
void bitOutput(Input &in, void (*write)(int, int, int)) {
    const int slot = in.value(), bit = in.value();
    write(slot, bit, in.value());
}

// A flash write from the harness's buffer: offset, count, source, source size.
void flashWrite(Input &in, uint32_t (*write)(uintptr_t, uint32_t, void *, uint32_t)) {
    static uint8_t source[256];
    const uintptr_t offset = in.unsignedValue();
    const uint32_t count = in.unsignedValue();
    write(offset, count, source, in.byte() % (sizeof source + 1));
}

// A motion command with the card first, the rest from the input.
template <typename... Args>
void motionCommand(Input &in, void (*command)(uint8_t, Args...)) {
    const uint8_t card = in.small();
    if (!framesEnd(card)) return;
    const std::tuple<uint8_t, Args...> args{card, static_cast<Args>(in.value())...};
    std::apply(command, args);
}

// One entry per exported function, called with arbitrary arguments. Buffers are
// the harness's own, sized as each function documents.
const Call kCalls[] = {
    [](Input &in) { IoReadByte(in.unsignedValue()); },
    [](Input &in) { IoWriteByte(in.unsignedValue(), in.value()); },
    [](Input &in) {
        const uint32_t a = in.unsignedValue();
        const uint32_t b = in.unsignedValue();
        AutoScan(a, b, in.value());
    },
    [](Input &) { fnKivoSDK(); },
    [](Input &in) { GetSlotAddr(in.value()); },
    [](Input &in) { GetModuleType(in.value()); },
    [](Input &in) {
        char text[5];
        GetNameOfModule(in.value(), text);
    },
    [](Input &in) {
        char text[16];
        const int slot = in.value();
        GetNameOfModuleEx(slot, text, in.byte() % (sizeof text + 1));
    },
    [](Input &in) { ChangeSlotTo53M(in.value()); },
    // digital I/O
    [](Input &in) { GetDIOData32(in.value()); },
    [](Input &in) {
        const int slot = in.value();
        WriteDIOData32(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        ShowLED16(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        ShowLED32(slot, in.unsignedValue());
    },
    [](Input &in) { DI_8(in.value()); },
    [](Input &in) { DI_16(in.value()); },
    [](Input &in) { DI_32(in.value()); },
    [](Input &in) {
        const int slot = in.value();
        DO_8(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        DO_16(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        DO_32(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        DIO_DO_8(slot, in.unsignedValue());
    },
    [](Input &in) {
        const int slot = in.value();
        DIO_DO_16(slot, in.unsignedValue());
    },
    [](Input &in) { DO_8_RB(in.value()); },
    [](Input &in) { DO_16_RB(in.value()); },
    [](Input &in) { DO_32_RB(in.value()); },
    [](Input &in) { DIO_DO_8_RB(in.value()); },
    [](Input &in) { DIO_DO_16_RB(in.value()); },
    [](Input &in) { bitOutput(in, DO_8_BW); },
    [](Input &in) { bitOutput(in, DO_16_BW); },
    [](Input &in) { bitOutput(in, DO_32_BW); },
    [](Input &in) { bitOutput(in, DIO_DO_8_BW); },
    [](Input &in) { bitOutput(in, DIO_DO_16_BW); },
    [](Input &in) {
        const int slot = in.value();
        DI_8_BW(slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        DI_16_BW(slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        DI_32_BW(slot, in.value());
    },
    // controller services; an expired watchdog restarts the simulated controller
    [](Input &in) { EnableWDT(in.unsignedValue()); },
    [](Input &) { DisableWDT(); },
    [](Input &) { WatchDogReset(); },
    [](Input &in) { EnableOSWDT(in.unsignedValue()); },
    [](Input &) { DisableOSWDT(); },
    [](Input &) { WatchDogSWEven(); },
    [](Input &) { ClearWDTSWEven(); },
    [](Input &in) { WatchDogTimeOutType(in.unsignedValue()); },
    [](Input &) { reboot(); },
    [](Input &in) {
        const uint32_t block = in.unsignedValue();
        ReadEEP(block, in.unsignedValue());
    },
    [](Input &in) {
        const uint32_t block = in.unsignedValue(), address = in.unsignedValue();
        WriteEEP(block, address, in.unsignedValue());
    },
    [](Input &in) {
        const uint32_t bits = in.word();
        const uint8_t mac[6] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24),
                                in.byte(), in.byte()};
        // The platform takes up to six bytes; the parameter says how many.
        ProgramMAC(in.byte() % 7, mac);
    },
    [](Input &in) {
        uint8_t buffer[4];
        ReadMAC(in.unsignedValue(), buffer);
    },
    [](Input &) {
        uint8_t buffer[4];
        GetSystemSerialNumber(buffer);
    },
    [](Input &) {
        uint8_t buffer[4];
        GetKernelVersion(buffer);
    },
    [](Input &in) { flashWrite(in, FlashWriteString_Img); },
    [](Input &in) { flashWrite(in, FlashWriteString_Reg); },
    [](Input &in) { FlashErase_Img(in.unsignedValue()); },
    [](Input &in) { FlashErase_Reg(in.unsignedValue()); },
    [](Input &) {
        uint8_t buffer[4];
        GetFlashSize_Img(buffer);
    },
    [](Input &in) { WRITE_BYTE_Img(in.unsignedValue()); },
    [](Input &in) {
        uint32_t offset = in.unsignedValue();
        READ_BYTE_Img(&offset);
    },
    [](Input &) {
        char16_t text[100];
        GetOSversion(text);
    },
    [](Input &in) {
        char16_t text[100];
        GetOSversionEx(text, in.byte() % (100 + 1));
    },
    [](Input &) {
        char16_t text[15];
        GetSDKversion(text);
    },
    [](Input &in) {
        char16_t text[15];
        GetSDKversionEx(text, in.byte() % (15 + 1));
    },
    [](Input &) { GetTimeTicks(); },
    // analog input
    [](Input &in) { Init_6253A(in.value()); },
    [](Input &in) {
        const int slot = in.value(), channel = in.value(), gain = in.value();
        Set_6253A_Channel_Gain_Mode(slot, channel, gain, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        Set_6253A_LED(slot, in.unsignedValue());
    },
    [](Input &) { Get_AD_HValue(); },
    [](Input &in) { Get_AD_FValue(in.value()); },
    [](Input &) { Get_AD_IValue(); },
    [](Input &in) {
        const int slot = in.value(), channel = in.value(), gain = in.value();
        I6253A_AD_POLLING(slot, channel, gain, in.count(kSamples), samples);
    },
    [](Input &in) {
        const int32_t code = in.value();
        const int slot = in.value();
        HEX_TO_FLOAT(code, slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value(), gain = in.value();
        ARRAY_HEX_TO_FLOAT_ALL(samples, values, slot, gain, in.count(kSamples));
    },
    // analog output
    [](Input &in) { I6361_Initial(in.value()); },
    [](Input &in) {
        const int slot = in.value(), channel = in.value();
        I6361_VoltageOut(slot, channel, in.real());
    },
    [](Input &in) {
        const int slot = in.value(), channel = in.value();
        I6361_CurrentOut(slot, channel, in.real());
    },
    [](Input &in) {
        const int slot = in.value(), channel = in.value();
        I6361_VoltageHexOut(slot, channel, in.value());
    },
    [](Input &in) {
        const int slot = in.value(), channel = in.value();
        I6361_CurrentHexOut(slot, channel, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        I6361_VoltageOutReadBack(slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        I6361_CurrentOutReadBack(slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        I6361_VoltageHexOutReadBack(slot, in.value());
    },
    [](Input &in) {
        const int slot = in.value();
        I6361_CurrentHexOutReadBack(slot, in.value());
    },
    // counter module
    [](Input &in) { i6472_InitDriver(in.value()); },
    [](Input &in) {
        const int slot = in.value(), channel = in.value();
        i6472_SetChannelMode(slot, channel, static_cast<uint16_t>(in.value()));
    },
    [](Input &in) {
        uint16_t mode;
        const int slot = in.value();
        i6472_ReadChannelMode(slot, in.value(), &mode);
    },
    [](Input &in) {
        const int slot = in.value();
        i6472_Set6472XorRegister(slot, static_cast<uint16_t>(in.value()));
    },
    [](Input &in) {
        uint16_t value;
        i6472_ReadXorRegister(in.value(), &value);
    },
    [](Input &in) {
        const int slot = in.value(), filter = in.value();
        i6472_SetLowPassUs(slot, filter, static_cast<uint16_t>(in.value()));
    },
    [](Input &in) {
        uint16_t us;
        const int slot = in.value();
        i6472_ReadLowPassUs(slot, in.value(), &us);
    },
    [](Input &in) {
        uint16_t inputs;
        i6472_ReadDiXor(in.value(), &inputs);
    },
    [](Input &in) {
        uint16_t inputs;
        i6472_ReadDiXorLp(in.value(), &inputs);
    },
    [](Input &in) {
        const int slot = in.value();
        i6472_ClrCnt(slot, in.value());
    },
    [](Input &in) {
        uint32_t count;
        uint16_t high;
        const int slot = in.value();
        i6472_ReadCntUp(slot, in.value(), &count, &high);
    },
    [](Input &in) {
        uint32_t difference;
        uint16_t high;
        const int slot = in.value();
        if (i6472_ReadCntUpDown(slot, in.value(), &difference, &high) == 0)
            pairReadings.push_back({difference, high});
    },
    [](Input &in) {
        uint16_t value;
        uint32_t second, first;
        const int8_t slot = static_cast<int8_t>(in.value());
        i6472_ReadCntAndT(slot, static_cast<int8_t>(in.value()), &value, &second, &first);
    },
    [](Input &in) {
        // The scan serves one channel a call: a burst of calls with time between.
        // A long burst sees a channel wrap tens of thousands of times, as counts
        // beyond 2^31 and a carry into the high word need.
        const uint8_t length = in.byte();
        const int calls = length < kLongBursts ? length % 17 : (length - kLongBursts + 1) * 1024;
        const uint32_t gapUs = in.byte() * 100u;
        for (int i = 0; i < calls; ++i) {
            controller->advance(gapUs);
            i6472_AutoScan();
        }
    },
    [](Input &in) {
        float hz;
        const int slot = in.value();
        i6472_ReadFreq(slot, in.value(), &hz);
    },
    [](Input &in) {
        int16_t v[7];
        for (int16_t &x : v) x = static_cast<int16_t>(in.value());
        i6472_SetFreqConfiguration(in.value(), v[0], v[1], v[2], v[3], v[4], v[5]);
    },
    [](Input &in) {
        int16_t v[6];
        i6472_ReadFreqConfiguration(in.value(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    },
    [](Input &in) { i6472_EepWriteEnable(in.value()); },
    [](Input &in) { i6472_EepWriteDisable(in.value()); },
    [](Input &in) {
        const int slot = in.value();
        const uint16_t address = static_cast<uint16_t>(in.value());
        const uint16_t high = static_cast<uint16_t>(in.value());
        const uint16_t low = static_cast<uint16_t>(in.value());
        if (eepromPollEnds(slot)) i6472_EepWriteWord(slot, address, high, low);
    },
    [](Input &in) {
        uint16_t high, low;
        const int slot = in.value();
        i6472_EepReadWord(slot, static_cast<uint16_t>(in.value()), &high, &low);
    },
    // Pulse sources on the simulated counter module, where it is in the slot.
    [](Input &in) {
        const int channel = in.byte() % 8;
        const uint32_t hz = in.unsignedValue() % 3000000u;
        if (auto *counter = dynamic_cast<sim::Counter6472 *>(controller->module()))
            counter->setFrequency(channel, hz);
    },
    // encoder module
    [](Input &in) {
        const uint8_t card = in.small();
        i6535_REGISTRATION(card, in.value());
    },
    [](Input &in) {
        const uint8_t card = in.small(), m1 = in.small(), m2 = in.small();
        i6535_INIT_CARD(card, m1, m2, in.small());
    },
    [](Input &in) {
        const uint8_t card = in.small();
        i6535_GET_ENCODER(card, in.small());
    },
    [](Input &in) {
        const uint8_t card = in.small();
        i6535_RESET_ENCODER(card, in.small());
    },
    [](Input &in) { i6535_GET_INDEX(in.small()); },
    [](Input &in) { i6535_ENCODER32_ISR(in.small()); },
    [](Input &in) {
        const uint8_t card = in.small();
        i6535_RESET_ENCODER32(card, in.small());
    },
    [](Input &in) {
        const uint8_t card = in.small();
        i6535_GET_ENCODER32(card, in.small());
    },
    // motion card and commands
    [](Input &in) {
        const uint8_t card = in.small();
        i6546_REGISTRATION(card, in.value());
    },
    [](Input &in) { motionCommand(in, i6546_reset_fifo); },
    [](Input &in) { motionStop(in, i6546_STOP_ALL); },
    [](Input &in) { motionStop(in, i6546_RESET_SYSTEM); },
    [](Input &in) { motionStop(in, i6546_EMG_STOP); },
    [](Input &in) { motionCommand(in, i6546_LSP_ORG); },
    [](Input &in) { motionCommand(in, i6546_HSP_ORG); },
    [](Input &in) { motionCommand(in, i6546_HSD_ORG); },
    [](Input &in) { motionCommand(in, i6546_LSP_PULSE_MOVE); },
    [](Input &in) { motionCommand(in, i6546_HSP_PULSE_MOVE); },
    [](Input &in) { motionCommand(in, i6546_LSP_MOVE); },
    [](Input &in) { motionCommand(in, i6546_HSP_MOVE); },
    [](Input &in) { motionCommand(in, i6546_CSP_MOVE); },
    [](Input &in) { motionCommand(in, i6546_SLOW_DOWN); },
    [](Input &in) { motionCommand(in, i6546_SLOW_STOP); },
    [](Input &in) { motionCommand(in, i6546_SET_VAR); },
    [](Input &in) { motionCommand(in, i6546_SET_DEFDIR); },
    [](Input &in) { motionCommand(in, i6546_SET_MODE); },
    [](Input &in) { motionCommand(in, i6546_SET_SERVO_ON); },
    [](Input &in) { motionCommand(in, i6546_SET_NC); },
    [](Input &in) { motionCommand(in, i6546_STOP_X); },
    [](Input &in) { motionCommand(in, i6546_STOP_Y); },
    [](Input &in) { i6546_LIMIT_X(in.small()); },
    [](Input &in) { i6546_LIMIT_Y(in.small()); },
    [](Input &in) { i6546_IS_X_STOP(in.small()); },
    [](Input &in) { i6546_IS_Y_STOP(in.small()); },
    [](Input &in) {
        const uint8_t card = in.small();
        if (waitEnds(card)) i6546_WAIT_X(card);
    },
    [](Input &in) {
        const uint8_t card = in.small();
        if (waitEnds(card)) i6546_WAIT_Y(card);
    },
    // interpolated moves
    [](Input &in) { i6546_INTP_PROFILE(in.small()); },
    [](Input &in) { i6546_INTP_PROFILE_CSPD(in.unsignedValue()); },
    [](Input &in) { motionCommand(in, i6546_INTP_PULSE); },
    [](Input &in) { motionCommand(in, i6546_INTP_LINE); },
    [](Input &) {
        if (pendingTicksEnd()) intp_state_machine();
    },
    // The starts only set the move up; they send nothing.
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t dx = in.value(), dy = in.value();
        const uint32_t speed = in.unsignedValue();
        i6546_INTP_LINE02(card, dx, dy, speed, in.small());
    },
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t cx = in.value(), cy = in.value();
        const uint8_t direction = in.small();
        const uint32_t speed = in.unsignedValue();
        i6546_INTP_CIRCLE02(card, cx, cy, direction, speed, in.small());
    },
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t ex = in.value(), ey = in.value(), radius = in.value();
        const uint8_t direction = in.small();
        const uint32_t speed = in.unsignedValue();
        i6546_INTP_ARC02(card, ex, ey, radius, direction, speed, in.small());
    },
    // Drives the pending move: a run of advances, as an application does.
    [](Input &in) {
        const int calls = 1 + in.byte() % 64;
        for (int i = 0; i < calls && pendingTicksEnd() && i6546_INTP_STOP() != 0; ++i) {
            controller->advance(1000);
        }
    },
    [](Input &in) {
        const uint8_t card = in.small();
        if (pendingTicksEnd()) i6546_GET_CARD(card);
    },
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t dx = in.value(), dy = in.value();
        const uint32_t speed = in.unsignedValue();
        const uint8_t constant = in.small();
        if (ticksEnd(card)) i6546_LINE_CORE(card, dx, dy, speed, constant);
    },
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t cx = in.value(), cy = in.value();
        const uint8_t direction = in.small();
        const uint32_t speed = in.unsignedValue();
        const uint8_t constant = in.small();
        if (ticksEnd(card)) i6546_CIRCLE_CORE(card, cx, cy, direction, speed, constant);
    },
    [](Input &in) {
        const uint8_t card = in.small();
        const int32_t ex = in.value(), ey = in.value(), radius = in.value();
        const uint8_t direction = in.small();
        const uint32_t speed = in.unsignedValue();
        const uint8_t constant = in.small();
        if (ticksEnd(card)) i6546_ARC_CORE(card, ex, ey, radius, direction, speed, constant);
    },
    // Lets the simulated hardware run on: queues drain, moves end.
    [](Input &in) { controller->advance(in.byte() * 1000u); },
};

constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

// The module put into the slot for this input.
void insertModule(sim::Controller &controller, uint8_t choice) {
    switch (choice % 8) {
    case 0: controller.insert<sim::ScriptedModule>(static_cast<uint8_t>(choice / 8)); break;
    case 6: controller.insert<sim::DigitalModule>(); break;
    case 5: controller.insert<sim::Counter6472>(); break;
    case 1: controller.insert<sim::Encoder6535>(); break;
    case 2: controller.insert<sim::AnalogInput6253A>(); break;
    case 3: controller.insert<sim::AnalogOutput6361>(); break;
    case 4: controller.insert<sim::MotionCard6546>(); break;
    default: controller.removeModule(); break;
    }
}

}  // namespace

const std::vector<PairReading> &lastPairReadings() { return pairReadings; }

void runInput(const uint8_t *data, size_t size) {
    pairReadings.clear();
    Input in(data, size);
    sim::Controller sim;
    sim.trace().setEnabled(false);  // nothing reads it here
    sim.installBoard<sim::BoardServices>();
    controller = &sim;
    const KivoPlatform platform = sim.platform();
    KivoSetPlatform(&platform);
    insertModule(sim, in.byte());
    // Bounded: at most one call per input byte.
    for (size_t calls = 0; !in.done() && calls < size; ++calls) kCalls[in.byte() % kCallCount](in);
    KivoSetPlatform(nullptr);
    controller = nullptr;
}

}  // namespace kivo::fuzz
