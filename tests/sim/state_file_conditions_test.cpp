// The state file under hostile conditions: what is not a regular file, empty
// names, symbolic links and modes, two simulators on one file, temporary files
// left by a killed writer, and saves that cannot be made.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_services.h"
#include "controller.h"
#include "kivo_board.h"
#include "kivo_protocol.h"
#include "kivosim.h"
#include "state_file.h"
#include "temp_folder.h"

namespace {

using namespace kivo::sim;

using kivo::test::readBytes;

mode_t modeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

bool isLink(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class StateFileConditions : public ::testing::Test {
protected:
    static void writeEeprom(Controller &sim, uint32_t block, uint32_t address, uint32_t value) {
        uint32_t cell = KIVO_CMD_WRITE_EEP;
        sim.ioControl(KIVO_IOCTL_CODE, &value, (block << 16) | address, nullptr, 0, &cell);
    }
    static uint8_t storedEeprom(const std::string &path, size_t index) {
        NonVolatile blocks;
        const StateResult read = readStateFile(path, blocks);
        EXPECT_TRUE(read.ok) << read.error;
        return read.ok ? blocks.at("board.eeprom").at(index) : 0;
    }

    kivo::test::TempFolder scratch{"kivo-conditions"};
    std::string folder = scratch.path();
    std::string path = folder + "/board.state";
};

TEST_F(StateFileConditions, what_is_not_a_regular_file_is_refused_at_once_without_being_read) {
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // opened for reading it would wait for a writer
    const std::string sub = folder + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    const std::string linkToPipe = folder + "/to-pipe";
    ASSERT_EQ(::symlink("pipe", linkToPipe.c_str()), 0);
    struct Case {
        std::string path;
        const char *kind;
    } cases[] = {{pipe, "a named pipe"}, {sub, "a folder"}, {linkToPipe, "a named pipe"},
                 {"/dev/null", "a device"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Controller sim;
        const StateResult set = sim.setStateFile(c.path);
        EXPECT_FALSE(set.ok);
        EXPECT_TRUE(contains(set.error, c.path)) << set.error;
        EXPECT_TRUE(contains(set.error, std::string("not a regular file: ") + c.kind)) << set.error;
        NonVolatile blocks;
        EXPECT_FALSE(readStateFile(c.path, blocks).ok);
        EXPECT_FALSE(writeStateFile(c.path, {{"board.mac", {1}}}).ok);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));  // left as it was
}

TEST_F(StateFileConditions, missing_and_empty_names_are_refused_with_a_reason) {
    KivoSim *sim = kivosim_create();
    EXPECT_EQ(kivosim_set_state_file(sim, nullptr), 0);
    EXPECT_STREQ(kivosim_state_error(sim), "state file: no name given (NULL)");
    EXPECT_EQ(kivosim_set_state_file(sim, ""), 0);
    EXPECT_STREQ(kivosim_state_error(sim), "state file: the name is empty");
    EXPECT_EQ(kivosim_save_state(sim), 1);  // nothing to save: no state file in use
    kivosim_destroy(sim);
    NonVolatile blocks;
    EXPECT_EQ(readStateFile("", blocks).error, "state file: the name is empty");
    EXPECT_EQ(writeStateFile("", blocks).error, "state file: the name is empty");
}

// A state file the user keeps elsewhere, reached by symbolic links (relative,
// absolute, a chain): every save lands in the file the links lead to, which
// keeps its mode, and the links stay links.
TEST_F(StateFileConditions, a_save_through_symbolic_links_replaces_their_target_and_keeps_its_mode) {
    const std::string real = folder + "/kept/real.state";
    ASSERT_EQ(::mkdir((folder + "/kept").c_str(), 0700), 0);
    ASSERT_TRUE(writeStateFile(real, {}).ok);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("kept/real.state", (folder + "/relative").c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), (folder + "/absolute").c_str()), 0);
    ASSERT_EQ(::symlink("relative", (folder + "/chain").c_str()), 0);
    uint8_t value = 0x10;
    for (const char *name : {"relative", "absolute", "chain"}) {
        SCOPED_TRACE(name);
        const std::string link = folder + "/" + name;
        {
            Controller sim;
            sim.installBoard<BoardServices>();
            const StateResult set = sim.setStateFile(link);
            ASSERT_TRUE(set.ok) << set.error;
            writeEeprom(sim, 0, 3, ++value);
            ASSERT_TRUE(sim.stateError().empty()) << sim.stateError();
        }
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(storedEeprom(real, 3), value);
        EXPECT_EQ(modeOf(real), 0640u);
    }
    // A plain file keeps its mode as well.
    ASSERT_TRUE(writeStateFile(path, {}).ok);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(writeStateFile(path, {{"board.mac", {1, 2, 3, 4, 5, 6}}}).ok);
    EXPECT_EQ(modeOf(path), 0644u);
}

