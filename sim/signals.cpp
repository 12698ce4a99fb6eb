/*
 * Holds one table of everything that can be read or set on the simulated hardware, and the
 * functions that find, check and apply signals by name. makeGroups describes families such as
 * ai.{n} with their range, getter and setter; expand turns each family into numbered signals, and
 * listFor caches the resulting list for each kind of board and module. Values go through
 * checkSignalValue before applySignal, because the setters cast without checking. getSignal,
 * checkSignal and setSignal take the controller's mutex themselves; findSignal, signalsOf and
 * applySignal leave that to the caller. The lists and the table are kept for good, so pointers to
 * signals stay valid.
 */
#include "signals.h"

#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "board_services.h"
#include "controller.h"
#include "counter_6472.h"
#include "digital_module.h"
#include "encoder_6535.h"
#include "motion_card_6546.h"

namespace kivo::sim {
namespace {

// The largest 32-bit unsigned word, 2^32 - 1; checking against it keeps the cast in word() within
// range.
constexpr double kWord32 = 4294967295.0;
constexpr double kExactInteger = 9007199254740992.0;  // 2^53: every integer below is a double
// The limits of a signed 32-bit integer, used as the range of an encoder's speed so that its
// setter can cast to int32_t.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// The module in the slot as an M, or nullptr when the slot is empty or holds another kind. The
// getters below then answer 0 and the setters do nothing, so a signal looked up for one module
// does no harm on another.
template <typename M>
M *model(Controller &c) {
    return dynamic_cast<M *>(c.module());
}

// Gives nullptr for a board that does not implement BoardServices; its callers have to test for
// that, as the clock's signals exist on such a board too.
BoardServices *services(Controller &c) { return dynamic_cast<BoardServices *>(&c.board()); }

// Expects n from 0 to 31, as a larger shift is undefined. For the word 6, bit 1 gives 1.0 and bit
// 0 gives 0.0.
double bit(uint32_t word, int n) { return (word >> n) & 1u ? 1.0 : 0.0; }

// The cast drops a fraction and is defined only for 0 to kWord32, which checkSignalValue has to
// ensure beforehand.
uint32_t word(double value) { return static_cast<uint32_t>(value); }

// The motion card's limit and origin inputs, one bit of one axis.
template <int Axis, uint8_t Bit>
double motionInput(Controller &c, const int *) {
    auto *card = model<MotionCard6546>(c);
    return card != nullptr && (card->inputs(MotionCard6546::Axis(Axis)) & Bit) ? 1.0 : 0.0;
}
// Axis and bit are template arguments because a setter in the table receives only the controller,
// the index and the value. The present inputs are read first and one bit is changed, so the other
// switches of the axis keep their state.
template <int Axis, uint8_t Bit>
void setMotionInput(Controller &c, const int *, double value) {
    auto *card = model<MotionCard6546>(c);
    if (card == nullptr) return;
    const auto axis = MotionCard6546::Axis(Axis);
    const uint8_t inputs = card->inputs(axis);
    card->setInputs(axis, value != 0.0 ? uint8_t(inputs | Bit) : uint8_t(inputs & ~Bit));
}
// A position is converted to double, which is exact up to 2^53 pulses in either direction; that is
// the range the table gives for it.
template <int Axis>
double motionPosition(Controller &c, const int *) {
    auto *card = model<MotionCard6546>(c);
    return card != nullptr ? double(card->position(MotionCard6546::Axis(Axis))) : 0.0;
}
template <int Axis>
double motionMoving(Controller &c, const int *) {
    auto *card = model<MotionCard6546>(c);
    return card != nullptr && card->moving(MotionCard6546::Axis(Axis)) ? 1.0 : 0.0;
}
// One template serves both watchdogs, each use of it naming its watchdog in the table.
template <BoardServices::Watchdog Which>
double watchdogArmed(Controller &c, const int *) {
    auto *b = services(c);
    return b != nullptr && b->watchdogArmed(Which) ? 1.0 : 0.0;
}
// The counter is picked by a pointer to a member, so one template covers the fields of
// MotionFrameStats that the table lists.
template <uint64_t MotionFrameStats::*Field>
double frameCount(Controller &c, const int *) {
    auto *card = model<MotionCard6546>(c);
    return card != nullptr ? double(card->frameStats().*Field) : 0.0;
}

// Each entry gives, in order, the pattern, type, unit, minimum, maximum, first and last index for
// up to two braces, description, getter and setter. A null setter makes the signal read only.
// Patterns without braces carry {0, 0} and {-1, -1}, which expand does not count from. The first
// string of a group is its owner: "clock", "board", or exactly what the module's name() returns,
// since listFor compares the two.
std::vector<SignalGroup> makeGroups() {
    using T = SignalType;
    std::vector<SignalGroup> groups;
    groups.push_back({"clock", "Clock (always)", {
        {"clock.us", T::Int, "us", 0, kExactInteger, {0, 0}, {-1, -1},
         "virtual time since power-on, in microseconds",
         [](Controller &c, const int *) { return double(c.nowUs()); }, nullptr},
    }});
    // These signals exist only when the board implements BoardServices. Adding or changing an
    // entry also changes the page that signalsMarkdown writes.
    groups.push_back({"board", "Controller board (always)", {
        {"led", T::Int, "", 0, kWord32, {0, 0}, {-1, -1},
         "the pattern on the LED display of the module in slot 1 (16 or 32 LEDs, bit n LED n)",
         [](Controller &c, const int *) {
             auto *b = services(c);
             return b != nullptr ? double(b->slotOutput(1)->leds) : 0.0;
         },
         nullptr},
        {"board.eeprom.{block}.{address}", T::Int, "", 0, 255, {0, 0}, {7, 255},
         "byte {address} of block {block} of the board EEPROM (0xFF when erased)",
         [](Controller &c, const int *i) {
             // The first index is the block and the second the address, in the order of the
             // braces. With 8 blocks of 256 bytes this one family expands to 2048 signals.
             auto *b = services(c);
             return b != nullptr ? double(b->eepromByte(uint32_t(i[0]), uint32_t(i[1]))) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             // The range 0..255 has been checked before this point, so the cast to a byte loses
             // nothing.
             if (auto *b = services(c)) b->setEepromByte(uint32_t(i[0]), uint32_t(i[1]), uint8_t(v));
         }},
        {"board.serial", T::Int, "", 0, kWord32, {0, 0}, {-1, -1},
         "the serial number the board reports",
         [](Controller &c, const int *) {
             auto *b = services(c);
             return b != nullptr ? double(b->serialNumber()) : 0.0;
         },
         [](Controller &c, const int *, double v) {
             if (auto *b = services(c)) b->setSerialNumber(word(v));
         }},
        {"board.kernel_version", T::Int, "", 0, kWord32, {0, 0}, {-1, -1},
         "the kernel version word the board reports",
         [](Controller &c, const int *) {
             auto *b = services(c);
             return b != nullptr ? double(b->kernelVersion()) : 0.0;
         },
         [](Controller &c, const int *, double v) {
             if (auto *b = services(c)) b->setKernelVersion(word(v));
         }},
        {"board.watchdog.restarts", T::Int, "", 0, kWord32, {0, 0}, {-1, -1},
         "restarts of the controller made by an expired watchdog",
         [](Controller &c, const int *) { return double(c.restarts()); }, nullptr},
        {"board.watchdog.board.armed", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the board watchdog: 1 enabled (counting down to its timeout), 0 off",
         watchdogArmed<BoardServices::Watchdog::Board>, nullptr},
        {"board.watchdog.os.armed", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the operating-system watchdog: 1 enabled (counting down to its timeout), 0 off",
         watchdogArmed<BoardServices::Watchdog::Os>, nullptr},
        {"board.watchdog.event", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the watchdogs' software event: 1 from an expiry until the program clears it",
         [](Controller &c, const int *) {
             auto *b = services(c);
             // Whatever nonzero value the event has, it reads as 1, as a bool signal must.
             return b != nullptr ? double(b->softwareEvent() != 0) : 0.0;
         },
         nullptr},
    }});
    groups.push_back({"digital", "Digital I/O module (--module digital)", {
        {"di.{n}", T::Bool, "", 0, 1, {0, 0}, {31, 0},
         "digital input {n}: 1 active (the line pulled low), 0 open",
         [](Controller &c, const int *i) {
             auto *m = model<DigitalModule>(c);
             return m != nullptr ? bit(m->inputs(), i[0]) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             auto *m = model<DigitalModule>(c);
             if (m == nullptr) return;
             // The index runs from 0 to 31, so the shift stays inside the 32-bit word; an unsigned
             // 1 is needed for bit 31.
             const uint32_t mask = 1u << i[0];
             // One bit is changed in the word that the module holds now. With inputs 5, setting
             // di.1 gives 7, and clearing di.0 instead gives 4.
             m->setInputs(v != 0.0 ? m->inputs() | mask : m->inputs() & ~mask);
         }},
        {"do.{n}", T::Bool, "", 0, 1, {0, 0}, {31, 0}, "digital output {n}: 1 on",
         [](Controller &c, const int *i) {
             auto *m = model<DigitalModule>(c);
             return m != nullptr ? bit(m->outputs(), i[0]) : 0.0;
         },
         nullptr},
    }});
    // ai.{n} and ai.{n}.ma are two views of the same input: both read inputVolts, one as it is and
    // the other as a current through the shunt. Setting either one therefore changes what the
    // other shows.
    groups.push_back({"6253A", "Analog input module 6253A (--module 6253a)", {
        {"ai.{n}", T::Float, "V", -10, 10, {0, 0}, {7, 0}, "volts applied to analog input {n}",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogInput6253A>(c);
             return m != nullptr ? m->inputVolts(i[0]) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             if (auto *m = model<AnalogInput6253A>(c)) m->setVolts(i[0], v);
         }},
        {"ai.{n}.ma", T::Float, "mA", 0, 20, {0, 0}, {7, 0},
         "current into analog input {n} through its shunt (read on the 20 mA range); sets ai.{n}",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogInput6253A>(c);
             // Volts divided by ohms give amperes, times 1000 milliamperes. The range 0..20 limits
             // what can be set, not what is read: a negative voltage on the input shows as a
             // negative current.
             return m != nullptr ? m->inputVolts(i[0]) / AnalogInput6253A::kShuntOhms * 1000.0 : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             if (auto *m = model<AnalogInput6253A>(c)) m->setMilliamperes(i[0], v);
         }},
        {"ai.{n}.code", T::Int, "", -32768, 32767, {0, 0}, {7, 0},
         "the raw code of the last conversion finished on input {n} (signed 16 bits, uncalibrated)",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogInput6253A>(c);
             return m != nullptr ? double(m->lastCode(i[0])) : 0.0;
         },
         nullptr},
        {"ai.led", T::Int, "", 0, 65535, {0, 0}, {-1, -1}, "the module's own 16-LED pattern",
         [](Controller &c, const int *) {
             auto *m = model<AnalogInput6253A>(c);
             return m != nullptr ? double(m->ledPattern()) : 0.0;
         },
         nullptr},
    }});
    // These are outputs of the hardware, so no entry has a setter. Their ranges appear in the
    // generated page, but no value read is held to them.
    groups.push_back({"6361", "Analog output module 6361 (--module 6361)", {
        {"ao.{n}.volts", T::Float, "V", -12, 12, {0, 0}, {3, 0}, "volts that analog output {n} drives",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogOutput6361>(c);
             return m != nullptr ? m->volts(i[0]) : 0.0;
         },
         nullptr},
        {"ao.{n}.ma", T::Float, "mA", 0, 24, {0, 0}, {3, 0},
         "milliamperes that analog output {n} drives",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogOutput6361>(c);
             return m != nullptr ? m->milliamperes(i[0]) : 0.0;
         },
         nullptr},
        {"ao.{n}.code", T::Int, "", 0, 16383, {0, 0}, {3, 0}, "the 14-bit code last written to output {n}",
         [](Controller &c, const int *i) {
             auto *m = model<AnalogOutput6361>(c);
             return m != nullptr ? double(m->code(i[0])) : 0.0;
         },
         nullptr},
    }});
    groups.push_back({"6472", "Counter/frequency module 6472 (--module 6472)", {
        {"cnt.xor", T::Int, "", 0, 255, {0, 0}, {-1, -1},
         "the XOR register in front of the inputs as the module holds it (bit n channel n)",
         [](Controller &c, const int *) {
             auto *m = model<Counter6472>(c);
             return m != nullptr ? double(m->xorRegister()) : 0.0;
         },
         nullptr},
        {"cnt.{n}.hz", T::Float, "Hz", 0, 1000000, {0, 0}, {7, 0},
         "the pulse source of counter channel {n}: pulses a second, 0 stopped",
         [](Controller &c, const int *i) {
             auto *m = model<Counter6472>(c);
             return m != nullptr ? m->frequency(i[0]) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             // The frequency keeps its fraction, since the signal is a float.
             if (auto *m = model<Counter6472>(c)) m->setFrequency(i[0], v);
         }},
        {"cnt.{n}.input", T::Bool, "", 0, 1, {0, 0}, {7, 0},
         "static level of input {n} before the XOR register (1 to 0 behind it is one edge)",
         [](Controller &c, const int *i) {
             auto *m = model<Counter6472>(c);
             return m != nullptr ? bit(m->inputs(), i[0]) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             auto *m = model<Counter6472>(c);
             if (m == nullptr) return;
             // Eight channels fit a byte. The arithmetic below is done in int, so the result is
             // cast back to uint8_t.
             const uint8_t mask = uint8_t(1u << i[0]);
             m->setInputs(v != 0.0 ? uint8_t(m->inputs() | mask) : uint8_t(m->inputs() & ~mask));
         }},
        {"cnt.{n}.count", T::Int, "counts", 0, 65535, {0, 0}, {7, 0},
         "present value of the down-counter of channel {n}",
         [](Controller &c, const int *i) {
             auto *m = model<Counter6472>(c);
             // The down-counter is a 16-bit value that can wrap; the edges signal below is the one
             // to watch for a running total.
             return m != nullptr ? double(m->channelCounter(i[0])) : 0.0;
         },
         nullptr},
        {"cnt.{n}.edges", T::Int, "counts", 0, kExactInteger, {0, 0}, {7, 0},
         "counting edges channel {n} has seen since power-on",
         [](Controller &c, const int *i) {
             auto *m = model<Counter6472>(c);
             return m != nullptr ? double(m->channelEdges(i[0])) : 0.0;
         },
         nullptr},
    }});
    // Encoder axes are numbered from 1 to 3, unlike the channels of the other modules, which start
    // at 0. The methods that take an axis get this number unchanged; only the index bits need it
    // lowered by one.
    groups.push_back({"6535", "Encoder module 6535 (--module 6535)", {
        {"enc.{n}.position", T::Int, "counts", -kExactInteger, kExactInteger, {1, 0}, {3, 0},
         "position of encoder axis {n}; setting it makes the axis jump there (its counter counts the jump)",
         [](Controller &c, const int *i) {
             auto *m = model<Encoder6535>(c);
             return m != nullptr ? double(m->position(i[0])) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             // Every whole number in the range of 2^53 either way is exact as a double, so the
             // cast to int64_t gives the very count that was asked for.
             if (auto *m = model<Encoder6535>(c)) m->setPosition(i[0], int64_t(v));
         }},
        {"enc.{n}.speed", T::Int, "counts/s", kInt32Min, kInt32Max, {1, 0}, {3, 0},
         "speed of encoder axis {n} in counts per second of virtual time (negative: backwards)",
         [](Controller &c, const int *i) {
             auto *m = model<Encoder6535>(c);
             return m != nullptr ? double(m->speed(i[0])) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             if (auto *m = model<Encoder6535>(c)) m->setSpeed(i[0], int32_t(v));
         }},
        {"enc.{n}.count", T::Int, "counts", 0, 65535, {1, 0}, {3, 0},
         "the 16-bit counter of axis {n} as the card holds it",
         [](Controller &c, const int *i) {
             auto *m = model<Encoder6535>(c);
             return m != nullptr ? double(m->count(i[0])) : 0.0;
         },
         nullptr},
        {"enc.{n}.index", T::Bool, "", 0, 1, {1, 0}, {3, 0}, "the index bit of axis {n}",
         [](Controller &c, const int *i) {
             auto *m = model<Encoder6535>(c);
             // Axis 1 is bit 0 of the index word and axis 3 is bit 2.
             return m != nullptr ? bit(m->index(), i[0] - 1) : 0.0;
         },
         [](Controller &c, const int *i, double v) {
             auto *m = model<Encoder6535>(c);
             if (m == nullptr) return;
             // Uses the same shift by one as the getter, so that a bit set here is read back under
             // the same axis number.
             const uint8_t mask = uint8_t(1u << (i[0] - 1));
             m->setIndex(v != 0.0 ? uint8_t(m->index() | mask) : uint8_t(m->index() & ~mask));
         }},
    }});
    using MS = MotionFrameStats;
    // The constants are constexpr because they are used as template arguments of motionInput and
    // setMotionInput.
    constexpr uint8_t kPlus = MotionInput::LimitPlus, kMinus = MotionInput::LimitMinus,
                      kOrigin = MotionInput::Origin;
    // The axes have letters, not numbers, so they cannot be a brace in a pattern: each axis has
    // entries of its own, with template argument 0 for X and 1 for Y. An entry changed for one
    // axis usually needs the same change for the other.
    groups.push_back({"6546", "Motion control module 6546 (--module 6546)", {
        {"motion.x.position", T::Int, "pulses", -kExactInteger, kExactInteger, {0, 0}, {-1, -1},
         "position of the X axis in pulses since power-on", motionPosition<0>, nullptr},
        {"motion.y.position", T::Int, "pulses", -kExactInteger, kExactInteger, {0, 0}, {-1, -1},
         "position of the Y axis in pulses since power-on", motionPosition<1>, nullptr},
        {"motion.x.moving", T::Bool, "", 0, 1, {0, 0}, {-1, -1}, "the X axis's moving bit",
         motionMoving<0>, nullptr},
        {"motion.y.moving", T::Bool, "", 0, 1, {0, 0}, {-1, -1}, "the Y axis's moving bit",
         motionMoving<1>, nullptr},
        {"motion.x.limit_plus", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the X axis's plus limit switch: 1 closed, stops motion in the plus direction",
         motionInput<0, kPlus>, setMotionInput<0, kPlus>},
        {"motion.x.limit_minus", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the X axis's minus limit switch: 1 closed, stops motion in the minus direction",
         motionInput<0, kMinus>, setMotionInput<0, kMinus>},
        {"motion.x.origin", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the X axis's origin switch: 1 closed, ends an origin search",
         motionInput<0, kOrigin>, setMotionInput<0, kOrigin>},
        {"motion.y.limit_plus", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the Y axis's plus limit switch: 1 closed, stops motion in the plus direction",
         motionInput<1, kPlus>, setMotionInput<1, kPlus>},
        {"motion.y.limit_minus", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the Y axis's minus limit switch: 1 closed, stops motion in the minus direction",
         motionInput<1, kMinus>, setMotionInput<1, kMinus>},
        {"motion.y.origin", T::Bool, "", 0, 1, {0, 0}, {-1, -1},
         "the Y axis's origin switch: 1 closed, ends an origin search",
         motionInput<1, kOrigin>, setMotionInput<1, kOrigin>},
        {"motion.queued", T::Int, "", 0, double(MotionCard6546::kMaxQueueCapacity), {0, 0}, {-1, -1},
         "commands waiting in the card's queue",
         [](Controller &c, const int *) {
             auto *card = model<MotionCard6546>(c);
             return card != nullptr ? double(card->queued()) : 0.0;
         },
         nullptr},
        {"motion.frames.good", T::Int, "", 0, kExactInteger, {0, 0}, {-1, -1},
         "frames checked and queued", frameCount<&MS::good>, nullptr},
        {"motion.frames.bad", T::Int, "", 0, kExactInteger, {0, 0}, {-1, -1},
         "frames refused: broken, check byte, complement, copies or sequence number",
         frameCount<&MS::bad>, nullptr},
        {"motion.frames.repeated", T::Int, "", 0, kExactInteger, {0, 0}, {-1, -1},
         "frames dropped as a repeat of the last good one", frameCount<&MS::repeated>, nullptr},
        {"motion.frames.overflowed", T::Int, "", 0, kExactInteger, {0, 0}, {-1, -1},
         "good frames dropped because the queue was full", frameCount<&MS::overflowed>, nullptr},
        {"motion.frames.rejected", T::Int, "", 0, kExactInteger, {0, 0}, {-1, -1},
         "queued commands whose parameters the card could not carry out",
         frameCount<&MS::rejected>, nullptr},
    }});
    return groups;
}

