// The simulated controller on its own: request decoding, routing by address,
// the virtual clock, the trace and the scripted module.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "controller.h"
#include "kivo_protocol.h"
#include "scripted_module.h"

namespace {

using namespace kivo::sim;

// A board that keeps the last request of each form and answers as told.
class CapturingBoard : public Board {
public:
    // The reply is filled in even when the board is told to refuse, so a test can set acceptance
    // and answer apart.
    bool record(const PlatformRequest &request, PlatformReply &reply) override {
        lastRecord = request;
        reply.longResult = 0x12345678;
        return accept;
    }
    bool cell(CellCall &call) override {
        // Copies the call before the cell is overwritten. The copy still holds the caller's
        // pointers, so they are good only as long as the caller's buffers.
        lastCell = call;
        *call.cell = 0xC0FFEE;
        // Writes one byte, and only if the caller gave room for it; requests without output pass
        // through here too.
        if (call.out != nullptr && call.outSize >= 1) static_cast<uint8_t *>(call.out)[0] = 0x5A;
        return accept;
    }
    bool accept = true;
    PlatformRequest lastRecord{};
    CellCall lastCell{};
};

// A module that remembers the times it was advanced to.
class TimedModule : public Module {
public:
    uint8_t read(uint32_t) override { return 0; }
    void write(uint32_t, uint8_t) override {}
    void advanceTo(uint64_t nowUs) override { times.push_back(nowUs); }
    void restart() override { ++restarts; }
    const char *name() const override { return "timed"; }
    std::vector<uint64_t> times;
    int restarts = 0;
};

// Drives the controller through the same entry a program's requests take, with helpers that pack
// the request record and unpack the reply.
class ControllerCore : public ::testing::Test {
protected:
    // The arguments stand in order of use, not in that of the record, where the slot comes before
    // the byte value. The result is 1 if the request was accepted and 0 if refused.
    int record(uint32_t command, uint32_t longValue, uint32_t byteValue = 0, uint32_t slot = 0,
               PlatformReply *replyOut = nullptr) {
        PlatformRequest request{command, slot, byteValue, 0, longValue};
        PlatformReply reply{};
        const int accepted = sim.ioControl(KIVO_IOCTL_CODE, &request, sizeof request, &reply,
                                           sizeof reply, nullptr);
        if (replyOut != nullptr) *replyOut = reply;
        return accepted;
    }
    // Drops the accepted flag and returns the reply's byte, so a refused request reads as 0 here,
    // while an empty bus reads as 0xFF.
    uint8_t read(uint32_t address) {
        PlatformReply reply{};
        record(KIVO_CMD_IO_READ_BYTE, address, 0, 0, &reply);
        return static_cast<uint8_t>(reply.byteResult);
    }
    void write(uint32_t address, uint8_t value) { record(KIVO_CMD_IO_WRITE_BYTE, address, value); }

