// The simulated encoder module on its own: identification and index ports,
// the counter clear, the 16-bit wrap, the latched byte reads, movement in
// virtual time, and its C API.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "encoder_6535.h"
#include "kivosim.h"

namespace {

using kivo::sim::Encoder6535;

// Control bytes as the module decodes them.
constexpr uint8_t kClear = 0x00;  // counter held at 0, low byte selected
// Bit 2 lets the counter run, and bits 0 and 1 choose what the read port shows: 00 the low byte,
// 01 the high byte, 11 neither.
constexpr uint8_t kLow = 0x04;    // counting, low byte selected (latches)
constexpr uint8_t kHigh = 0x05;   // counting, high byte selected
constexpr uint8_t kIdle = 0x07;   // counting, between reads

TEST(EncoderModel, shows_its_identification_and_the_index_bits) {
    Encoder6535 model;
    EXPECT_EQ(model.read(0), 13);
    EXPECT_EQ(model.read(8), 0);
    EXPECT_TRUE(model.setIndex(5));
    EXPECT_EQ(model.read(8), 5);
    // The index has three bits, so 8 is the first value refused, and the earlier 5 must stay.
    EXPECT_FALSE(model.setIndex(8));
    EXPECT_EQ(model.read(8), 5);
    // Offsets that carry no register read as 0xFF.
    for (uint32_t offset : {1u, 10u, 12u, 62u, 63u}) EXPECT_EQ(model.read(offset), 0xFF) << offset;
}

TEST(EncoderModel, a_counter_is_held_at_0_while_its_clear_bit_is_0) {
    Encoder6535 model;
    model.setPosition(1, 1234);
    EXPECT_EQ(model.count(1), 0) << "power-on: held clear";
    // The release makes the present position the counter's origin: with 1234 as origin, position
    // 1300 counts as 66.
    model.write(0, kIdle);
    EXPECT_EQ(model.count(1), 0) << "counting starts from 0";
    model.setPosition(1, 1300);
    EXPECT_EQ(model.count(1), 66);
    // This is 0x03, the idle byte without bit 2, which shows that bit 2 alone holds the counter at
    // 0 whatever the byte selection.
    model.write(0, kClear | 0x03);
    model.setPosition(1, 2000);
    EXPECT_EQ(model.count(1), 0) << "still held";
    model.write(0, kIdle);
    // The origin is now 2000, so 1990 is -10, which reads as 65526 in 16 bits.
    model.setPosition(1, 1990);
    EXPECT_EQ(model.count(1), 65526) << "counts down from 0 after the release";
}

TEST(EncoderModel, each_control_port_drives_its_own_axis) {
    Encoder6535 model;
    for (int axis : {1, 2, 3}) model.setPosition(axis, 10 * axis);
    // The control port of an axis is 2 × (axis - 1). Axis 2 stands at 20 when released, so
    // position 25 later counts as 5, while axes 1 and 3 stay at 0 however they move.
    model.write(2, kIdle);  // releases axis 2 only
    EXPECT_EQ(model.count(1), 0);
    EXPECT_EQ(model.count(2), 0);
    model.setPosition(2, 25);
    EXPECT_EQ(model.count(2), 5);
    model.setPosition(1, 50);
    model.setPosition(3, 50);
    EXPECT_EQ(model.count(1), 0);
    EXPECT_EQ(model.count(3), 0);
    EXPECT_EQ(model.control(2), kIdle);
    EXPECT_EQ(model.control(1), kClear);
}

TEST(EncoderModel, the_counter_wraps_at_16_bits_both_ways) {
    Encoder6535 model;
    model.write(4, kIdle);  // axis 3 counts from position 0
    // The count is the position modulo 65536, also below zero: -196610 is three full turns and 2
    // counts back, giving 65534.
    for (const auto &[position, count] : {std::pair<int64_t, uint16_t>{65535, 65535},
                                          {65536 + 7, 7}, {-1, 65535}, {-65536 * 3 - 2, 65534}}) {
        model.setPosition(3, position);
        EXPECT_EQ(model.count(3), count) << position;
    }
}

TEST(EncoderModel, selecting_the_low_byte_latches_the_count_for_both_bytes) {
    Encoder6535 model;
    model.write(0, kIdle);
    model.setPosition(1, 0x12FF);
    model.write(0, kLow);
    EXPECT_EQ(model.read(2), 0xFF);
    // The step from 0x12FF to 0x1300 changes both bytes. Without the latch the high byte would
    // come back as 0x13, and the pair would read 0x13FF, 256 counts too far.
    model.setPosition(1, 0x1300);  // moves on while the two bytes are read
    model.write(0, kHigh);
    EXPECT_EQ(model.read(2), 0x12) << "the high byte of the latched count";
    model.write(0, kIdle);
    EXPECT_EQ(model.read(2), 0xFF) << "between reads the port is not driven";
    // Only selecting the low byte takes a new latch, so a reader has to begin each 16-bit read
    // with it. This one captures 0x1300.
    model.write(0, kLow);
    EXPECT_EQ(model.read(2), 0x00) << "a new read latches anew";
    model.write(0, kHigh);
    EXPECT_EQ(model.read(2), 0x13);
}

TEST(EncoderModel, an_axis_moves_at_its_speed_however_time_is_split) {
    Encoder6535 once, pieces;
    for (Encoder6535 *model : {&once, &pieces}) {
        model->setSpeed(1, 12345);
        model->setSpeed(2, -777);
        // This speed carries the position past the 32-bit range within the 2.5 seconds.
        model->setSpeed(3, 2000000000);
    }
    once.advanceTo(2500000);
    uint64_t now = 0;
    // The steps grow as 1, 10, 37, 118 microseconds and so on. In the first one axis 1 covers only
    // about 0.012 counts, so fractions have to be carried from call to call or the slow axes would
    // fall behind.
    for (uint64_t step = 1; now < 2500000; step = step * 3 + 7) {
        // advanceTo takes an absolute time, and the cap makes the last piece end exactly where the
        // single advance ended.
        now = std::min<uint64_t>(now + step, 2500000);
        pieces.advanceTo(now);
    }
    EXPECT_EQ(once.position(1), 30862);  // 12345 × 2.5, the half count not yet reached
    // -777 × 2.5 is -1942.5; the unfinished half count is dropped towards zero, as for the forward
    // axis.
    EXPECT_EQ(once.position(2), -1942);
    EXPECT_EQ(once.position(3), 5000000000);
    for (int axis : {1, 2, 3}) EXPECT_EQ(pieces.position(axis), once.position(axis)) << axis;
}

TEST(EncoderModel, a_restart_clears_the_control_bytes_and_keeps_the_positions) {
    Encoder6535 model;
    model.write(0, kIdle);
    model.setPosition(1, 500);
    // A running counter at 500 is needed first, otherwise the 0 after the restart would prove
    // nothing.
    ASSERT_EQ(model.count(1), 500);
    // With the control byte back at 0 the clear bit is active again, so the count drops to 0
    // although the axis has not moved.
    model.restart();
    EXPECT_EQ(model.control(1), 0);
    EXPECT_EQ(model.count(1), 0);
    EXPECT_EQ(model.position(1), 500);
}

TEST(EncoderModelApi, sets_moves_and_reads_the_axes_of_the_module_in_the_slot) {
    KivoSim *sim = kivosim_create();
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(kivosim_insert_encoder(sim), 1);
    EXPECT_STREQ(kivosim_module_name(sim), "6535");
    int64_t position = -1;
    // No control byte is written, so the counter is still held clear, yet the position moves: 1000
    // counts per second for 1.5 seconds takes -40000 to -38500.
    EXPECT_EQ(kivosim_encoder_set_position(sim, 2, -40000), 1);
    EXPECT_EQ(kivosim_encoder_set_speed(sim, 2, 1000), 1);
    kivosim_advance_us(sim, 1500000);
    EXPECT_EQ(kivosim_encoder_get_position(sim, 2, &position), 1);
    EXPECT_EQ(position, -38500);
    EXPECT_EQ(kivosim_encoder_set_index(sim, 6), 1);

    // Refusals: axes outside 1..3, index above 7, no place for the result.
    for (int axis : {0, 4, -1}) {
        EXPECT_EQ(kivosim_encoder_set_position(sim, axis, 1), 0) << axis;
        EXPECT_EQ(kivosim_encoder_set_speed(sim, axis, 1), 0) << axis;
        EXPECT_EQ(kivosim_encoder_get_position(sim, axis, &position), 0) << axis;
    }
    EXPECT_EQ(kivosim_encoder_set_index(sim, 8), 0);
    // Axis 1 is valid here, so the null result pointer alone causes the refusal.
    EXPECT_EQ(kivosim_encoder_get_position(sim, 1, nullptr), 0);

    // Another module in the slot: every encoder call refuses.
    kivosim_insert_plain(sim, 13);
    // The plain module was inserted with 13, the number the encoder model also shows as its
    // identification, so that number does not make it an encoder to these calls.
    EXPECT_EQ(kivosim_encoder_set_position(sim, 1, 1), 0);
    EXPECT_EQ(kivosim_encoder_set_speed(sim, 1, 1), 0);
    EXPECT_EQ(kivosim_encoder_get_position(sim, 1, &position), 0);
    EXPECT_EQ(kivosim_encoder_set_index(sim, 1), 0);
    kivosim_destroy(sim);

    // A null simulator is refused with 0 as well, rather than dereferenced.
    EXPECT_EQ(kivosim_insert_encoder(nullptr), 0);
    EXPECT_EQ(kivosim_encoder_set_position(nullptr, 1, 1), 0);
    EXPECT_EQ(kivosim_encoder_get_position(nullptr, 1, &position), 0);
}

}  // namespace