TEST_F(StateFileConditions, a_second_simulator_on_the_same_file_is_refused_naming_the_holder) {
    {
        Controller first;
        first.installBoard<BoardServices>();
        ASSERT_TRUE(first.setStateFile(path).ok) << first.stateError();
        writeEeprom(first, 0, 1, 0x11);
        Controller second;
        second.installBoard<BoardServices>();
        const StateResult set = second.setStateFile(folder + "/./board.state");
        EXPECT_FALSE(set.ok);
        EXPECT_TRUE(contains(set.error, "board.state")) << set.error;
        EXPECT_TRUE(contains(set.error, "process " + std::to_string(::getpid()))) << set.error;
        EXPECT_FALSE(writeStateFile(path, {}).ok);  // nor is it written behind the holder's back
        writeEeprom(second, 0, 1, 0x22);  // not saved: the second has no state file
        writeEeprom(first, 0, 2, 0x33);
        EXPECT_EQ(storedEeprom(path, 1), 0x11);
        EXPECT_EQ(storedEeprom(path, 2), 0x33);
        // Set again on the file it holds, the first reads it again.
        EXPECT_TRUE(first.setStateFile(path).ok) << first.stateError();
    }
    Controller next;  // free once its holder is gone
    EXPECT_TRUE(next.setStateFile(path).ok) << next.stateError();
}

// A copy moved over the file in use (cp f copy && mv copy f): the name stays
// locked, so no second simulator takes it, and the holder says so rather than
// overwrite what was put there.
TEST_F(StateFileConditions, a_copy_moved_over_the_file_in_use_is_neither_taken_nor_overwritten_unsaid) {
    Controller first;
    first.installBoard<BoardServices>();
    ASSERT_TRUE(first.setStateFile(path).ok) << first.stateError();
    writeEeprom(first, 0, 1, 0x11);
    const std::string copy = folder + "/copy";
    kivo::test::writeBytes(copy, readBytes(path));
    ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);

    Controller second;
    second.installBoard<BoardServices>();
    const StateResult set = second.setStateFile(path);
    EXPECT_FALSE(set.ok);
    EXPECT_TRUE(contains(set.error, "in use by another simulator of this process")) << set.error;

    const std::vector<uint8_t> replacement = readBytes(path);
    writeEeprom(first, 0, 2, 0x22);
    EXPECT_TRUE(contains(first.stateError(), "replaced by another program")) << first.stateError();
    EXPECT_EQ(readBytes(path), replacement);
}

