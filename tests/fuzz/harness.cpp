#include "harness.h"

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "KivoSDK.h"
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "controller.h"
#include "encoder_6535.h"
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
int32_t samples[kSamples];
float values[kSamples];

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
    [](Input &in) {
        const uint8_t card = in.small();
        i6546_REGISTRATION(card, in.value());
    },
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
};

constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

// The module put into the slot for this input.
void insertModule(sim::Controller &controller, uint8_t choice) {
    switch (choice % 5) {
    case 0: controller.insert<sim::ScriptedModule>(static_cast<uint8_t>(choice / 5)); break;
    case 1: controller.insert<sim::Encoder6535>(); break;
    case 2: controller.insert<sim::AnalogInput6253A>(); break;
    case 3: controller.insert<sim::AnalogOutput6361>(); break;
    default: controller.removeModule(); break;
    }
}

}  // namespace

void runInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    sim::Controller controller;
    controller.trace().setEnabled(false);  // nothing reads it here
    const KivoPlatform platform = controller.platform();
    KivoSetPlatform(&platform);
    insertModule(controller, in.byte());
    // Bounded: at most one call per input byte.
    for (size_t calls = 0; !in.done() && calls < size; ++calls) kCalls[in.byte() % kCallCount](in);
    KivoSetPlatform(nullptr);
}

}  // namespace kivo::fuzz
