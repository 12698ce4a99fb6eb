// The simulator's state file under damage and crashes: every truncation and
// every damaged byte is refused with an error naming the file and nothing of
// it is loaded; a file whose blocks do not fit the memories is refused too;
// and a writer killed at any point leaves the old or the new state, whole,
// and no temporary file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_services.h"
#include "controller.h"
#include "counter_6472.h"
#include "state_file.h"
#include "temp_folder.h"

namespace {

using namespace kivo::sim;

using kivo::test::readBytes;
using kivo::test::writeBytes;

// State number k: every counter EEPROM word and every byte of the board's MAC
// carry k, so a file mixing two states shows it. A state is made without a
// platform request between its parts (each request saves the file), then
// saved once.
uint16_t counterWord(uint32_t k, int address) { return static_cast<uint16_t>(k * 64 + address); }
uint8_t macByte(uint32_t k, size_t i) { return static_cast<uint8_t>(k * 8 + i); }

void setState(Controller &sim, BoardServices &board, Counter6472 &counter, uint32_t k) {
    for (int a = 0; a < Eeprom93C46::kWords; ++a) counter.eeprom().setWord(a, counterWord(k, a));
    std::array<uint8_t, BoardServices::kMacBytes> mac{};
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = macByte(k, i);
    board.setMac(mac);
    sim.syncStateFile();
}

// The state number the blocks hold, or -1 when they do not all hold the same one.
long stateNumber(const NonVolatile &blocks) {
    const std::vector<uint8_t> &words = blocks.at(Counter6472::kEepromBlock);
    const std::vector<uint8_t> &mac = blocks.at("board.mac");
    const uint32_t k = static_cast<uint32_t>(((words[0] << 8 | words[1]) & 0xFFFF) / 64);
    for (int a = 0; a < Eeprom93C46::kWords; ++a)
        if ((words[2 * a] << 8 | words[2 * a + 1]) != counterWord(k, a)) return -1;
    for (size_t i = 0; i < mac.size(); ++i)
        if (mac[i] != macByte(k, i)) return -1;
    return k;
}

class StateFileCrash : public ::testing::Test {
protected:
    std::vector<std::string> entries() const { return scratch.entries(); }
    // A controller with the board services and a counter module in the slot.
    struct Rig {
        Controller sim;
        BoardServices &board = sim.installBoard<BoardServices>();
        Counter6472 &counter = sim.insert<Counter6472>();
    };

    kivo::test::TempFolder scratch{"kivo-crash"};
    std::string path = scratch.path() + "/controller.state";
};

TEST_F(StateFileCrash, every_truncation_and_every_damaged_byte_is_refused_and_nothing_is_loaded) {
    // A small file: only the counter module's EEPROM.
    {
        Controller sim;
        Counter6472 &counter = sim.insert<Counter6472>();
        for (int a = 0; a < Eeprom93C46::kWords; ++a) counter.eeprom().setWord(a, counterWord(3, a));
        ASSERT_TRUE(sim.saveState(path).ok);
    }
    const std::vector<uint8_t> good = readBytes(path);
    ASSERT_GT(good.size(), 128u);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + n);
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            damaged.push_back(good);
            damaged.back()[i] ^= mask;
        }
    }
    for (const std::vector<uint8_t> &bytes : damaged) {
        writeBytes(path, bytes);
        Controller sim;
        Counter6472 &counter = sim.insert<Counter6472>();
        const uint16_t before = counter.eeprom().word(5);
        const StateResult result = sim.setStateFile(path);
        ASSERT_FALSE(result.ok) << bytes.size() << " bytes";
        EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
        EXPECT_EQ(counter.eeprom().word(5), before) << result.error;
    }
    writeBytes(path, good);
    Controller sim;
    Counter6472 &counter = sim.insert<Counter6472>();
    ASSERT_TRUE(sim.setStateFile(path).ok) << sim.stateError();
    EXPECT_EQ(counter.eeprom().word(5), counterWord(3, 5));
}

TEST_F(StateFileCrash, a_sound_file_whose_block_does_not_fit_the_memory_is_refused_naming_it) {
    NonVolatile blocks = {{Counter6472::kEepromBlock, std::vector<uint8_t>(100, 0x11)},
                          {"board.eeprom", std::vector<uint8_t>(2048, 0x22)}};
    ASSERT_TRUE(writeStateFile(path, blocks).ok);
    Rig rig;
    const StateResult result = rig.sim.setStateFile(path);
    ASSERT_FALSE(result.ok);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(Counter6472::kEepromBlock), std::string::npos) << result.error;
    // Neither block was taken: the simulator starts on none of the file.
    EXPECT_EQ(rig.board.eepromByte(0, 0), 0xFF);
    EXPECT_NE(rig.counter.eeprom().word(0), 0x1111);
}

TEST_F(StateFileCrash, a_writer_killed_at_any_point_leaves_the_old_or_the_new_state_never_a_mix) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        scratch.clear();
        // How many states the writer completes before the signal: from the seed.
        const uint32_t mixed = seed * 2654435761u;
        const uint32_t completed = 1 + (mixed >> 20) % 9;
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer: states 1, 2, 3, ... each reported once its file is in place.
            ::close(pipeEnds[0]);
            Rig rig;
            if (!rig.sim.setStateFile(path).ok) ::_exit(3);
            // It writes until it is killed: a busy machine may let it run long.
            for (uint32_t k = 1;; ++k) {
                setState(rig.sim, rig.board, rig.counter, k);
                if (!rig.sim.stateError().empty()) ::_exit(4);
                if (::write(pipeEnds[1], &k, sizeof k) != sizeof k) ::_exit(5);
            }
        }
        ::close(pipeEnds[1]);
        uint32_t last = 0;
        for (uint32_t i = 0; i < completed; ++i) ASSERT_EQ(::read(pipeEnds[0], &last, sizeof last), 4);
        // The writer is somewhere in its next state: mid-file, flushing, renaming.
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own with " << status;
        for (uint32_t k = 0; ::read(pipeEnds[0], &k, sizeof k) == 4;) last = k;
        ::close(pipeEnds[0]);

        NonVolatile blocks;
        const StateResult read = readStateFile(path, blocks);
        ASSERT_TRUE(read.ok) << read.error;
        const long found = stateNumber(blocks);
        const long before = static_cast<long>(last);  // long is 32 bits on some targets
        EXPECT_TRUE(found == before || found == before + 1) << "found " << found << " after " << last;
        // A controller starts on it, with every memory of that one state.
        Rig rig;
        ASSERT_TRUE(rig.sim.setStateFile(path).ok) << rig.sim.stateError();
        EXPECT_EQ(rig.counter.eeprom().word(63), counterWord(static_cast<uint32_t>(found), 63));
        EXPECT_EQ(rig.board.mac()[5], macByte(static_cast<uint32_t>(found), 5));
        // Nothing else is left beside it: the temporary file has no name while
        // it is written, and one named for the rename when the kill came is
        // removed by the simulator that takes the file next. The name's lock
        // file is there while the file is held.
        EXPECT_EQ(entries(), (std::vector<std::string>{"controller.state", "controller.state.lock"}));
    }
}

}  // namespace