    Controller sim;
};

// The module sees offsets, not addresses: kSlotBase + 6 reaches it as 6. Its log holds reads and
// writes in order, so the write after two reads is entry 2.
TEST_F(ControllerCore, port_requests_reach_the_module_by_offset_in_the_slot_window) {
    ScriptedModule &module = sim.insert<ScriptedModule>(97);
    module.set(62, 0x3C);
    EXPECT_EQ(read(kSlotBase + 0), 97);
    EXPECT_EQ(read(kSlotBase + 62), 0x3C);
    write(kSlotBase + 6, 0xA5);
    ASSERT_EQ(module.accesses().size(), 3u);
    EXPECT_TRUE(module.accesses()[2].write);
    EXPECT_EQ(module.accesses()[2].offset, 6u);
    EXPECT_EQ(module.accesses()[2].value, 0xA5);
}

TEST_F(ControllerCore, addresses_outside_the_window_are_an_empty_bus) {
    ScriptedModule &module = sim.insert<ScriptedModule>(97);
    // The window is 64 addresses long, so offset 64 is the first one past its end.
    EXPECT_EQ(read(kSlotBase + 64), 0xFF);
    EXPECT_EQ(read(0), 0xFF);
    EXPECT_EQ(read(kSlotBase - 2), 0xFF);
    // An address that equals a valid offset must not reach the module unless the slot base is
    // added.
    write(0x6, 1);
    EXPECT_TRUE(module.accesses().empty());
    sim.removeModule();
    EXPECT_EQ(read(kSlotBase), 0xFF);  // an empty slot reads like pulled-up lines
}

// This address lies apart from the slot and works with no module inserted.
TEST_F(ControllerCore, the_board_port_keeps_its_byte) {
    write(kBoardPort, 0x08);
    EXPECT_EQ(read(kBoardPort), 0x08);
}

// The board gets the whole request record, and its long result travels back in the reply. Telling
// it to refuse turns the result of the call into 0.
TEST_F(ControllerCore, record_board_commands_reach_the_board_with_their_words) {
    CapturingBoard &board = sim.installBoard<CapturingBoard>();
    PlatformReply reply{};
    EXPECT_EQ(record(KIVO_CMD_DIO_READ_BACK, 0x77, 0, 1, &reply), 1);
    EXPECT_EQ(board.lastRecord.command, 0x0Fu);
    EXPECT_EQ(board.lastRecord.slot, 1u);
    EXPECT_EQ(board.lastRecord.longValue, 0x77u);
    EXPECT_EQ(reply.longResult, 0x12345678u);
    board.accept = false;
    EXPECT_EQ(record(KIVO_CMD_DIO_RECORD, 0x77, 0, 1), 0);
}

// In this form the command travels in the cell, not in a record. Pointers and sizes must arrive as
// given, so the pointers are compared themselves and not what they point to.
TEST_F(ControllerCore, cell_requests_carry_command_cell_input_sizes_and_output) {
    CapturingBoard &board = sim.installBoard<CapturingBoard>();
    uint32_t value = 0xAB;
    uint8_t out[4] = {};
    uint32_t cell = 0x17;
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &value, 0x00010005u, out, 4, &cell), 1);
    EXPECT_EQ(board.lastCell.command, 0x17u);
    EXPECT_EQ(board.lastCell.in, &value);
    EXPECT_EQ(board.lastCell.inSize, 0x00010005u);
    EXPECT_EQ(board.lastCell.out, out);
    EXPECT_EQ(board.lastCell.outSize, 4u);
    EXPECT_EQ(cell, 0xC0FFEEu);  // the platform may replace the command cell
    EXPECT_EQ(out[0], 0x5A);
}

// No board is installed here. Both forms of request return 0 but still leave an event each, marked
// as not accepted, in the order they were made.
TEST_F(ControllerCore, board_commands_without_a_model_are_recorded_and_refused) {
    uint32_t cell = 0x1B;
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, nullptr, 1, nullptr, 0, &cell), 0);
    EXPECT_EQ(record(KIVO_CMD_LED16, 0, 0, 1), 0);
    const std::vector<Event> events = sim.trace().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::BoardCell);
    EXPECT_EQ(events[0].command, 0x1Bu);
    EXPECT_FALSE(events[0].accepted);
    EXPECT_EQ(events[1].kind, EventKind::BoardRecord);
    EXPECT_EQ(events[1].command, 0x11u);
    EXPECT_FALSE(events[1].accepted);
}

TEST_F(ControllerCore, malformed_requests_are_refused) {
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kSlotBase};
    PlatformReply reply{};
    // Each call breaks one condition and keeps the others: the control code, the length of the
    // request, the request pointer and the reply pointer.
    EXPECT_EQ(sim.ioControl(0x1234, &request, sizeof request, &reply, sizeof reply, nullptr), 0);
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &request, 16, &reply, sizeof reply, nullptr), 0);
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, nullptr, 20, &reply, sizeof reply, nullptr), 0);
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &request, sizeof request, nullptr, 12, nullptr), 0);
    for (const Event &e : sim.trace().events()) EXPECT_EQ(e.kind, EventKind::Refused);
}

