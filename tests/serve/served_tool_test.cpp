// The tool on a served controller: the shell sets what the hardware sees, calls
// the library on it, keeps state across runs, and runs unmodified programs.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "served_fixture.h"
#include "state_file.h"
#include "tool_support.h"

namespace {

using kivo::serve::ServeOptions;
using kivo::test::runInProcess;
using kivo::test::runProcess;

// Takes the shared fixture unchanged under a suite name of its own. The fixture has no SetUp, so a
// test must call serve() before it uses the socket; TearDown then stops the server and joins its
// thread.
class ServedTool : public kivo::test::ServedTest {};

// The set, call and get are separate runs of the tool that meet only at the socket, so the voltage
// has to live in the served controller from one run to the next.
TEST_F(ServedTool, a_voltage_set_from_the_shell_is_what_a_call_converts) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    auto set = runInProcess({"set", "--connect", socket, "ai.3=4.2"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "ai.3 = 4.2 V\n");
    // A lone comma is a word of its own and ends one call; this line makes three, in order, so the
    // gain mode is set before the value is read.
    auto call = runInProcess({"call", "--connect", socket, "Init_6253A", "1", ",", "Set_6253A_Channel_Gain_Mode", "1",
                              "3", "0", "0", ",", "Get_AD_FValue", "0"});
    ASSERT_EQ(call.status, 0) << call.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(call.out, m, std::regex("Get_AD_FValue\\(0\\) = ([-0-9.e]+)"))) << call.out;
    // The tolerance is four steps of 10 V / 32768, about 0.0012 V: a converted reading comes in
    // steps and need not equal 4.2 exactly.
    EXPECT_NEAR(std::stod(m[1]), 4.2, 4 * 10.0 / 32768.0);
    auto get = runInProcess({"get", "--connect", socket, "--json", "ai.3", "clock.us"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find("\"ai.3\":4.2"), std::string::npos) << get.out;
}

TEST_F(ServedTool, a_frequency_is_measured_from_the_shell_with_advance_and_repeat) {
    ServeOptions options;
    options.module = "6472";
    serve(options);
    ASSERT_EQ(runInProcess({"set", "--connect", socket, "cnt.3.hz=1000"}).status, 0);
    // The words advance and repeat stand between commas like library calls. With the first
    // i6472_AutoScan, repeat 2999 makes 3000 scans before i6472_ReadFreq asks for the result.
    auto call = runInProcess({"call", "--connect", socket, "i6472_InitDriver", "1", ",", "i6472_SetChannelMode", "1",
                              "3", "2", ",", "i6472_SetFreqConfiguration", "1", "330", "32767", "330", "32767",
                              "330", "32767", ",", "i6472_AutoScan", ",", "advance", "1", ",", "repeat", "2999",
                              ",", "i6472_ReadFreq", "1", "3"});
    ASSERT_EQ(call.status, 0) << call.err << call.out;
    EXPECT_NE(call.out.find("repeat 2999: i6472_AutoScan ran 2999 more times"), std::string::npos) << call.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(call.out, m, std::regex("frequency = ([-0-9.e]+)"))) << call.out;
    // Measured only over whole 330 ms windows (no count threshold is ever
    // reached): one tick of the window's length is 3 Hz.
    EXPECT_NEAR(std::stod(m[1]), 1000.0, 10.0);
}

// A command line to be refused, with the text its standard error must begin with. A message may
// stop before the full text does, as "repeat: 'x' is not" does.
struct BadLine {
    std::vector<std::string> args;
    std::string message;
};

