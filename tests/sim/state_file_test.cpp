// The simulator's state file: round trip, persistence of the board's memories
// across controllers, refusal of truncated and damaged files, and the atomic
// replace that keeps the old contents whole when a write fails.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_services.h"
#include "controller.h"
#include "kivo_protocol.h"
#include "state_file.h"
#include "temp_folder.h"

namespace {

using namespace kivo::sim;

using kivo::test::readBytes;
using kivo::test::writeBytes;

// A module with one non-volatile block, to see blocks reach modules.
class MemoryModule : public Module {
public:
    uint8_t read(uint32_t) override { return 0; }
    // Offsets are folded into the four cells: offset 1 hits cell 1, offset 6 hits cell 2.
    void write(uint32_t offset, uint8_t value) override { memory[offset % memory.size()] = value; }
    void saveNonVolatile(NonVolatile &out) const override { out["memory.cells"] = memory; }
    // A missing block, or one of another size than the four cells, leaves the memory as it is, so
    // a load can't change the number of cells.
    void loadNonVolatile(const NonVolatile &in) override {
        const auto found = in.find("memory.cells");
        if (found != in.end() && found->second.size() == memory.size()) memory = found->second;
    }
    const char *name() const override { return "memory"; }
    std::vector<uint8_t> memory = std::vector<uint8_t>(4, 0);
};

// Run in a child process: files may grow to 1 KiB only, so a large write stops
// partway as on a full disk. Exits 0 when the write was refused naming the file.
void writeLargeStateWithFilesLimitedTo1KiB(const std::string &path) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process, so writeStateFile can report it. The hard limit is lowered too, and an ordinary
    // process can't raise it again, so this must not run in the test process itself.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const NonVolatile large = {{"board.flash.image", std::vector<uint8_t>(65536, 0)}};
    const StateResult result = writeStateFile(path, large);
    // Leaves without running destructors or exit handlers: the child holds copies of the parent's
    // test objects and must not clean up after them.
    std::_Exit(!result.ok && result.error.find(path) != std::string::npos ? 0 : 1);
}

// Reads the length field at bytes 12 to 15, lowest byte first: 10 08 00 00 gives 0x0810, or 2064.
// The file must have at least 16 bytes. Each byte is widened before the shift, as an int could
// overflow when byte 15 is 0x80 or more.
uint32_t getLength(const std::vector<uint8_t> &file) {
    return uint32_t{file[12]} | uint32_t{file[13]} << 8 | uint32_t{file[14]} << 16 |
           uint32_t{file[15]} << 24;
}

class StateFile : public ::testing::Test {
protected:
    std::vector<std::string> folderEntries() const { return scratch.entries(); }
    // Writes one EEPROM byte through a cell request, as the library would.
    static void writeEeprom(Controller &sim, uint32_t block, uint32_t address, uint32_t value) {
        // The command goes in through the last argument of ioControl. Block and address share one
        // word, the block in the upper 16 bits: block 2, address 0x10 gives 0x00020010.
        uint32_t cell = KIVO_CMD_WRITE_EEP;
        sim.ioControl(KIVO_IOCTL_CODE, &value, (block << 16) | address, nullptr, 0, &cell);
    }

    kivo::test::TempFolder scratch{"kivo-state"};
    std::string folder = scratch.path();
    std::string path = folder + "/board.state";
};

TEST_F(StateFile, blocks_come_back_as_they_were_written) {
    const NonVolatile blocks = {
        {"a", {1, 2, 3}}, {"empty", {}}, {"b.long", std::vector<uint8_t>(5000, 0xA5)}};
    ASSERT_TRUE(writeStateFile(path, blocks).ok);
    // The map starts with a block the file lacks. The comparison below holds only if a successful
    // read replaces the map's contents instead of adding to them.
    NonVolatile loaded = {{"stale", {9}}};
    const StateResult result = readStateFile(path, loaded);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(loaded, blocks);
}

TEST_F(StateFile, crc32_is_the_ieee_checksum) {
    // The array has ten bytes with its terminator; only the nine digits are summed.
    const char text[] = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>(text), 9), 0xCBF43926u);
}