TEST_F(ControllerCore, requests_and_sleeps_move_the_virtual_clock) {
    TimedModule &module = sim.insert<TimedModule>();
    const uint64_t start = sim.nowUs();
    read(kSlotBase);
    // A request costs 10 us unless set otherwise. The sums below run on from here: 10 + 25 = 35,
    // then 5 ms of sleep give 5035, and two more calls at 25 us give 5060 and 5085.
    EXPECT_EQ(sim.nowUs(), start + 10);
    sim.setRequestCost(25);
    read(kSlotBase);
    EXPECT_EQ(sim.nowUs(), start + 35);
    sim.sleep(5);
    EXPECT_EQ(sim.nowUs(), start + 5035);
    // The tick count already includes the cost of its own read, hence 5060 and not 5035.
    EXPECT_EQ(sim.tickCount(), static_cast<uint32_t>((start + 5060) / 1000));
    EXPECT_EQ(sim.nowUs(), start + 5060);  // the read costs a request's time
    sim.regCloseKey(0);
    EXPECT_EQ(sim.nowUs(), start + 5085);  // so does a registry call
    // Only a traced run makes these: they cost nothing, so tracing changes no time.
    sim.debugPrint(u"line");
    sim.afterRequest(4);
    EXPECT_EQ(sim.nowUs(), start + 5085);
    EXPECT_EQ(module.times.back(), sim.nowUs());  // models see every step of time
}

// The clock is virtual, so a loop that only polls would never end if reading the tick count took
// no time.
TEST_F(ControllerCore, a_program_that_only_polls_the_tick_count_sees_it_move) {
    // Empties the trace, so that its size can be compared with the number of reads made here.
    sim.trace().clear();
    const uint64_t start = sim.nowUs();
    const uint32_t t0 = sim.tickCount();
    ASSERT_EQ(sim.nowUs(), start + 10);
    // Counts the read that gave t0. The limit in the loop turns a clock that stands still into a
    // failure instead of a hang.
    uint32_t reads = 1;
    while (sim.tickCount() - t0 < 10) ASSERT_LT(++reads, 100000u) << "the tick count stands still";
    // The read that ends the loop skips the loop's body, so it is added here.
    ++reads;
    // Each read is 10 us: the wait ends within the read after its tenth millisecond.
    EXPECT_GE(sim.nowUs(), (start + 10) / 1000 * 1000 + 10000);
    // With a start of 0, t0 is read at 10 us and is 0. The tick reaches 10 at 10000 us, on the
    // 1000th read, within the bounds 10000 and 10010.
    EXPECT_LT(sim.nowUs(), (start + 10) / 1000 * 1000 + 10000 + 10);
    EXPECT_EQ(sim.nowUs() - start, 10u * reads);
    ASSERT_EQ(sim.trace().size(), reads);
    EXPECT_EQ(sim.trace().at(0).timeUs, start + 10);
    EXPECT_EQ(sim.trace().at(reads - 1).value, t0 + 10);
}

// One restart is counted by the controller and passed on to the module in the slot.
TEST_F(ControllerCore, a_restart_reaches_the_module) {
    TimedModule &module = sim.insert<TimedModule>();
    sim.restart();
    EXPECT_EQ(module.restarts, 1);
    EXPECT_EQ(sim.restarts(), 1u);
}