// The names of a pattern's braces, in order ("{block}", "{address}").
std::vector<std::string> placeholders(const std::string &pattern) {
    std::vector<std::string> names;
    // For "board.eeprom.{block}.{address}" this gives "{block}" and "{address}", braces included,
    // so the names can be searched for as they are. An opening brace in a pattern is expected to
    // have its closing one.
    for (size_t open = pattern.find('{'); open != std::string::npos; open = pattern.find('{', open + 1)) {
        names.push_back(pattern.substr(open, pattern.find('}', open) - open + 1));
    }
    return names;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Makes one signal for each index, the second index running fastest: enc.{n}.position gives axes
// 1, 2 and 3. Each signal keeps a pointer to its family, so the family must come from the lasting
// table of signalGroups and not from a copy.
void expand(const SignalFamily &family, std::vector<Signal> &out) {
    const std::vector<std::string> names = placeholders(family.pattern);
    // The number of braces decides, not the limits: for a pattern without braces, {0, 0} and {-1,
    // -1} would give a count of 0 and the signal would be lost.
    const int count0 = names.size() > 0 ? family.last[0] - family.first[0] + 1 : 1;
    const int count1 = names.size() > 1 ? family.last[1] - family.first[1] + 1 : 1;
    for (int a = 0; a < count0; ++a) {
        for (int b = 0; b < count1; ++b) {
            Signal signal{family.pattern, family.description, &family,
                          {family.first[0] + a, family.first[1] + b}};
            // The number goes into the description as well as the name. There are two index
            // places, so a third brace in a pattern would stay as it is.
            for (size_t k = 0; k < names.size() && k < 2; ++k) {
                const std::string number = std::to_string(signal.index[k]);
                signal.name = replaceAll(signal.name, names[k], number);
                signal.description = replaceAll(signal.description, names[k], number);
            }
            out.push_back(std::move(signal));
        }
    }
}

// The signals in table order with an index by name. The index holds positions and not pointers, so
// it stays right when the list is moved into the cache.
struct SignalList {
    std::vector<Signal> signals;
    std::unordered_map<std::string, size_t> byName;
};

// One list per kind of board and module, made on first use and kept.
const SignalList &listFor(bool boardServices, const std::string &moduleName) {
    // The cache has a lock of its own because findSignalFor reaches it without a controller, and
    // so without the controller's mutex.
    static std::mutex mutex;
    // The elements of a std::map do not move when others are added, and none is ever removed here.
    // The references and Signal pointers handed out rely on that after the lock is released.
    static std::map<std::pair<bool, std::string>, SignalList> lists;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = lists.find({boardServices, moduleName});
    if (found != lists.end()) return found->second;
    SignalList list;
    for (const SignalGroup &group : signalGroups()) {
        const std::string owner = group.owner;
        // An empty slot has the name "", which matches no owner, so it leaves the clock's and the
        // board's signals. The same goes for a module that has no group in the table, such as one
        // named "scripted".
        const bool present = owner == "clock" || (owner == "board" && boardServices) || owner == moduleName;
        if (!present) continue;
        for (const SignalFamily &family : group.families) expand(family, list.signals);
    }
    for (size_t i = 0; i < list.signals.size(); ++i) list.byName.emplace(list.signals[i].name, i);
    return lists.emplace(std::make_pair(boardServices, moduleName), std::move(list)).first->second;
}

// The list is chosen anew on each call from the board and module in place, so a module swapped in
// is seen at once. The caller should hold the controller's mutex while the module is looked at.
const SignalList &listOf(const Controller &controller) {
    const bool boardServices = dynamic_cast<const BoardServices *>(&controller.board()) != nullptr;
    const Module *module = controller.module();
    return listFor(boardServices, module != nullptr ? module->name() : "");
}

std::string unitSuffix(const SignalFamily &family) {
    // The space belongs to the suffix, so a signal without a unit leaves no trailing blank.
    return *family.unit != 0 ? std::string(" ") + family.unit : std::string();
}

}  // namespace