TEST_F(StateFile, the_board_memories_survive_a_restart_of_the_program) {
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    {
        Controller sim;
        BoardServices &board = sim.installBoard<BoardServices>();
        const StateResult set = sim.setStateFile(path);
        ASSERT_TRUE(set.ok) << set.error;
        writeEeprom(sim, 2, 0x10, 0x5C);  // saved after the request, nothing else needed
        uint32_t cell = KIVO_CMD_PROGRAM_MAC;
        sim.ioControl(KIVO_IOCTL_CODE, const_cast<uint8_t *>(mac), 6, nullptr, 0, &cell);
        cell = KIVO_CMD_WRITE_BYTE_IMG;
        // An image byte needs no input buffer: the address sits above the low eight bits and the
        // data in them, so 0x300 and 0x0F make 0x3000F.
        sim.ioControl(KIVO_IOCTL_CODE, nullptr, (0x300u << 8) | 0x0F, nullptr, 0, &cell);
        EXPECT_EQ(board.eepromByte(2, 0x10), 0x5C);
    }
    Controller next;
    BoardServices &board = next.installBoard<BoardServices>();
    EXPECT_EQ(board.eepromByte(2, 0x10), 0xFF);  // nothing before the file is given
    const StateResult set = next.setStateFile(path);
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(board.eepromByte(2, 0x10), 0x5C);
    EXPECT_EQ(board.mac(), (std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(board.imageFlash()[0x300], 0x0F);
}

TEST_F(StateFile, a_missing_file_is_created_and_an_unchanged_state_is_not_rewritten) {
    Controller sim;
    sim.installBoard<BoardServices>();
    ASSERT_TRUE(sim.setStateFile(path).ok);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);  // only the owner reads the state
    uint32_t cell = KIVO_CMD_READ_EEP;
    uint8_t byte = 0;
    sim.ioControl(KIVO_IOCTL_CODE, nullptr, 0, &byte, 1, &cell);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // a read changes nothing
    // Beside it, while it is held, the name's lock file.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"board.state", "board.state.lock"}));
}

TEST_F(StateFile, module_blocks_reach_modules_inserted_later_and_stay_while_they_are_out) {
    {
        Controller sim;
        MemoryModule &module = sim.insert<MemoryModule>();
        ASSERT_TRUE(sim.setStateFile(path).ok);
        module.write(1, 0x77);
        // A direct write to the module doesn't pass through ioControl, so the save is asked for
        // explicitly.
        sim.syncStateFile();
    }
    Controller sim;
    sim.installBoard<BoardServices>();
    ASSERT_TRUE(sim.setStateFile(path).ok);
    // The controller read memory.cells from the file but has no module to hand it to. This save
    // must carry the block along, or the cells would be lost before the module is inserted.
    writeEeprom(sim, 0, 0, 0x01);  // saves without the module in the slot
    MemoryModule &module = sim.insert<MemoryModule>();
    EXPECT_EQ(module.memory, (std::vector<uint8_t>{0, 0x77, 0, 0}));
    NonVolatile stored;
    ASSERT_TRUE(readStateFile(path, stored).ok);
    EXPECT_EQ(stored.count("memory.cells"), 1u);
    EXPECT_EQ(stored.at("board.eeprom")[0], 0x01);
}

TEST_F(StateFile, truncated_damaged_or_foreign_files_are_refused_naming_the_file) {
    ASSERT_TRUE(writeStateFile(path, {{"board.eeprom", std::vector<uint8_t>(2048, 0x42)}}).ok);
    const std::vector<uint8_t> good = readBytes(path);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string why;  // each fault named apart: a short file, a bad length, a bad checksum
    };
    // The version starts at byte 8 and the length field at byte 12. A cut at 12 therefore leaves
    // no length to report, while a cut at 100 keeps it and the error can give both sizes. The
    // foreign file also has 12 bytes, so its first bytes must give it away, not its size.
    std::vector<Case> cases = {
        {"empty", {}, "not a simulator state file"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), "truncated"},
        {"cut in a block", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         "truncated: 100 of " + std::to_string(good.size())},
        {"checksum cut off", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "truncated: " + std::to_string(good.size() - 1) + " of " + std::to_string(good.size())},
        {"foreign", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "not a simulator state file"},
    };
    std::vector<uint8_t> flipped = good;
    // Byte 40 lies behind the version and the length field, so both still agree and the checksum
    // has to tell.
    flipped[40] ^= 0x01;
    cases.push_back({"one bit flipped", flipped, "checksum mismatch"});
    // bit / 8 picks the byte and bit % 8 the bit in it: 12 gives byte 13 and mask 0x10, which
    // moves the length by 4096. Whether the length grows or shrinks, the error must name the
    // length field.
    for (const int bit : {0, 7, 12, 31}) {  // the whole file, its length field hit
        std::vector<uint8_t> length = good;
        length[12 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        cases.push_back({"length field hit", length,
                         "the length field says " + std::to_string(getLength(length)) +
                             " bytes, the file has " + std::to_string(good.size())});
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"bytes appended", longer, "damaged: 1 bytes after the end of a whole state"});
    std::vector<uint8_t> version = good;
    // The checksum is not recomputed, yet the error must name the version.
    version[8] = 2;
    cases.push_back({"other version", version, "format version 2"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        Controller sim;
        BoardServices &board = sim.installBoard<BoardServices>();
        const StateResult result = sim.setStateFile(path);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
        EXPECT_EQ(sim.stateError(), result.error);
        EXPECT_EQ(board.eepromByte(0, 0), 0xFF);  // nothing of it was taken
        // With a file in use this request would save; after a refusal it must not, or the damaged
        // bytes would be overwritten.
        writeEeprom(sim, 0, 0, 0x01);
        EXPECT_EQ(readBytes(path), c.bytes);  // the refused file is left for inspection
        // A failed read leaves the caller's map as it was, unlike a successful one, which replaces
        // it.
        NonVolatile blocks = {{"kept", {1}}};
        EXPECT_FALSE(readStateFile(path, blocks).ok);
        EXPECT_EQ(blocks.count("kept"), 1u);
    }
}

