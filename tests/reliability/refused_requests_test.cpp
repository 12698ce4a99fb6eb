// A platform layer that refuses every request: each operation keeps the result
// it documents for a refused request (a refused read gives 0, a refused call
// gives 0), no byte reaches the module, and nothing waits for ever.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "board_services.h"
#include "counter_6472.h"
#include "digital_module.h"
#include "encoder_6535.h"
#include "motion_card_6546.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::Controller;
using kivo::sim::EventKind;

constexpr uint8_t kCard = 3;

struct RefusedCase {
    const char *name;
    void (*insert)(Controller &sim);   // the module in the slot
    void (*prepare)(Controller &sim);  // runs while the platform still accepts
    double (*call)();                  // runs while every request is refused
    double expected;
};

void encoder(Controller &sim) { sim.insert<kivo::sim::Encoder6535>(); }
void analogInput(Controller &sim) { sim.insert<kivo::sim::AnalogInput6253A>(); }
void analogOutput(Controller &sim) { sim.insert<kivo::sim::AnalogOutput6361>(); }
void motionId(Controller &sim) { sim.insert<kivo::sim::ScriptedModule>(14); }
void nothing(Controller &) {}

void encoderReady(Controller &sim) {
    auto &model = sim.insert<kivo::sim::Encoder6535>();
    ASSERT_EQ(i6535_REGISTRATION(kCard, 1), 1);
    i6535_INIT_CARD(kCard, 0, 0, 0);
    model.setPosition(1, 1000);
    i6535_RESET_ENCODER32(kCard, 1);  // previous reading 1000, total 0
}

// The board services and a digital module, with output 0x1234 recorded for
// slot 1 and 0xAB in the board EEPROM at block 1, address 5.
void boardAndDigital(Controller &sim) {
    sim.installBoard<kivo::sim::BoardServices>();
    sim.insert<kivo::sim::DigitalModule>();
}
void boardWritten(Controller &) {
    ASSERT_NE(DO_16(1, 0x1234), 0);
    ASSERT_NE(WriteEEP(1, 5, 0xAB), 0);
}

void counter(Controller &sim) { sim.insert<kivo::sim::Counter6472>(); }
void counterReady(Controller &sim) {
    sim.insert<kivo::sim::Counter6472>();
    ASSERT_EQ(i6472_InitDriver(1), 0);
}

void motionRegistered(Controller &sim) {
    sim.insert<kivo::sim::MotionCard6546>();
    ASSERT_EQ(i6546_REGISTRATION(kCard, 1), 1);
}

void inputSelected(Controller &) {
    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
}

