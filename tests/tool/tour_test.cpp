// The tour and the move command on the simulated controller, as a user runs them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tool_support.h"

namespace kivo::test {
namespace {

// The section and step checks read the JSON form, so a failure prints the step that went wrong;
// the drawings are then read back from the folder given to --out.
TEST(Tour, checks_every_step_and_draws_each_interpolated_path) {
    const std::string dir = freshFolder("tour");
    // The fresh folder is empty, so plots does not exist yet and the run has to make it before it
    // can write the drawings.
    const KivoRun run = runInProcess({"tour", "--json", "--out", dir + "/plots"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["failed"], 0);
    // A tour that ran nothing would also report 0 failed; the lower bound on passed steps rules
    // that out.
    EXPECT_GT(j["passed"].get<int>(), 30);
    // Titles are gathered one per line, so the search below depends neither on the order of the
    // sections nor on their exact wording.
    std::string titles;
    for (const auto &section : j["sections"]) {
        titles += section["title"].get<std::string>() + "\n";
        EXPECT_FALSE(section["steps"].empty()) << section["title"];
        for (const auto &step : section["steps"]) EXPECT_TRUE(step["ok"].get<bool>()) << step.dump();
    }
    for (const char *module : {"controller board", "digital I/O", "analog input", "analog output", "counter/frequency",
                               "encoder", "motion control"})
        EXPECT_NE(titles.find(module), std::string::npos) << module << " missing from\n" << titles;
    for (const char *file : {"line.svg", "circle.svg", "arc.svg"}) {
        const std::string svg = readFile(dir + "/plots/" + file);
        ASSERT_FALSE(svg.empty()) << file;
        EXPECT_EQ(xmlProblem(svg), "") << file;
        // A drawing with nothing but axes would still be well-formed XML, so the polyline with the
        // id path is looked for as well.
        EXPECT_NE(svg.find("<polyline id=\"path\""), std::string::npos) << file;
    }
    std::filesystem::remove_all(dir);
}

// Runs the built program as a process of its own, so the marks are checked as they arrive on its
// real output stream.
TEST(Tour, prints_a_check_mark_for_each_step_and_a_summary) {
    const std::string dir = freshFolder("tour-text");
    const KivoRun run = runProcess({"tour", "--out", dir});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\u2713 i6546_INTP_CIRCLE02"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\u2717"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("every step checked"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Tour, runs_only_the_sections_named_and_lists_them) {
    const KivoRun list = runInProcess({"tour", "--list"});
    ASSERT_EQ(list.status, 0);
    // The newline after identification matches a name that ends its line; the other three must be
    // followed by a space.
    for (const char *name : {"identification\n", "board ", "counter ", "motion "})
        EXPECT_NE(list.out.find(name), std::string::npos) << name << list.out;

    const std::string dir = freshFolder("tour-section");
    const KivoRun run = runInProcess({"tour", "--json", "--section", "encoder", "--section", "counter", "--out", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    // An assertion that ends the test here, because indexing a const JSON array past its end, as
    // the next lines would with fewer sections, is undefined.
    ASSERT_EQ(j["sections"].size(), 2u) << run.out;
    // In the tour's order, whatever the order on the command line.
    EXPECT_NE(j["sections"][0]["title"].get<std::string>().find("counter"), std::string::npos);
    EXPECT_NE(j["sections"][1]["title"].get<std::string>().find("encoder"), std::string::npos);
    std::filesystem::remove_all(dir);

    // An unknown name gives status 2 and a message listing the valid ones. The match stops after
    // the first two names, so later sections can change without touching this test.
    const KivoRun unknown = runInProcess({"tour", "--section", "plotter"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no section 'plotter' (sections: identification, board,"), std::string::npos)
        << unknown.err;
}

TEST(Tour, a_folder_that_cannot_be_made_is_reported) {
    const std::string dir = freshFolder("tour-file");
    // A plain file stands where the path needs a folder, so making plots below it fails whatever
    // rights the user has. The stream sits in a block of its own, which closes the file before the
    // run.
    const std::string blocker = dir + "/file";
    { std::ofstream(blocker) << "x"; }
    const KivoRun run = runInProcess({"tour", "--out", blocker + "/plots"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot make the folder"), std::string::npos) << run.err;
    std::filesystem::remove_all(dir);
}

// The words that follow move on the command line; the first is the shape and also labels the
// failure messages.
struct MoveCase {
    std::vector<std::string> args;
    long x, y;  // where it must end
};

TEST(Move, each_shape_ends_on_its_target_with_the_path_close_to_the_curve) {
    // The line and the arc end on the first two numbers given. The circle comes back to its start,
    // so 0, 0 is expected although its numbers are 0 and -1200.
    for (const MoveCase &c : {MoveCase{{"line", "-2500", "700"}, -2500, 700},
                              MoveCase{{"circle", "0", "-1200", "--direction", "1", "--speed", "150"}, 0, 0},
                              MoveCase{{"arc", "2000", "0", "1500", "--direction", "0", "--constant", "--speed", "50"},
                                       2000, 0}}) {
        std::vector<std::string> args{"move"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--json");
        const KivoRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["end_pulses"][0], c.x) << c.args[0];
        EXPECT_EQ(j["end_pulses"][1], c.y) << c.args[0];
        EXPECT_TRUE(j["on_target"].get<bool>());
        // The bound lies just above the square root of 2 (1.41421), the diagonal of a square one
        // pulse wide; a deviation of two whole pulses fails.
        EXPECT_LT(j["largest_deviation_pulses"].get<double>(), 1.4143) << c.args[0];
        EXPECT_EQ(j["bad_frames"], 0);
    }
}

TEST(Move, an_arc_of_the_worked_example_takes_its_44_ticks) {
    // End (2000, 0), radius 1500, clockwise, constant speed 50: 2189 pulses in 44 ticks.
    const KivoRun run = runInProcess({"move", "arc", "2000", "0", "1500", "--direction", "0", "--constant", "--speed",
                                      "50", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["ticks"], 44);
}

TEST(Move, writes_the_svg_and_the_bursts_and_draws_no_bar_off_a_terminal) {
    const std::string dir = freshFolder("move");
    const KivoRun run =
        runInProcess({"move", "line", "300", "400", "--svg", dir + "/line.svg", "--csv", dir + "/line.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A bar redrawn in place would leave carriage returns in the captured text.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(xmlProblem(readFile(dir + "/line.svg")), "");
    const std::string csv = readFile(dir + "/line.csv");
    // Searching backwards from position 0 can match at the very start only, so this tests the
    // header as a prefix.
    EXPECT_EQ(csv.rfind("tick,time_s,dx_pulses,dy_pulses,x_pulses,y_pulses,", 0), 0u) << csv.substr(0, 80);
    // Starting at size - 2 steps over the newline that ends the file, so the search finds the one
    // before the last row.
    const size_t last = csv.rfind('\n', csv.size() - 2);
    // The last row must hold the target as its position; the commas on both sides keep a value
    // such as 1300 from matching.
    EXPECT_NE(csv.find(",300,400,", last), std::string::npos) << csv.substr(last);
    std::filesystem::remove_all(dir);
}

// A long slow line: the library's handshake sleeps while the card's queue is
// full, and the card then runs out of bursts for a while. The time of motion
// (one tick a burst, the CSV's time) and the virtual time of the call differ
// by those ticks, and each figure says which it is.
TEST(Move, the_time_of_motion_and_the_virtual_time_are_told_apart_and_add_up) {
    const std::string dir = freshFolder("move");
    // Kept without --json, because the same move is run again below for its text output.
    const std::vector<std::string> args{"move", "line", "20000", "12000", "--speed", "20", "--csv", dir + "/line.csv"};
    std::vector<std::string> json = args;
    json.push_back("--json");
    const KivoRun run = runInProcess(json);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    const double motion = j["motion_s"].get<double>(), wait = j["card_wait_s"].get<double>();
    // One tick a burst: 1192 ticks of 0.001 s make 1.192 s of motion.
    EXPECT_DOUBLE_EQ(motion, j["ticks"].get<double>() * j["tick_s"].get<double>());
    EXPECT_GT(wait, 0.1);  // the card waited for bursts
    // The rest is the waits for the axes to stand, a few ticks.
    EXPECT_GE(j["time_s"].get<double>(), motion + wait);
    // The margin of 0.05 s equals 50 ticks of 1 ms.
    EXPECT_LT(j["time_s"].get<double>(), motion + wait + 0.05);
    const std::string csv = readFile(dir + "/line.csv");
    char lastTime[32];
    // The motion time in the three decimals of the CSV, such as ,1.192, with its commas, must
    // stand in the last row.
    std::snprintf(lastTime, sizeof lastTime, ",%.3f,", motion);
    EXPECT_NE(csv.find(lastTime, csv.rfind('\n', csv.size() - 2)), std::string::npos) << lastTime;

    // The second run writes the same CSV again; the first one's content has already been read and
    // checked.
    const KivoRun text = runInProcess(args);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const std::string part : {"1192 bursts, one per tick of 1 ms: 1.192 s of motion (the time in the CSV",
                                   "s of virtual time from the call until i6546_WAIT_X and _Y returned",
                                   "of which the card waited"})
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    std::filesystem::remove_all(dir);
}

TEST(Move, a_file_that_cannot_be_written_fails_the_command) {
    const KivoRun run = runInProcess({"move", "line", "30", "40", "--svg", "/nonexistent-folder/x.svg"});
    EXPECT_EQ(run.status, 2);  // refused before the move runs
    EXPECT_NE(run.err.find("cannot write /nonexistent-folder/x.svg"), std::string::npos) << run.err;
}

// A lone comma separates the calls on the command line, so index 1 below is i6546_SET_VAR and
// index 2 is i6546_STOP_ALL.
TEST(CallTrace, motion_frames_on_the_simulated_card_decode_with_their_check_status) {
    const KivoRun run = runInProcess({"call", "--trace", "--json", "i6546_REGISTRATION", "0", "1", ",",
                                      "i6546_SET_VAR", "0", "10", "1", "10", "100", ",", "i6546_STOP_ALL", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    const auto &setVar = j["calls"][1]["trace"];
    ASSERT_EQ(setVar.size(), 1u) << setVar.dump();
    EXPECT_NE(setVar[0]["text"].get<std::string>().find("SET_VAR setting 10, accel 1, low 10, high 100 [check ok]"),
              std::string::npos)
        << setVar.dump();
    // The lines are joined because the pattern spans two of them: the flush bytes must come
    // directly before the STOP_ALL frame.
    std::string stopAll;
    for (const auto &line : j["calls"][2]["trace"]) stopAll += line["text"].get<std::string>() + "\n";
    // The sequence number depends on the frames sent before in this process.
    EXPECT_TRUE(std::regex_search(
        stopAll, std::regex("15 bytes outside frames to the data port \\(queue flush\\)\nframe #[0-9]+ "
                            "STOP_ALL \\[check ok\\]")))
        << stopAll;
}

}  // namespace
}  // namespace kivo::test