TEST_F(StateFile, a_save_replaces_the_file_whole_so_readers_of_the_old_one_see_it_complete) {
    ASSERT_TRUE(writeStateFile(path, {{"board.mac", {1, 2, 3, 4, 5, 6}}}).ok);
    const std::string old = folder + "/old.state";
    // The hard link is a second name for the same inode. Writing in place would change what both
    // names show; putting a new file under path leaves the old inode to this one.
    ASSERT_EQ(::link(path.c_str(), old.c_str()), 0);  // a reader holding the old file
    ASSERT_TRUE(writeStateFile(path, {{"board.mac", {6, 5, 4, 3, 2, 1}}}).ok);
    NonVolatile before, after;
    ASSERT_TRUE(readStateFile(old, before).ok);
    ASSERT_TRUE(readStateFile(path, after).ok);
    EXPECT_EQ(before.at("board.mac"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(after.at("board.mac"), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

TEST_F(StateFile, a_write_that_fails_midway_leaves_the_stored_state_whole) {
    const NonVolatile small = {{"board.mac", {1, 2, 3, 4, 5, 6}}};
    ASSERT_TRUE(writeStateFile(path, small).ok);
    const std::vector<uint8_t> stored = readBytes(path);
    EXPECT_EXIT(writeLargeStateWithFilesLimitedTo1KiB(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readBytes(path), stored);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"board.state"});  // no temporary left
}

TEST_F(StateFile, a_refused_file_leaves_the_file_in_use_as_it_was) {
    Controller sim;
    BoardServices &board = sim.installBoard<BoardServices>();
    ASSERT_TRUE(sim.setStateFile(path).ok);
    const std::string nowhere = folder + "/no/such/folder/state";
    const StateResult result = sim.setStateFile(nowhere);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(nowhere), std::string::npos) << result.error;
    // After the refusal, requests must still save to the first file, which the read below shows.
    writeEeprom(sim, 0, 7, 0x01);
    NonVolatile stored;
    ASSERT_TRUE(readStateFile(path, stored).ok);
    EXPECT_EQ(stored.at("board.eeprom")[7], 0x01);
    EXPECT_EQ(board.eepromByte(0, 7), 0x01);
}

}  // namespace

namespace {

// Board memories changed by requests, by the simulator's user and by a module
// all reach the state file, also when only the revision tells the board changed.
TEST(StateFileSync, every_kind_of_change_reaches_the_file) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time apart. Ids get reused, so a
    // leftover file is removed first; removing a missing one is no error.
    const fs::path path = fs::temp_directory_path() / ("kivo-sync-" + std::to_string(::getpid()));
    fs::remove(path);
    {
        kivo::sim::Controller sim;
        auto &board = sim.installBoard<kivo::sim::BoardServices>();
        ASSERT_TRUE(sim.setStateFile(path.string()).ok);
        uint32_t value = 0xAB;  // the value argument in place, one 32-bit word
        uint32_t cell = KIVO_CMD_WRITE_EEP;
        ASSERT_EQ(sim.ioControl(KIVO_IOCTL_CODE, &value, (1u << 16) | 5u, nullptr, 0, &cell), 1);
        // Set on the board directly, so no request has carried it; the next request has to notice
        // the change.
        board.setMac({{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}});
        uint32_t read = KIVO_CMD_SERIAL_NUMBER;  // any request saves what changed
        uint8_t out[4];
        sim.ioControl(KIVO_IOCTL_CODE, nullptr, 0, out, 4, &read);
    }
    kivo::sim::Controller next;
    auto &board = next.installBoard<kivo::sim::BoardServices>();
    ASSERT_TRUE(next.setStateFile(path.string()).ok);
    EXPECT_EQ(board.eepromByte(1, 5), 0xAB);
    EXPECT_EQ(board.mac()[5], 0x55);
    fs::remove(path);
}

}  // namespace