const char *signalTypeName(SignalType type) {
    switch (type) {
    case SignalType::Bool: return "bool";
    case SignalType::Int: return "int";
    case SignalType::Float: return "float";
    }
    return "float";
}

// Built once on first use and constant from then on, which is what allows the signals to point at
// their families.
const std::vector<SignalGroup> &signalGroups() {
    static const std::vector<SignalGroup> groups = makeGroups();
    return groups;
}

// The clock and the board own groups too but are not modules, so their names give nullptr, as do
// "" and unknown names.
const SignalGroup *moduleSignalGroup(const std::string &moduleName) {
    for (const SignalGroup &group : signalGroups())
        if (moduleName == group.owner && moduleName != "clock" && moduleName != "board") return &group;
    return nullptr;
}

const std::vector<Signal> &signalsOf(const Controller &controller) { return listOf(controller).signals; }

// The pointer stays valid after the module is exchanged, but its getter then finds another module
// and answers 0, so look the name up again after a swap.
const Signal *findSignal(const Controller &controller, const std::string &name) {
    const SignalList &list = listOf(controller);
    const auto found = list.byName.find(name);
    return found != list.byName.end() ? &list.signals[found->second] : nullptr;
}

// Needs no controller: it takes the board to have BoardServices and the module to be the one
// named. That is how a scenario is checked before its module is in the slot.
const Signal *findSignalFor(const std::string &moduleModel, const std::string &name) {
    const SignalList &list = listFor(true, moduleModel);
    const auto found = list.byName.find(name);
    return found != list.byName.end() ? &list.signals[found->second] : nullptr;
}