const RefusedCase kCases[] = {
    {"a_port_read_gives_0", encoder, nothing,
     [] { return double(IoReadByte(kivo::sim::kSlotBase)); }, 0},
    {"module_identification_gives_class_0", encoder, nothing,
     [] { return double(GetModuleType(1)); }, 0},
    {"the_module_name_is_the_base_number_alone", encoder, nothing,
     [] {
         char text[5] = "xxxx";
         const int number = GetNameOfModule(1, text);
         return std::strcmp(text, "6410") == 0 ? double(number) : -1.0;
     },
     0},
    // Digital I/O: inputs read 0, so they show every input active; the board
    // commands are refused, so the outputs report it and the record reads 0.
    {"digital_inputs_read_as_all_active", boardAndDigital, boardWritten,
     [] { return double(DI_8(1)); }, 0xFF},
    {"a_digital_output_reports_the_refused_record", boardAndDigital, boardWritten,
     [] { return double(DO_16(1, 0x5678)); }, 0},
    {"a_digital_read_back_gives_0", boardAndDigital, boardWritten,
     [] { return double(DO_16_RB(1)); }, 0},
    // Controller services: each hands back the refusal as its row says.
    {"the_serial_number_reports_the_refusal", boardAndDigital, boardWritten,
     [] {
         uint8_t buffer[4] = {};
         return double(GetSystemSerialNumber(buffer));
     },
     1},
    {"a_board_eeprom_byte_reads_0", boardAndDigital, boardWritten,
     [] { return double(ReadEEP(1, 5)); }, 0},
    {"a_board_eeprom_write_gives_the_call_result", boardAndDigital, boardWritten,
     [] { return double(WriteEEP(1, 5, 0x11)); }, 0},
    {"the_watchdog_event_reads_0", boardAndDigital, boardWritten,
     [] { return double(WatchDogSWEven()); }, 0},
    {"reboot_gives_the_call_result", boardAndDigital, boardWritten,
     [] { return double(reboot()); }, 0},
    {"encoder_registration_is_refused", encoder, nothing,
     [] { return double(i6535_REGISTRATION(kCard, 1)); }, 0},
    {"motion_registration_is_refused", motionId, nothing,
     [] { return double(i6546_REGISTRATION(kCard, 1)); }, 0},
    {"an_encoder_counter_reads_0", encoderReady, nothing,
     [] { return double(i6535_GET_ENCODER(kCard, 1)); }, 0},
    {"the_encoder_index_bits_read_0", encoderReady, nothing,
     [] { return double(i6535_GET_INDEX(kCard)); }, 0},
    // The counter reads 0 instead of 1000: the accumulation counts the step
    // from the previous reading, as for any counter that jumped to 0.
    {"an_encoder_total_counts_the_step_to_a_reading_of_0", encoderReady, nothing,
     [] { return double(i6535_GET_ENCODER32(kCard, 1)); }, -1000},
    // Status reads of 0 show a card neither busy nor moving: the waits end.
    {"a_motion_wait_returns", motionRegistered, nothing,
     [] {
         i6546_WAIT_X(kCard);
         i6546_WAIT_Y(kCard);
         return 1.0;
     },
     1},
    {"a_motion_axis_counts_as_stopped", motionRegistered, nothing,
     [] { return double(i6546_IS_X_STOP(kCard) + i6546_IS_Y_STOP(kCard)); }, 2},
    {"the_motion_status_bytes_read_0", motionRegistered, nothing,
     [] { return double(i6546_LIMIT_X(kCard) | i6546_LIMIT_Y(kCard)); }, 0},
    {"the_counter_driver_finds_no_counter_module", counter, nothing,
     [] { return double(i6472_InitDriver(1)); }, 4},
    // The EEPROM's ready line reads 0 for the whole poll.
    {"a_counter_eeprom_write_times_out", counterReady, nothing,
     [] { return double(i6472_EepWriteWord(1, 3, 0x12, 0x34)); }, -5},
    {"a_counter_eeprom_word_reads_0", counterReady, nothing,
     [] {
         uint16_t high = 7, low = 7;
         const int status = i6472_EepReadWord(1, 3, &high, &low);
         return double(status * 0x10000 + high * 0x100 + low);
     },
     0},
    {"an_analog_initialisation_reads_zero_words_so_every_code_converts_to_0", analogInput,
     nothing,
     [] {
         Init_6253A(1);
         return double(HEX_TO_FLOAT(12345, 1, 0));
     },
     0},
    {"a_conversion_that_never_shows_ready_converts_raw_code_0", analogInput, inputSelected,
     [] { return double(Get_AD_FValue(0) == HEX_TO_FLOAT(0, 1, 0)); }, 1},
    {"a_block_acquisition_stores_nothing_and_reports_every_sample_lost", analogInput,
     inputSelected,
     [] {
         int32_t buffer[6] = {7, 7, 7, 7, 7, 7};
         const int32_t lost = I6253A_AD_POLLING(1, 0, 0, 5, buffer);
         for (int32_t v : buffer)
             if (v != 7) return -1.0;
         return double(lost);
     },
     5},
    {"an_analog_output_read_back_keeps_the_value_given", analogOutput, nothing,
     [] {
         I6361_Initial(1);
         I6361_VoltageOut(1, 2, 3.5f);
         return double(I6361_VoltageOutReadBack(1, 2));
     },
     3.5},
};

class RefusedRequests : public kivo::test::SimTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequests, keep_the_documented_result_and_reach_no_module) {
    const RefusedCase &c = GetParam();
    c.insert(sim);
    c.prepare(sim);
    clearTrace();
    sim.setRefuseRequests(true);
    EXPECT_EQ(c.call(), c.expected);
    sim.setRefuseRequests(false);
    for (const kivo::sim::Event &event : sim.trace().events()) {
        EXPECT_NE(event.kind, EventKind::PortRead);
        EXPECT_NE(event.kind, EventKind::PortWrite);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, RefusedRequests, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