// Five reads go to offsets 0, 2, 4, 6 and 8. With room for three, the trace keeps 4, 6 and 8,
// oldest first, and counts two as dropped, while the sink gets all five.
TEST_F(ControllerCore, the_trace_keeps_the_newest_events_and_the_sink_sees_all) {
    std::vector<uint32_t> seen;
    sim.trace().setSink([&](const Event &e) { seen.push_back(e.address); });
    sim.trace().setCapacity(3);
    for (uint32_t i = 0; i < 5; ++i) read(kSlotBase + 2 * i);
    ASSERT_EQ(sim.trace().size(), 3u);
    EXPECT_EQ(sim.trace().at(0).address, kSlotBase + 4);
    EXPECT_EQ(sim.trace().at(2).address, kSlotBase + 8);
    EXPECT_EQ(sim.trace().dropped(), 2u);
    EXPECT_EQ(seen.size(), 5u);
    // Turning the trace off silences the sink as well, so the sixth read leaves its count at five.
    sim.trace().setEnabled(false);
    read(kSlotBase);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(ControllerCore, platform_entries_record_their_calls) {
    // The table is what the library calls through. Its functions are plain pointers, so the
    // context has to be handed back with every call.
    KivoPlatform table = sim.platform();
    table.debugPrint(table.context, u"line\r\n");
    EXPECT_EQ(table.messageBox(table.context, u"illegle bit order", u"DO_8_BW", 0), 1);
    uintptr_t key = 0;
    // Opening the key fails with a code other than 0, yet the call is still recorded.
    EXPECT_NE(table.regOpenKey(table.context, 0x80000002u, u"QARVEN", 0, 0x20019, &key), 0);
    const std::vector<Event> events = sim.trace().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "line\r\n");
    EXPECT_EQ(events[1].kind, EventKind::MessageBox);
    // Title and text are joined into one string, title first, though the call takes the text
    // first.
    EXPECT_EQ(events[1].text, "DO_8_BW: illegle bit order");
    EXPECT_EQ(events[2].kind, EventKind::Registry);
    EXPECT_EQ(events[2].words[2], 0x20019u);
}

// Queued values are used up one by one. After that a function, if set, goes before the fixed
// value: the fourth read gives 1, not 0x11.
TEST(ScriptedModuleReads, come_from_the_queue_then_the_function_then_the_fixed_value) {
    ScriptedModule module;
    int calls = 0;
    module.set(6, 0x11).queue(6, {0x01, 0x02});
    EXPECT_EQ(module.read(6), 0x01);
    EXPECT_EQ(module.read(6), 0x02);
    EXPECT_EQ(module.read(6), 0x11);
    module.script(6, [&] { return static_cast<uint8_t>(++calls); });
    EXPECT_EQ(module.read(6), 1);
    EXPECT_EQ(module.read(8), 0);  // never scripted
    // Reads are counted per offset, whatever source answered them; the one at offset 8 is not
    // among the four.
    EXPECT_EQ(module.readsOf(6), 4u);
}

}  // namespace

namespace {

using namespace kivo::sim;

// The slot holds a module that would answer 97, so the 0 shows that the refusal came before the
// module's byte got into the reply.
TEST(ControllerFaults, a_refusing_platform_leaves_the_reply_zeroed) {
    Controller sim;
    sim.insert<ScriptedModule>(97);
    sim.setRefuseRequests(true);
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kSlotBase};
    PlatformReply reply{};
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr), 0);
    EXPECT_EQ(reply.byteResult, 0u);
    uint32_t cell = 0x1D;
    EXPECT_EQ(sim.ioControl(KIVO_IOCTL_CODE, nullptr, 0, nullptr, 0, &cell), 0);
    // A refused cell request leaves the command in the cell as it was.
    EXPECT_EQ(cell, 0x1Du);
}

TEST(ControllerFaults, scheduled_actions_run_once_their_time_has_come) {
    Controller sim;
    sim.insert<ScriptedModule>(97);
    // Taken relative to the present time, since the clock need not start at 0. At 25 us it falls
    // between the second and the third request.
    const uint64_t pullAt = sim.nowUs() + 25;
    sim.at(pullAt, [](Controller &c) { c.removeModule(); });
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kSlotBase};
    std::vector<uint32_t> bytes;
    for (int i = 0; i < 4; ++i) {  // each request costs 10 us
        PlatformReply reply{};
        sim.ioControl(KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr);
        bytes.push_back(reply.byteResult);
    }
    // The requests end 10, 20, 30 and 40 us after the start. The third already finds the slot
    // empty, so its time is added and the due action run before the port is read.
    EXPECT_EQ(bytes, (std::vector<uint32_t>{97, 97, 0xFF, 0xFF}));
}

}  // namespace
