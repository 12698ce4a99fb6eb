// Port and scan requests: the record words, the zeroed reply, the follow-up
// call and the debug line.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kivo_board.h"
#include "kivo_protocol.h"
#include "request.h"
#include "sim_fixture.h"

namespace {

using kivo::sim::Event;
using kivo::sim::EventKind;

// A platform that keeps every call as it arrived.
struct Recorder {
    // One request as the platform function received it. The input words are copied during the
    // call, because the pointer may lead to storage that ends with the call.
    struct Call {
        uint32_t code;
        std::vector<uint32_t> in;  // the record's words, when in points at 20 bytes
        uint32_t inSize;
        uint32_t outSize;
        // Starts as true and is checked only for a 12-byte output, so for a request with another
        // output size it stays true and proves nothing.
        bool outWasZero;
        bool hasReturned;
        // The value behind the returned-size pointer on entry, or 0 when that pointer is null;
        // hasReturned tells a null pointer from a cell that holds 0.
        uint32_t cellBefore;
    };
    std::vector<Call> calls;
    std::vector<uint32_t> followUps;
    int accept = 1;
    uint8_t replyByte = 0;
    // When false, byte 0 of the reply stays as it arrived; byte 1 still gets 0x7F.
    bool writeReply = true;

    static Recorder &of(void *context) { return *static_cast<Recorder *>(context); }

    // The table carries this recorder's raw address as its context, so the recorder must outlive
    // its installation. The lambdas capture nothing, which lets them convert to plain function
    // pointers, and they reach the recorder through of().
    KivoPlatform table() {
        KivoPlatform t{};
        t.context = this;
        t.ioControl = [](void *c, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
            Recorder &r = of(c);
            Call call{code, {}, inSize, outSize, true, returned != nullptr, returned ? *returned : 0};
            // Only an input size of exactly 20 is taken as a length. A cell request puts a
            // parameter such as 0x00010005 there, and copying that many bytes would run far past
            // the input.
            if (in != nullptr && inSize == 20) {
                call.in.resize(5);
                std::memcpy(call.in.data(), in, 20);
            }
            if (out != nullptr && outSize == 12) {
                uint8_t bytes[12];
                // The zero check works on a copy taken before the reply is written, otherwise the
                // recorder would see its own bytes.
                std::memcpy(bytes, out, 12);
                for (uint8_t b : bytes) call.outWasZero = call.outWasZero && b == 0;
                if (r.writeReply) static_cast<uint8_t *>(out)[0] = r.replyByte;
                static_cast<uint8_t *>(out)[1] = 0x7F;  // bits 8 to 15: not part of the byte
            }
            r.calls.push_back(call);
            return r.accept;
        };
        t.afterRequest = [](void *c, uint32_t argument) { of(c).followUps.push_back(argument); };
        return t;
    }
};

class RequestChannel : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        unsetenv("KIVO_DEBUG");  // the desktop's built-in platform prints nothing then
#endif
        const KivoPlatform t = recorder.table();
        KivoSetPlatform(&t);
    }
    // Runs before the recorder member is destroyed, so the installed table never keeps a context
    // pointer to a dead object.
    void TearDown() override { KivoSetPlatform(nullptr); }
    Recorder recorder;
};

struct RecordCase {
    const char *name;
    void (*call)();
    std::vector<uint32_t> words;
};

TEST_F(RequestChannel, port_and_scan_requests_send_their_record_words_and_one_follow_up) {
    // The third word shows the value cut to its low byte: 0x1A5 becomes 0xA5, -1 becomes 0xFF and
    // 0x101 becomes 0x01. The lambdas throw away the results, since only the outgoing record
    // matters here.
    const RecordCase cases[] = {
        {"read", [] { IoReadByte(0xBCA00006u); }, {0x65, 0, 0, 0, 0xBCA00006u}},
        {"write", [] { IoWriteByte(0xBCA00002u, 0x1A5); }, {0x66, 0, 0xA5, 0, 0xBCA00002u}},
        {"write negative", [] { IoWriteByte(0xBCA00004u, -1); }, {0x66, 0, 0xFF, 0, 0xBCA00004u}},
        {"scan", [] { AutoScan(3, 7, 0x101); }, {0x13, 0, 0x01, 3, 7}},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        recorder.followUps.clear();
        c.call();
        ASSERT_EQ(recorder.calls.size(), 1u);
        const Recorder::Call &call = recorder.calls[0];
        EXPECT_EQ(call.code, 0x01010144u);
        EXPECT_EQ(call.inSize, 20u);
        EXPECT_EQ(call.outSize, 12u);
        EXPECT_FALSE(call.hasReturned);
        EXPECT_TRUE(call.outWasZero);
        EXPECT_EQ(call.in, c.words);
        EXPECT_EQ(recorder.followUps, std::vector<uint32_t>{4});
    }
}