// Tries the list of each owner in turn. The clock and board groups are looked up with an empty
// slot, as neither is the name of a module. This tells a name that exists for some other module
// from one that exists nowhere.
const Signal *findSignalOfAnyModule(const std::string &name) {
    for (const SignalGroup &group : signalGroups()) {
        const std::string owner = group.owner;
        if (const Signal *s = findSignalFor(owner == "clock" || owner == "board" ? "" : owner, name)) return s;
    }
    return nullptr;
}

std::string formatSignalValue(double value) {
    // Whole numbers are written without a point or exponent, so 1000000 stays "1000000". The limit
    // keeps the cast to long long in range, and infinity and NaN go to the stream below.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) <= kExactInteger) {
        return std::to_string(static_cast<long long>(value));
    }
    std::ostringstream text;
    // Fifteen digits hide the rounding of binary fractions: 0.1 + 0.2 is written as 0.3.
    text.precision(15);
    text << value;
    return text.str();
}

std::string signalRange(const SignalFamily &family) {
    // For ai.{n} this gives "-10..10 V".
    return formatSignalValue(family.minimum) + ".." + formatSignalValue(family.maximum) +
           unitSuffix(family);
}

// The order of the tests decides which reason the user sees: 2 on a bool signal is reported as not
// 0 or 1, not as outside its range. `error` is written only on refusal.
bool checkSignalValue(const Signal &signal, double value, std::string &error) {
    const SignalFamily &family = *signal.family;
    if (signal.readOnly()) {
        error = signal.name + " is read only";
        return false;
    }
    // NaN needs a test of its own, because each comparison in the range test below is false for it
    // and would let it through.
    if (std::isnan(value)) {
        error = signal.name + ": not a number";
        return false;
    }
    if (family.type == SignalType::Bool && value != 0.0 && value != 1.0) {
        error = signal.name + ": " + formatSignalValue(value) + " is not 0 or 1";
        return false;
    }
    // Both ends of the range are allowed. Infinity is refused here, since the limits are finite.
    if (value < family.minimum || value > family.maximum) {
        error = signal.name + ": " + formatSignalValue(value) + " is outside " + signalRange(family);
        return false;
    }
    if (family.type == SignalType::Int && value != std::floor(value)) {
        error = signal.name + ": " + formatSignalValue(value) + " is not a whole number";
        return false;
    }
    return true;
}

