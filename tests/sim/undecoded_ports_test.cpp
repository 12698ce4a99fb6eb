// Accesses to ports that the module in the slot does not decode: marked in
// the trace on every way a port access takes through the controller, and
// handled as before (the read gives the module's answer, the write reaches it).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller.h"
#include "kivo_protocol.h"

namespace {

using namespace kivo::sim;

// A module that decodes a write of +2 and a read of +4, and answers every read with 0x5A.
class TwoPortModule : public Module {
public:
    uint8_t read(uint32_t) override { return 0x5A; }
    void write(uint32_t offset, uint8_t) override { writes.push_back(offset); }
    bool decodes(bool write, uint32_t offset) const override { return write ? offset == 2 : offset == 4; }
    const char *name() const override { return "two-port"; }
    std::vector<uint32_t> writes;
};

struct Way {
    const char *name;
    std::function<void(Controller &)> setUp;
    uint32_t wordValue;      // set: not a plain access (stored whole)
    bool unaligned;          // the records at odd addresses: copied and decoded whole under the lock
};

int request(Controller &sim, const Way &way, uint32_t command, uint32_t address, uint8_t byte, uint8_t &read) {
    const PlatformRequest in{command, 0, byte, way.wordValue, address};
    PlatformReply out{};
    alignas(8) unsigned char inBytes[sizeof in + 1];
    alignas(8) unsigned char outBytes[sizeof out + 1] = {};
    const size_t at = way.unaligned ? 1 : 0;
    std::memcpy(inBytes + at, &in, sizeof in);
    const int accepted = sim.ioControl(KIVO_IOCTL_CODE, inBytes + at, sizeof in, outBytes + at, sizeof out, nullptr);
    std::memcpy(&out, outBytes + at, sizeof out);
    read = static_cast<uint8_t>(out.byteResult);
    return accepted;
}

TEST(UndecodedPorts, are_marked_on_every_way_through_the_controller_and_behave_as_before) {
    const std::vector<Way> ways = {
        {"the traced fast path", [](Controller &) {}, 0, false},
        {"lines recorded", [](Controller &sim) { sim.recordLines(true); }, 0, false},
        {"a request with its word value set", [](Controller &) {}, 1, false},
        {"records at odd addresses", [](Controller &) {}, 0, true},
    };
    struct Access {
        bool write;
        uint32_t address;
        bool undecoded;
    };
    const std::vector<Access> accesses = {
        {true, kSlotBase + 2, false},  {true, kSlotBase + 48, true},  {false, kSlotBase + 4, false},
        {false, kSlotBase + 2, true},  {false, kSlotBase + 63, true}, {true, kSlotBase + 64, false},
        {false, kBoardPort, false},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Controller sim;
        TwoPortModule &module = sim.insert<TwoPortModule>();
        way.setUp(sim);
        for (const Access &a : accesses) {
            uint8_t value = 0;
            EXPECT_EQ(request(sim, way, a.write ? KIVO_CMD_IO_WRITE_BYTE : KIVO_CMD_IO_READ_BYTE, a.address,
                              a.write ? 1 : 0, value),
                      1);
            if (!a.write && a.address - kSlotBase < kSlotWindow) {
                EXPECT_EQ(value, 0x5A);
            }
        }
        EXPECT_EQ(module.writes, (std::vector<uint32_t>{2, 48}));
        std::vector<Event> ports;
        for (const Event &e : sim.trace().events())
            if (e.kind == EventKind::PortRead || e.kind == EventKind::PortWrite) ports.push_back(e);
        ASSERT_EQ(ports.size(), accesses.size());
        for (size_t i = 0; i < accesses.size(); ++i) {
            EXPECT_EQ(ports[i].address, accesses[i].address);
            EXPECT_EQ(ports[i].undecoded, accesses[i].undecoded) << "access " << i;
        }
    }
}

TEST(UndecodedPorts, a_module_that_declares_nothing_decodes_every_port_and_an_empty_slot_marks_none) {
    class Quiet : public Module {
    public:
        uint8_t read(uint32_t) override { return 0; }
        void write(uint32_t, uint8_t) override {}
        const char *name() const override { return "quiet"; }
    };
    for (bool withModule : {true, false}) {
        Controller sim;
        if (withModule) sim.insert<Quiet>();
        PlatformRequest in{KIVO_CMD_IO_WRITE_BYTE, 0, 1, 0, kSlotBase + 48};
        PlatformReply out{};
        ASSERT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &in, sizeof in, &out, sizeof out, nullptr), 1);
        ASSERT_EQ(sim.trace().size(), 1u);
        EXPECT_FALSE(sim.trace().at(0).undecoded);
    }
}

}  // namespace