TEST_F(RequestChannel, a_read_returns_the_low_byte_of_the_reply) {
    recorder.replyByte = 0xC3;
    EXPECT_EQ(IoReadByte(0xBCA00000u), 0xC3);
}

TEST_F(RequestChannel, a_refused_read_gives_zero) {
    recorder.accept = 0;
    // With byte 0 left alone, the result must come from the zeroed reply; the 0x7F in byte 1 must
    // not leak into it.
    recorder.writeReply = false;
    EXPECT_EQ(IoReadByte(0xBCA00000u), 0);
}

TEST_F(RequestChannel, board_records_get_no_follow_up_call) {
    PlatformRequest request{};
    request.command = KIVO_CMD_DIO_READ_BACK;
    request.slot = 1;
    kivo::sendRecord(request, kivo::FollowUp::no);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.followUps.empty());
}

TEST_F(RequestChannel, a_cell_request_passes_its_command_cell_as_the_returned_size_pointer) {
    uint8_t buffer[4] = {};
    const uint32_t value = 0xAB;
    // The input size position carries 0x00010005 unchanged although the value has four bytes. The
    // output size is 4, not 12, so the recorder leaves the buffer alone.
    const kivo::CellResult result = kivo::sendCell(0x17, &value, 0x00010005u, buffer, 4);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const Recorder::Call &call = recorder.calls[0];
    EXPECT_EQ(call.code, 0x01010144u);
    EXPECT_TRUE(call.hasReturned);
    EXPECT_EQ(call.cellBefore, 0x17u);
    EXPECT_EQ(call.inSize, 0x00010005u);
    EXPECT_EQ(call.outSize, 4u);
    EXPECT_EQ(result.accepted, 1);
    EXPECT_TRUE(recorder.followUps.empty());
}

TEST(ExampleExports, answer_without_hardware) {
    EXPECT_EQ(fnKivoSDK(), 42);
    EXPECT_EQ(nKivoSDK, 0);
}

class DebugLine : public kivo::test::SimTest {};

TEST_F(DebugLine, is_sent_before_the_read_in_lower_case_hexadecimal_without_prefix) {
    script(0x61);
    IoReadByte(0xBCA00006u);
    const std::vector<Event> events = sim.trace().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, EventKind::Debug);
    EXPECT_EQ(events[0].text, "IoReadByte bca00006\r\n");
    EXPECT_EQ(events[1].kind, EventKind::PortRead);
    EXPECT_EQ(events[2].kind, EventKind::AfterRequest);
    EXPECT_EQ(events[2].value, 4u);
}

TEST_F(DebugLine, small_addresses_print_without_leading_zeros) {
    IoReadByte(0x5u);
    EXPECT_EQ(sim.trace().at(0).text, "IoReadByte 5\r\n");
}

TEST_F(DebugLine, is_not_sent_by_writes_or_by_a_platform_without_debug_output) {
    IoWriteByte(0xBCA00000u, 1);
    // Starting from the simulator's own table keeps its other entries working, so the read is
    // still traced and the loop covers both the write and the read.
    KivoPlatform table = sim.platform();
    table.debugPrint = nullptr;
    KivoSetPlatform(&table);
    IoReadByte(0xBCA00000u);
    for (const Event &e : sim.trace().events()) EXPECT_NE(e.kind, EventKind::Debug);
}

}  // namespace