// Checks nothing: the signal must have a setter and the value must have passed checkSignalValue,
// or be known to be in range. The caller holds the controller's mutex.
void applySignal(Controller &controller, const Signal &signal, double value) {
    signal.family->set(controller, signal.index, value);
}

bool getSignal(Controller &controller, const std::string &name, double &value, std::string &error) {
    // Held over both the lookup and the read, so the module cannot be exchanged between them.
    // `value` is left alone when the name is unknown.
    std::lock_guard<SimMutex> lock(controller.mutex());
    const Signal *signal = findSignal(controller, name);
    if (signal == nullptr) {
        const Module *module = controller.module();
        error = "no signal named '" + name + "' (slot: " + (module != nullptr ? module->name() : "empty") + ")";
        return false;
    }
    value = signal->family->get(controller, signal->index);
    return true;
}

namespace {

// The signal of that name that takes `value`; nullptr with the reason otherwise.
const Signal *signalTaking(const Controller &controller, const std::string &name, double value, std::string &error) {
    const Signal *signal = findSignal(controller, name);
    if (signal == nullptr) {
        const Module *module = controller.module();
        error = "no signal named '" + name + "' (slot: " + (module != nullptr ? module->name() : "empty") + ")";
        return nullptr;
    }
    // checkSignalValue has filled in the reason when this gives nullptr.
    return checkSignalValue(*signal, value, error) ? signal : nullptr;
}

}  // namespace