TEST_F(StateFileConditions, another_process_holding_the_file_is_named_by_its_number) {
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(finish[1]);
        Controller holder;
        const char held = holder.setStateFile(path).ok ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(2);
        char end = 0;
        const ssize_t n = ::read(finish[0], &end, 1);  // until the parent is done
        ::_exit(n >= 0 ? 0 : 3);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    Controller sim;
    const StateResult set = sim.setStateFile(path);
    EXPECT_FALSE(set.ok);
    EXPECT_TRUE(contains(set.error, path)) << set.error;
    EXPECT_TRUE(contains(set.error, "in use by process " + std::to_string(child))) << set.error;
    ::close(finish[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(sim.setStateFile(path).ok) << sim.stateError();
}

TEST_F(StateFileConditions, temporary_files_left_by_a_killed_writer_are_removed_at_the_next_open) {
    ASSERT_TRUE(writeStateFile(path, {}).ok);
    const std::vector<std::string> kept = {"board.state", "board.state.tmp-short", "other.state.tmp-Ab12Cd",
                                           "board.state.tmp-Ab12Cd.bak"};
    for (const std::string &name : {std::string("board.state.tmp-Ab12Cd"), std::string("board.state.tmp-000000"),
                                    kept[1], kept[2], kept[3]}) {
        kivo::test::writeBytes(folder + "/" + name, {1, 2, 3});
    }
    Controller sim;
    ASSERT_TRUE(sim.setStateFile(path).ok) << sim.stateError();
    std::vector<std::string> entries = scratch.entries();
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = kept;
    expected.push_back("board.state.lock");  // the name's lock, while the file is held
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);  // only this file's temporaries went
}

// Saves fail once the folder is gone (renamed away): each failure is reported
// where the change was made, and the change is saved once the folder is back.
TEST_F(StateFileConditions, a_save_that_fails_is_reported_and_made_when_it_can_be) {
    const std::string sub = folder + "/run";
    const std::string away = folder + "/away";
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    const std::string file = sub + "/controller.state";
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    ASSERT_EQ(kivosim_set_state_file(sim, file.c_str()), 1) << kivosim_state_error(sim);
    ASSERT_EQ(::rename(sub.c_str(), away.c_str()), 0);

    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(kivosim_set_mac(sim, mac), 0);  // the change is made, but not saved
    EXPECT_TRUE(contains(kivosim_state_error(sim), file)) << kivosim_state_error(sim);
    EXPECT_TRUE(contains(kivosim_state_error(sim), "cannot create a temporary file"))
        << kivosim_state_error(sim);
    EXPECT_EQ(WriteEEP(0, 4, 0x44), 1);  // the library's result is the hardware's
    EXPECT_EQ(kivosim_save_state(sim), 0);
    EXPECT_FALSE(std::string(kivosim_state_error(sim)).empty());

    ASSERT_EQ(::rename(away.c_str(), sub.c_str()), 0);
    EXPECT_EQ(kivosim_save_state(sim), 1) << kivosim_state_error(sim);
    EXPECT_STREQ(kivosim_state_error(sim), "");
    NonVolatile blocks;
    ASSERT_TRUE(readStateFile(file, blocks).ok);
    EXPECT_EQ(blocks.at("board.eeprom").at(4), 0x44);
    EXPECT_EQ(blocks.at("board.mac").at(5), 5);
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);
}

// Run as a user who may not write the folder (root is turned into nobody in
// a child process): the file is readable, so it would load, but no save could
// ever be made. Exits 0 when the file was refused for that reason.
void takeFileInFolderThatCannotBeWritten(const std::string &path) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    Controller sim;
    const StateResult set = sim.setStateFile(path);
    std::_Exit(!set.ok && contains(set.error, "cannot create a temporary file") &&
                       contains(set.error, "Permission denied")
                   ? 0
                   : 1);
}

TEST_F(StateFileConditions, a_folder_that_takes_no_save_is_refused_when_the_file_is_set) {
    const std::string sub = folder + "/read-only";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string file = sub + "/controller.state";
    ASSERT_TRUE(writeStateFile(file, {}).ok);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EXIT(takeFileInFolderThatCannotBeWritten(file), ::testing::ExitedWithCode(0), "");
    ::chmod(sub.c_str(), 0755);
    ::unlink(file.c_str());
    ::rmdir(sub.c_str());
}

}  // namespace