// The cases share one served controller, so a refused set that still changed something would show
// in the reading at the end.
TEST_F(ServedTool, bad_input_is_refused_with_status_2_and_a_reason) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    // Nothing listens at this path, which gives the "no simulator served" cases. It is also used
    // as a folder that does not exist, so that a plot under it cannot be written.
    const std::string nowhere = folder.path() + "/nobody.sock";
    const BadLine cases[] = {
        {{"set", "--connect", socket, "ai.3"}, "kivo set: 'ai.3' is not SIGNAL=VALUE"},
        {{"set", "--connect", socket, "ai.3=high"}, "kivo set: ai.3: 'high' is not a number"},
        {{"set", "--connect", socket, "ai.3=12.5"}, "kivo set: ai.3: 12.5 is outside -10..10 V"},
        {{"set", "--connect", socket, "do.7=1"}, "kivo set: no signal named 'do.7' (slot: 6253A)"},
        {{"get", "--connect", socket, "ai.9"}, "kivo get: no signal named 'ai.9' (slot: 6253A)"},
        {{"get", "--connect", nowhere, "ai.1"}, "kivo get: no simulator served at " + nowhere},
        {{"call", "--connect", nowhere, "ReadEEP", "0", "0"}, "kivo: no simulator served at " + nowhere},
        {{"call", "--connect", socket, "--module", "6472", "ReadEEP", "0", "0"}, "kivo call: --module belongs"},
        {{"call", "--connect", socket, "ReadEEP", "0", "0", ",", "repeat", "x"}, "kivo call: repeat: 'x' is not"},
        {{"call", "repeat", "3"}, "kivo call: repeat must follow a function"},
        {{"watch", "--connect", socket, "--count", "-1", "ai.1"}, "kivo watch: --count and --interval"},
        {{"watch", "--connect", socket, "--svg", folder.path() + "/w.svg", "ai.1"}, "kivo watch: --svg draws a watch that ends"},
        {{"watch", "--connect", socket, "--count", "2", "--svg", nowhere + "/no/w.svg", "ai.1"}, "kivo watch: cannot write"},
        {{"serve", "--clock", "fast"}, "kivo: --clock is virtual or real, not 'fast'"},
        {{"serve", "--socket", socket}, "kivo serve: another simulator is already served at " + socket},
        {{"run"}, "kivo run: name the program to run after --"},
    };
    // Checks are EXPECT, so one wrong case does not hide those after it; the output streamed with
    // a failure tells which case it was.
    for (const BadLine &c : cases) {
        auto run = runInProcess(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << run.out;
        // rfind with position 0 can match only at the very start, so this is a prefix test: it
        // gives 0 when the error begins with the message and npos otherwise.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
    // Asks through the client library instead of the tool. The cases tried ai.3 with no value,
    // with a word and with 12.5, and the input must still read exactly 0.
    double value = 0;
    std::string error;
    auto client = connect();
    ASSERT_TRUE(client->getSignal("ai.3", value, error));
    EXPECT_EQ(value, 0.0);  // nothing refused was set
}

// No server runs here: the state file is all that the runs have in common, so a byte read back
// must have come through it.
TEST(ToolState, a_byte_written_with_write_eep_reads_back_in_the_next_run) {
    kivo::test::TempFolder folder("state");
    const std::string state = folder.path() + "/board.state";
    auto write = runInProcess({"call", "--state", state, "WriteEEP", "1", "2", "0x5A"});
    ASSERT_EQ(write.status, 0) << write.err;
    auto read = runInProcess({"call", "--state", state, "ReadEEP", "1", "2"});
    ASSERT_EQ(read.status, 0) << read.err;
    // 0x5A is 5 * 16 + 10 = 90: the value goes in as hexadecimal and is printed in decimal. The
    // get below finds the same byte under a signal name made from the same two numbers, 1 and 2.
    EXPECT_NE(read.out.find("ReadEEP(1, 2) = 90"), std::string::npos) << read.out;
    auto get = runInProcess({"get", "--state", state, "board.eeprom.1.2"});
    EXPECT_EQ(get.out, "board.eeprom.1.2 = 90\n") << get.err;
    // Three bytes are too few for a state file. The call must end with status 2 and name the file,
    // and the size check afterwards shows that no fresh state was written over it.
    auto damaged = folder.path() + "/damaged.state";
    kivo::test::writeBytes(damaged, {'K', 'I', 'V'});
    auto refused = runInProcess({"call", "--state", damaged, "ReadEEP", "1", "2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("damaged.state"), std::string::npos) << refused.err;
    EXPECT_EQ(kivo::test::readBytes(damaged).size(), 3u);  // left as it was
}

// Three programs go through kivo run without --connect: one that moves, one that reads a ramp, and
// a shell whose exit status has to come through.
TEST(ToolRun, an_unmodified_program_runs_on_the_served_controller_and_its_status_comes_back) {
    auto motion = runProcess({"run", "--module", "6546", "--", EXAMPLE_CONTROLLER_MOTION});
    ASSERT_EQ(motion.status, 0) << motion.err << motion.out;
    EXPECT_NE(motion.out.find("frames       222 good, 0 bad"), std::string::npos) << motion.out;
    EXPECT_NE(motion.out.find("corners from (0, 0) to (5000, 0)"), std::string::npos) << motion.out;

    auto ramp = runProcess({"run", "--scenario", RAMP_SCENARIO, "--", EXAMPLE_CONTROLLER_ANALOG});
    ASSERT_EQ(ramp.status, 0) << ramp.err << ramp.out;
    std::vector<double> readings;
    const std::regex reading("input 0: ([-0-9.]+) V");
    // A default-constructed iterator marks the end of the matches. The iterator keeps a pointer to
    // the regex, so the regex is a named object that outlives the loop and not a temporary.
    for (std::sregex_iterator i(ramp.out.begin(), ramp.out.end(), reading), end; i != end; ++i)
        readings.push_back(std::stod((*i)[1]));
    // An ASSERT, because the lines after it index the vector and call back(), which must not
    // happen on an empty one.
    ASSERT_EQ(readings.size(), 10u) << ramp.out;
    // Strictly greater each time: an input that stood still between two readings would fail as
    // well as one that fell.
    for (size_t i = 1; i < readings.size(); ++i) EXPECT_GT(readings[i], readings[i - 1]) << ramp.out;
    EXPECT_NEAR(readings.back(), 5.0, 0.01);

    // 7 is neither success nor the 2 the tool gives for its own refusals, so it can only be the
    // program's status handed on.
    auto status = runProcess({"run", "--", "/bin/sh", "-c", "exit 7"});
    EXPECT_EQ(status.status, 7);
    EXPECT_NE(status.out.find("exited with status 7"), std::string::npos);
}

TEST(ToolRun, a_program_that_polls_the_tick_count_sees_virtual_time_pass) {
    // Under a time limit: with a clock that reading does not move, it never ends.
    auto run = kivo::test::runProgram("timeout", {"60", KIVO_TOOL_PATH, "run", "--module", "6253a", "--", TICK_WAIT});
    // If the limit of 60 seconds runs out, timeout ends with 124, so a clock that stands still
    // fails here instead of hanging the suite.
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    for (const char *wait : {"wait 1: 20 ms", "wait 2: 20 ms", "wait 3: 20 ms"})
        EXPECT_NE(run.out.find(wait), std::string::npos) << run.out;
    // Each read costs a request's 10 us: a wait of 20 ms is about 2000 reads.
    const std::regex wait("after ([0-9]+) tick count reads");
    int waits = 0;
    // 20 ms at 10 us a read is 20000 / 10 = 2000 reads; the bounds of 1900 and 2101 leave about 5
    // percent on either side.
    for (std::sregex_iterator i(run.out.begin(), run.out.end(), wait), end; i != end; ++i, ++waits) {
        EXPECT_GE(std::stoi((*i)[1]), 1900) << run.out;
        EXPECT_LE(std::stoi((*i)[1]), 2101) << run.out;
    }
    // The bounds above are checked once per match, so output without a match would pass them all;
    // the count makes sure that three waits were really seen.
    EXPECT_EQ(waits, 3) << run.out;
}

TEST(ToolRun, a_program_without_a_server_ends_with_status_2_and_says_why) {
    // The connect library alone, with KIVO_SIM naming no server.
    kivo::test::TempFolder folder("connect");
    // The assignments before the program hold for that one command and leave the test's own
    // environment alone. The ASAN option is needed in a sanitizer build, where the runtime
    // otherwise refuses to start when a preloaded library comes before it.
    const std::string command = std::string("KIVO_SIM=") + folder.path() + "/none.sock LD_PRELOAD=" +
                                CONNECT_LIBRARY + " ASAN_OPTIONS=verify_asan_link_order=0 " +
                                EXAMPLE_CONTROLLER_MOTION + " 2>" + folder.path() + "/err";
    // system() gives a wait status, not an exit code: an exit with 2 arrives as 512 on Linux.
    // WIFEXITED has to hold before WEXITSTATUS means anything.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream err(folder.path() + "/err");
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line.rfind("kivosim_connect: no simulator served at " + folder.path() + "/none.sock", 0), 0u) << line;
}

}  // namespace

namespace {

using kivo::test::readFile;

// The words a program got, one <word> each.
const char *const kPrintArgs = "printf '<%s>' \"$@\"";

TEST(ToolRun, the_program_gets_exactly_its_words) {
    struct Case {
        std::vector<std::string> line;
        std::string words;
    };
    // In these lines the word "sh" after the script becomes $0 and so is not in "$@". printf uses
    // its format again for each remaining word, so a, -b and --c come out as <a><-b><--c>.
    const Case cases[] = {
        {{"run", "--", "/bin/sh", "-c", kPrintArgs, "sh", "a", "-b", "--c"}, "<a><-b><--c>"},
        {{"run", "--module", "6253a", "--", "/bin/sh", "-c", kPrintArgs, "sh", "--flag", "-x", "[%s]", "--"},
         "<--flag><-x><[%s]><-->"},
        {{"run", "/bin/sh", "-c", kPrintArgs, "sh", "a", "--", "b"}, "<a><--><b>"},  // a -- after PROGRAM is its own
    };
    for (const Case &c : cases) {
        const auto run = runProcess(c.line);
        ASSERT_EQ(run.status, 0) << run.err;
        // The tool's report follows the program's words on the same stream, so the output is cut
        // where "kivo run:" begins. Without that text find gives npos and the whole output is
        // compared.
        EXPECT_EQ(run.out.substr(0, run.out.find("kivo run:")), c.words) << run.out;
    }
}

// The warning goes to standard error and leaves the status at 0. The motion example is the
// counterpart: it does use the controller, so the word must not appear.
TEST(ToolRun, a_program_that_never_reaches_the_controller_is_warned_about) {
    const auto run = runProcess({"run", "--", "/bin/true"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("requests     0 platform requests"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("kivo run: warning: /bin/true made no request to the served controller"),
              std::string::npos)
        << run.err;
    const auto motion = runProcess({"run", "--module", "6546", "--", EXAMPLE_CONTROLLER_MOTION});
    ASSERT_EQ(motion.status, 0) << motion.err;
    EXPECT_EQ(motion.err.find("warning"), std::string::npos) << motion.err;
}

// The controller outlives each run, so its totals and position carry on while a report must cover
// one run alone. The order of runs matters: each motion run moves 5000 further, ending at 5000,
// 10000 and 15000.
TEST_F(ServedTool, each_run_on_a_served_controller_reports_its_own_share_and_path) {
    ServeOptions options;
    options.module = "6546";
    serve(options);
    ASSERT_EQ(runProcess({"run", "--connect", socket, "--", EXAMPLE_CONTROLLER_MOTION}).status, 0);
    const std::string json = folder.path() + "/second.json", svg = folder.path() + "/second.svg";
    const auto second =
        runProcess({"run", "--connect", socket, "--json", json, "--svg", svg, "--", EXAMPLE_CONTROLLER_MOTION});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find('{'), std::string::npos) << "the report stays out of the program's output";
    const nlohmann::json report = nlohmann::json::parse(readFile(json));
    EXPECT_EQ(report["exit_status"], 0);
    EXPECT_EQ(report["frames"]["good"], 222) << report["frames"];  // this run's frames, not both runs'
    // Two runs together would make about 38,200 requests, so the upper bound of 25000 rules out a
    // total that still holds the first run's.
    EXPECT_GT(report["requests"].get<uint64_t>(), 10000u);
    EXPECT_LT(report["requests"].get<uint64_t>(), 25000u);  // one run's requests (about 19,100)
    const auto &path = report["path"];
    ASSERT_EQ(path.size(), 225u);  // this run's corners only
    EXPECT_EQ(path.front()[1], 5000);  // it starts where the first run ended
    EXPECT_EQ(path.back()[1], 10000);
    // A path entry begins with its time and then the position along the first axis. No entry may
    // be older than the start of this run.
    EXPECT_GE(path.front()[0].get<uint64_t>(), report["started_at_us"].get<uint64_t>());

    // The plot shows only what a run has: the path, no ideal curve, no strips.
    const std::string plot = readFile(svg);
    EXPECT_EQ(kivo::test::xmlProblem(plot), "");
    EXPECT_EQ(plot.find("ideal"), std::string::npos);
    EXPECT_EQ(plot.find("speed"), std::string::npos);
    EXPECT_EQ(plot.find("deviation"), std::string::npos);
    EXPECT_NE(plot.find("card's path"), std::string::npos);

    // A program that made no call after those two: nothing of theirs counted.
    const auto idle = runProcess({"run", "--connect", socket, "--", "/bin/true"});
    ASSERT_EQ(idle.status, 0) << idle.err;
    EXPECT_NE(idle.out.find("requests     0 platform requests"), std::string::npos) << idle.out;
    EXPECT_NE(idle.out.find("frames       0 good"), std::string::npos) << idle.out;
    EXPECT_EQ(idle.out.find("path "), std::string::npos) << idle.out;

    // The text report names where moves ended, in the order they ended.
    const auto text = runProcess({"run", "--connect", socket, "--", EXAMPLE_CONTROLLER_MOTION});
    // This is the third motion run, and /bin/true before it moved nothing, so the end is 10000 +
    // 5000. The first search wants the point at the head of the list, the next one at the end of a
    // line.
    EXPECT_NE(text.out.find("end points   (15000, 0)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" (15000, 0)\n"), std::string::npos) << text.out;

    // --json - : standard error.
    const auto toError = runProcess({"run", "--connect", socket, "--json", "-", "--", "/bin/true"});
    // /bin/true prints nothing, so an empty standard output shows that the text report is not
    // printed there either.
    EXPECT_EQ(toError.out, "");
    EXPECT_NE(toError.err.find("\"exit_status\": 0"), std::string::npos) << toError.err;
}

}  // namespace

namespace {

TEST_F(ServedTool, info_and_detect_describe_the_served_module_by_connect_and_by_kivo_sim) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    auto info = runInProcess({"info", "--connect", socket, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    // Two names are in play: the model that was asked for, 6253a, and the name the library gives
    // for it, 6440. Both are reported, and they are not meant to agree.
    EXPECT_EQ(j["simulated_module"], "6253a");
    EXPECT_EQ(j["module"]["text"], "6440");
    bool analogInputs = false;
    for (const auto &s : j["signals"]) analogInputs = analogInputs || s["signal"] == "ai.{n}";
    EXPECT_TRUE(analogInputs) << j["signals"];

    ::setenv("KIVO_SIM", socket.c_str(), 1);
    // With no --connect, detect has to find the server through KIVO_SIM. The checks wait until the
    // variable is unset again, because a failed ASSERT leaves the test at once and would leave it
    // set for later tests.
    auto detect = runInProcess({"detect"});
    auto own = runInProcess({"detect", "--module", "6472"});  // a simulator of its own, as set and get
    auto both = runInProcess({"info", "--connect", socket, "--module", "6546"});
    ::unsetenv("KIVO_SIM");
    ASSERT_EQ(detect.status, 0) << detect.err;
    EXPECT_EQ(detect.out.rfind("slot 1: simulated 6253A (the library's name: 6440)", 0), 0u) << detect.out;
    EXPECT_EQ(own.out.rfind("slot 1: simulated 6472", 0), 0u) << own.out;
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.rfind("kivo: --module and --id belong to kivo serve", 0), 0u) << both.err;
}

// Every command starts with the same module when none is named.
TEST_F(ServedTool, every_command_has_the_same_default_module) {
    serve(ServeOptions{});
    EXPECT_EQ(controller.moduleName(), std::string("digital"));
    const std::string state = folder.path() + "/own.state";
    struct Case {
        std::vector<std::string> line;
        std::string shows;
    };
    // Each text is looked for anywhere in the output. The last case reads di.0 as 0 from the
    // served controller, although the set before it wrote 1: that one worked on a simulator with
    // the state file, not on the server.
    const Case cases[] = {
        {{"detect"}, "slot 1: simulated digital"},
        {{"info"}, "  simulated model   digital (the library's name: 6429)\n"},
        {{"call", "GetNameOfModule", "1"}, "\"6429\""},
        {{"get", "--state", state, "di.0"}, "di.0 = 0\n"},
        {{"set", "--state", state, "di.0=1"}, "di.0 = 1\n"},
        {{"get", "--connect", socket, "di.0"}, "di.0 = 0\n"},
    };
    for (const Case &c : cases) {
        const auto run = runInProcess(c.line);
        EXPECT_EQ(run.status, 0) << c.line[0] << ": " << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.line[0] << ": " << run.out;
    }
    const auto run = runProcess({"run", "--", "/bin/true"});
    EXPECT_NE(run.out.find("  module       digital (the library's name: 6429)\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// The served state file's folder is moved away: no save can be made there (as
// on a full disk; root ignores permissions, a folder that is gone it cannot).
TEST_F(ServedTool, a_persistent_change_the_state_file_cannot_take_is_refused_and_put_back) {
    const std::string sub = folder.path() + "/run", away = folder.path() + "/away";
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    ServeOptions options;
    options.stateFile = sub + "/board.state";
    serve(options);
    // Done after serve(), so the controller starts with its folder in place and loses it while
    // running. A rename keeps what is in the folder, so it can be moved back below.
    ASSERT_EQ(::rename(sub.c_str(), away.c_str()), 0);
    const auto refused = runInProcess({"set", "--connect", socket, "board.eeprom.0.6=43"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("kivo set: board.eeprom.0.6 not set: state file " + options.stateFile, 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find("cannot create a temporary file"), std::string::npos) << refused.err;
    // 255 is the value from before the refused set, so a failed save must not leave 43 in the
    // running controller.
    EXPECT_EQ(runInProcess({"get", "--connect", socket, "board.eeprom.0.6"}).out, "board.eeprom.0.6 = 255\n");
    // What is not kept in the file is set as ever.
    EXPECT_EQ(runInProcess({"set", "--connect", socket, "di.3=1"}).status, 0);

    ASSERT_EQ(::rename(away.c_str(), sub.c_str()), 0);
    kivo::sim::NonVolatile blocks;
    ASSERT_TRUE(kivo::sim::readStateFile(options.stateFile, blocks).ok);
    EXPECT_EQ(blocks.at("board.eeprom").at(6), 255);
    // The same change as the refused one, on the same running controller: it is accepted as soon
    // as the folder is back, without a restart.
    const auto kept = runInProcess({"set", "--connect", socket, "board.eeprom.0.6=43"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    // Read while the server is still running, so the byte must be in the file by the time set
    // returns and not only after a shutdown. Byte 6 of the block is the signal board.eeprom.0.6.
    ASSERT_TRUE(kivo::sim::readStateFile(options.stateFile, blocks).ok);
    EXPECT_EQ(blocks.at("board.eeprom").at(6), 43);
}

}  // namespace