// Makes the same checks as setSignal without changing anything. The answer holds for the module in
// the slot at that moment, since the mutex is released on return.
bool checkSignal(Controller &controller, const std::string &name, double value, std::string &error) {
    std::lock_guard<SimMutex> lock(controller.mutex());
    return signalTaking(controller, name, value, error) != nullptr;
}

bool setSignal(Controller &controller, const std::string &name, double value, std::string &error) {
    std::lock_guard<SimMutex> lock(controller.mutex());
    const Signal *signal = signalTaking(controller, name, value, error);
    if (signal == nullptr) return false;
    // A board EEPROM byte set from outside is kept in the state file too. One
    // that the file cannot take is put back and refused with the reason: a
    // change acknowledged and then lost, or refused and then saved later,
    // would both be changes without a word.
    const uint64_t revision = controller.board().nonVolatileRevision();
    // Kept so that a change the state file refuses can be undone; it has to be read before the new
    // value is applied.
    const double before = signal->family->get(controller, signal->index);
    applySignal(controller, *signal, value);
    // A revision that has moved shows that this change touched something the state file keeps. A
    // board that cannot tell its revision is taken to have changed, so that a failed save is not
    // passed over.
    const bool persistent = revision == Board::kUnknownRevision || controller.board().nonVolatileRevision() != revision;
    // A failed save matters only for a persistent change. Setting ai.0 still succeeds while the
    // state file cannot be written, whereas an EEPROM byte goes on to be put back.
    if (controller.syncStateFile() || !persistent) return true;
    // The reason is copied before the second syncStateFile below, which may change what stateError
    // reports.
    error = signal->name + " not set: " + controller.stateError();
    applySignal(controller, *signal, before);
    controller.syncStateFile();  // the file holds what is in place again
    return false;
}

// Writes the page from the table alone, without a controller, so it lists every group whatever is
// in the slot. Families are shown by their pattern and not expanded: the 2048 EEPROM signals take
// one row.
std::string signalsMarkdown() {
    std::ostringstream page;
    page << "# Signals of the simulated controller\n\n"
            "Everything that can be set or watched on the simulated hardware, by the one name\n"
            "that `kivo set`, `kivo get`, `kivo watch`, scenario files, the panel and the Python\n"
            "package use. Only the clock's and the board's signals and those of the module in\n"
            "the slot exist. Channels are counted as the library counts them; `{n}` stands for\n"
            "each channel number in the range given. Access `set` means the signal can be set;\n"
            "`read` signals are outputs of the hardware.\n\n"
            "This page is generated from the simulator's signal table (`kivo info --signals-markdown`);\n"
            "a test checks that it matches.\n";
    for (const SignalGroup &group : signalGroups()) {
        page << "\n## " << group.title << "\n\n"
             << "| signal | type | range | access | what it is |\n"
             << "|---|---|---|---|---|\n";
        for (const SignalFamily &family : group.families) {
            std::string numbers;
            const std::vector<std::string> names = placeholders(family.pattern);
            for (size_t k = 0; k < names.size() && k < 2; ++k) {
                // Adds the index ranges behind the description: for the EEPROM family "; {block} =
                // 0..7, {address} = 0..255", and nothing for a pattern without braces.
                numbers += (k == 0 ? "; " : ", ") + names[k] + " = " + std::to_string(family.first[k]) + ".." +
                           std::to_string(family.last[k]);
            }
            page << "| `" << family.pattern << "` | " << signalTypeName(family.type) << " | "
                 << signalRange(family) << " | " << (family.set != nullptr ? "set" : "read") << " | "
                 << family.description << numbers << " |\n";
        }
    }
    return page.str();
}

}  // namespace kivo::sim
