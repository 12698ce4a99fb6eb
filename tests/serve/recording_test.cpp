// Recordings of served runs: the file's format and its refusals, and runs of
// a program on a served 6253A recorded with changes from outside and replayed.
#include <atomic>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client.h"
#include "commands.h"
#include "recording.h"
#include "run_recorder.h"
#include "serve_commands.h"
#include "socket_server.h"
#include "temp_folder.h"
#include "tool_support.h"

namespace kivo::test {
namespace {

using serve::Record;
using serve::RecordingReader;
using serve::RecordingWriter;

// A file that cannot be opened gives an empty vector, not an error. The loop in the
// killed-recording test leans on this: it polls the size of a recording that another process is
// still writing.
std::vector<uint8_t> bytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters because the tests write ever different variants to one path: a short cut
// written over a longer file must leave no old bytes behind it.
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The versions are those of the running build, so a reader in the same build accepts the file. The
// state text holds a zero byte and is built with its length, 5 + 1 + 5 = 11; without the length
// the string would end at "state" and the round trip would not test binary content.
serve::RecordedWorld thisWorld() {
    serve::RecordedWorld world;
    world.libraryVersion = tool::libraryVersion();
    world.simulatorVersion = serve::simulatorVersion();
    world.module = "6253a";
    world.hasStateFile = true;
    world.stateFileExisted = true;
    world.stateFile = std::string("state\0bytes", 11);
    return world;
}

// Builds the record from a real Sleep message, so its body has the same bytes a client would send.
// The reading tests call it again with the same number of milliseconds to get the body they
// expect.
Record request(uint32_t ms) {
    serve::Writer body(serve::Message::Sleep);
    body.u32(ms);
    const auto &whole = body.finish();
    Record r;
    r.body.assign(whole.begin() + 4, whole.end());  // the body: after the length
    return r;
}

// A recording of `requests` sleeps, with a signal set after the first; `close`: with its end.
void writeRecording(const std::string &path, int requests, bool close) {
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, thisWorld(), error)) << error;
    // The sleeps cycle through 0 to 6 ms, so request k has the body of request(k % 7). This lets a
    // reader check the order of the records, and it keeps the stream repetitive enough to be
    // stored in very few bytes.
    for (int i = 0; i < requests; ++i) {
        writer.add(request(static_cast<uint32_t>(i % 7)));
        if (i == 0) {
            // The change is added after request 0, and its index 1 is the number of requests that
            // stand before it. A reader must return it between the first and the second request.
            Record change;
            change.kind = Record::Kind::Signal;
            change.index = 1;
            change.name = "ai.0";
            change.value = 2.5;
            writer.add(change);
        }
    }
    // Without this call the writer goes out of scope with no end record, and the records not yet
    // written out as a whole chunk are missing from the file. The tests of cut-off recordings use
    // that state.
    if (close) {
        ASSERT_TRUE(writer.close(error)) << error;
    }
}

TEST(Recording, what_is_written_reads_back_with_its_world_and_its_records_in_order) {
    TempFolder folder("recording");
    const std::string path = folder.path() + "/run.kivorec";
    writeRecording(path, 100000, true);
    RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    EXPECT_FALSE(reader.cutOff());
    EXPECT_EQ(reader.requests(), 100000u);
    EXPECT_EQ(reader.world().module, "6253a");
    EXPECT_EQ(reader.world().stateFile, std::string("state\0bytes", 11));
    Record r;
    ASSERT_TRUE(reader.next(r, error));
    EXPECT_EQ(r.kind, Record::Kind::Request);
    EXPECT_EQ(r.body, request(0).body);
    ASSERT_TRUE(reader.next(r, error));
    EXPECT_EQ(r.kind, Record::Kind::Signal);
    EXPECT_EQ(r.name, "ai.0");
    EXPECT_EQ(r.value, 2.5);
    EXPECT_EQ(r.index, 1u);
    // Starts at 1 because request 0 was read above. The count goes up inside the comparison, so
    // the next request is compared with request(1), the eighth with request(0) again, and the
    // final value is the number of requests read.
    uint64_t requests = 1;
    while (reader.next(r, error)) {
        if (r.kind == Record::Kind::Request) {
            EXPECT_EQ(r.body, request(uint32_t(requests++ % 7)).body);
        }
    }
    // next() returns false at the end of the recording as well as on a failure; the empty error
    // text is what tells a proper end from a failure.
    EXPECT_EQ(error, "");
    EXPECT_EQ(requests, 100000u);
    // Repeated requests cost little: far less than a byte each.
    EXPECT_LT(bytesOf(path).size(), 100000u / 4);
}

TEST(Recording, a_damaged_or_foreign_file_is_refused_with_the_reason) {
    TempFolder folder("recording");
    const std::string path = folder.path() + "/run.kivorec";
    writeRecording(path, 50000, true);
    const std::vector<uint8_t> good = bytesOf(path);
    // The offset just past the two version texts, each counted with the 4 bytes in front of it.
    // With two versions of five characters it is 8 + 4 + 4 + 5 + 4 + 5 = 30, and byte 29 is the
    // last character of the simulator's version.
    const size_t header = 8 + 4 + 4 + tool::libraryVersion().size() + 4 + serve::simulatorVersion().size();
    // The reason is only a part of the expected error, and it is a string, not a literal, because
    // one case builds it from the altered version text.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    std::vector<uint8_t> flipped = good;
    // An exclusive or with a nonzero mask is certain to change the byte, whatever it holds. Three
    // bytes before the end it lies beyond the header, so a chunk must be reported and not a
    // version.
    flipped[flipped.size() - 3] ^= 0x40;
    std::vector<uint8_t> otherVersion = good;
    otherVersion[header - 1] = '9';  // the simulator's version text, its last character
    std::string otherVersionText = serve::simulatorVersion();
    otherVersionText.back() = '9';
    // The two cuts fall on either side of the header's end. Fourteen bytes are too few for any
    // header, which takes 20 even with empty version texts; 30 bytes past the header leave the
    // versions readable but the world incomplete, so the reason changes.
    const Case cases[] = {
        {"not a recording", {'h', 'e', 'l', 'l', 'o'}, "is not a recording"},
        {"cut inside the header", {good.begin(), good.begin() + 14}, "ends inside its header"},
        {"cut inside the world", {good.begin(), good.begin() + long(header) + 30}, "holds no world"},
        {"a byte changed", flipped, "is damaged: its chunk"},
        {"another simulator", otherVersion, "simulator " + otherVersionText},
    };
    for (const Case &c : cases) {
        writeBytes(path, c.bytes);
        RecordingReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(path, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // Another version names both.
    writeBytes(path, otherVersion);
    RecordingReader reader;
    std::string error;
    ASSERT_FALSE(reader.open(path, error));
    EXPECT_NE(error.find("this is library " + tool::libraryVersion() + ", simulator " + serve::simulatorVersion()),
              std::string::npos)
        << error;
}

TEST(Recording, a_file_cut_inside_a_chunk_or_without_its_end_reads_up_to_its_last_whole_chunk) {
    TempFolder folder("recording");
    const std::string path = folder.path() + "/run.kivorec";
    writeRecording(path, 200000, false);  // as a killed run leaves it: no end record
    {
        RecordingReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, error)) << error;
        EXPECT_TRUE(reader.cutOff());
        EXPECT_EQ(reader.cutOffNote(), "it has no end record");
        // Both bounds count: more than zero shows that chunks reach the file while the writer is
        // still adding, and fewer than 200000 shows that the requests after the last whole chunk
        // are lost, not invented.
        EXPECT_GT(reader.requests(), 0u);
        EXPECT_LT(reader.requests(), 200000u);
    }
    std::vector<uint8_t> bytes = bytesOf(path);
    // Five bytes off the end break the last chunk that was whole so far. The file must still open,
    // with a note that names the cut instead of the missing end record.
    bytes.resize(bytes.size() - 5);
    writeBytes(path, bytes);
    RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    EXPECT_TRUE(reader.cutOff());
    EXPECT_NE(reader.cutOffNote().find("it ends inside its chunk"), std::string::npos) << reader.cutOffNote();
    Record r;
    // Counts by reading on to the end, to hold requests() to its word: the number given at opening
    // must cover just the requests that next() can deliver, none from the broken chunk.
    uint64_t requests = 0;
    while (reader.next(r, error)) requests += r.kind == Record::Kind::Request;
    EXPECT_EQ(error, "");
    EXPECT_EQ(requests, reader.requests());
}

TEST(Recording, every_cut_of_a_recording_is_refused_or_read_as_cut_off_and_every_changed_byte_is_refused) {
    TempFolder folder("recording");
    const std::string path = folder.path() + "/run.kivorec";
    // The file is written anew for each length and again for each byte, so the work grows with the
    // square of its size. The repetitive requests keep 30000 of them small enough for that.
    writeRecording(path, 30000, true);
    const std::vector<uint8_t> good = bytesOf(path);
    uint64_t whole = 0;
    {
        RecordingReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, error)) << error;
        whole = reader.requests();
    }
    // Starts with the empty file and stops one byte short of the whole one, which would rightly
    // not count as cut off.
    for (size_t size = 0; size < good.size(); ++size) {
        writeBytes(path, {good.begin(), good.begin() + long(size)});
        RecordingReader reader;
        std::string error;
        // Two outcomes are allowed for a cut: a refusal that gives a reason, or a recording that
        // opens, says it is cut off and reads without an error up to the count it announced.
        if (!reader.open(path, error)) {
            EXPECT_NE(error, "") << size;
            continue;
        }
        EXPECT_TRUE(reader.cutOff()) << size;
        Record r;
        uint64_t requests = 0;
        while (reader.next(r, error)) requests += r.kind == Record::Kind::Request;
        EXPECT_EQ(error, "") << size;
        EXPECT_EQ(requests, reader.requests()) << size;
        EXPECT_LE(requests, whole) << size;
    }
    // Past the versions, every byte is under a checksum or is a chunk's length.
    const size_t header = 8 + 4 + 4 + tool::libraryVersion().size() + 4 + serve::simulatorVersion().size();
    // Each round starts from the good bytes again, so just one bit differs at a time. Before the
    // end of the versions the file must not open at all; after it, opening is accepted only if the
    // reader reports a cut.
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> changed = good;
        changed[at] ^= 0x01;
        writeBytes(path, changed);
        RecordingReader reader;
        std::string error;
        const bool opened = reader.open(path, error);
        if (at >= header) {
            // A chunk's length that grows reads as a cut; one that shrinks fails a checksum.
            if (opened) {
                EXPECT_TRUE(reader.cutOff()) << at;
            }
        } else {
            EXPECT_FALSE(opened) << at;
        }
    }
}

// ---- Recorded runs of a program ----

constexpr int kReads = 6000;

std::string linesOf(const std::string &path) { return readFile(path); }

// A served 6253A that records, with the program run on it; a second client
// sets analog input 0 four times while it runs, wherever its sets land.
void recordRun(const std::string &recording, const std::string &output) {
    // The order of the setup matters. The recorder sees the options before the controller starts,
    // opens its file on the started controller, and is set as the server's tap before the server
    // listens, so that no request can arrive unrecorded.
    serve::ServedController controller;
    serve::ServeOptions options;
    options.module = "6253a";
    serve::RunRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.prepare(options, error)) << error;
    ASSERT_TRUE(controller.start(options, error)) << error;
    ASSERT_TRUE(recorder.open(recording, controller, error)) << error;
    TempFolder sockets("recorded");
    const std::string socket = sockets.path() + "/sim.sock";
    serve::SocketServer server(controller);
    server.setTap(&recorder);
    ASSERT_TRUE(server.listen(socket, error)) << error;
    std::thread serving([&] { server.run(); });
    int status = -1;
    // Set once the program has ended, so the waiting loop below cannot hang on a program that
    // stops early. The plain status beside it is written by the program's thread and is read only
    // after that thread is joined.
    std::atomic<bool> done{false};
    std::thread program([&] {
        std::string why;
        status = tool::runProgram({ANALOG_READS, std::to_string(kReads), output}, socket, CONNECT_LIBRARY, why);
        done = true;
    });
    auto shell = serve::Client::connect(socket, error);
    ASSERT_TRUE(shell) << error;
    // Each set once the program has made so many more requests (it makes about seven a read).
    const double volts[] = {1.25, -3.5, 7.75, 0.5};
    // The thresholds are 8400, 16800, 25200 and 33600 requests, a fifth of 6000 * 7 apart. The
    // changes so spread over the run, and the last still leaves reads that can see it.
    for (int i = 0; i < 4; ++i) {
        while (server.requests() < uint64_t(i + 1) * kReads * 7 / 5 && !done) std::this_thread::yield();
        EXPECT_FALSE(done) << "the program ended before the change " << i + 1;
        // The second round changes the signal without the client and adds a sleep through the
        // client's platform table. With the three sets of the other rounds that makes five events
        // from outside the program, the number the replay test looks for.
        if (i == 1) {
            // As the panel changes a signal: in a turn of the served controller.
            controller.withSim([&](KivoSim *sim) { EXPECT_TRUE(kivosim_signal_set(sim, "ai.0", volts[i])); });
            // And a platform call of another client: a sleep that moves virtual time on.
            const KivoPlatform table = shell->platform();
            table.sleep(table.context, 50);
        } else {
            ASSERT_TRUE(shell->setSignal("ai.0", volts[i], error)) << error;
        }
    }
    // The program ends first, so its last requests are still served. Then the second client
    // leaves, the server stops and its thread is joined; only after that is the recorder closed,
    // when no request can reach it through the tap any more.
    program.join();
    shell.reset();
    server.stop();
    serving.join();
    ASSERT_TRUE(recorder.close(controller, error)) << error;
    ASSERT_EQ(status, 0);
}

TEST(RecordedRun, a_replay_sees_the_same_values_at_the_same_reads_and_an_extra_read_departs_at_request_1) {
    TempFolder folder("replay");
    const std::string recording = folder.path() + "/run.kivorec";
    recordRun(recording, folder.path() + "/recorded.txt");
    // The values are looked for by their leading digits, because a reading is a converter step and
    // not the exact voltage: 1.25 V is expected as 1.249 and some further digits, 0.5 V as 0.499.
    const std::string recorded = linesOf(folder.path() + "/recorded.txt");
    // The start value and each of the four changes, at some read.
    for (const char *value : {"read 1: ", " 1.249", " -3.500", " 7.749", " 0.499"})
        EXPECT_NE(recorded.find(value), std::string::npos) << recorded;

    // The tool runs under timeout, so a hang becomes a nonzero exit status and a failed check
    // instead of a test that never ends.
    auto info = runProgram("timeout", {"60", KIVO_TOOL_PATH, "info", recording});
    EXPECT_EQ(info.status, 0) << info.err;
    // Three sets by the second client, one set in a turn of the controller and one sleep.
    EXPECT_NE(info.out.find("5 from outside the program"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(": another client: sleep 50 ms"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(": ai.0 = 7.75"), std::string::npos) << info.out;

    const std::string replayed = folder.path() + "/replayed.txt";
    auto replay = runProgram("timeout", {"120", KIVO_TOOL_PATH, "replay", recording, "--", ANALOG_READS,
                                         std::to_string(kReads), replayed});
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("identical: "), std::string::npos) << replay.out;
    // Each line carries the number of its read, so equal texts mean that the values changed at the
    // same reads, not merely in the same order.
    EXPECT_EQ(linesOf(replayed), recorded);

    // With --extra the program reads the identification port before it initialises the module, so
    // its very first request already differs. Exit status 1 stands for a departure, where an
    // identical replay gives 0. The output file is used again, which is harmless only because its
    // contents were compared above.
    auto departs = runProgram("timeout", {"120", KIVO_TOOL_PATH, "replay", recording, "--", ANALOG_READS,
                                          std::to_string(kReads), replayed, "--extra"});
    EXPECT_EQ(departs.status, 1) << departs.out << departs.err;
    EXPECT_NE(departs.out.find("departs from the recording at request 1 ("), std::string::npos) << departs.out;
    EXPECT_NE(departs.out.find("recorded: "), std::string::npos) << departs.out;
    EXPECT_NE(departs.out.find("now:      debug line \"IoReadByte bca00000\""), std::string::npos) << departs.out;

    const std::string vcd = folder.path() + "/lines.vcd";
    // The range of 400 requests from the first takes in request 155, whose line is checked below.
    auto trace = runProgram("timeout", {"60", KIVO_TOOL_PATH, "trace", recording, "--from", "1", "--count", "400",
                                        "--vcd", vcd});
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_NE(trace.out.find("#155\t1.000010 s  calibration memory: word 0 -> "), std::string::npos) << trace.out;
    EXPECT_NE(readFile(vcd).find("$var wire 1 b cal_clock $end"), std::string::npos);
}

TEST(RecordedRun, a_run_on_the_real_clock_replays_on_the_virtual_clock_with_the_values_it_saw) {
    // A ramp that the run's wall time goes through: what each read sees depends on when it came.
    TempFolder folder("real");
    const std::string scenario = folder.path() + "/ramp.toml";
    {
        std::ofstream out(scenario);
        // The ramp rises 5 V in 300 ms, so a read 150 ms after its start sees about 2.5 V and a
        // read a few milliseconds later sees another value. A replay that got the times wrong
        // would print other lines.
        out << "module = \"6253a\"\nclock = \"real\"\n[[change]]\nsignal = \"ai.0\"\n"
               "ramp = { from = 0.0, to = 5.0 }\nat_ms = 0\nduration_ms = 300\n";
    }
    const std::string recording = folder.path() + "/run.kivorec";
    auto run = runProgram("timeout", {"120", KIVO_TOOL_PATH, "run", "--scenario", scenario, "--record", recording,
                                      "--", ANALOG_READS, "2000", folder.path() + "/recorded.txt"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string recorded = readFile(folder.path() + "/recorded.txt");
    // The program prints a reading only when it differs from the one before. At least three lines
    // therefore prove that the run saw the ramp move; with a constant input the comparison of the
    // replay would show nothing.
    EXPECT_GT(std::count(recorded.begin(), recorded.end(), '\n'), 2) << recorded;

    auto info = runProgram("timeout", {"60", KIVO_TOOL_PATH, "info", recording});
    EXPECT_NE(info.out.find("clock        real"), std::string::npos) << info.out;
    auto replay = runProgram("timeout", {"120", KIVO_TOOL_PATH, "replay", recording, "--", ANALOG_READS, "2000",
                                         folder.path() + "/replayed.txt"});
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_EQ(readFile(folder.path() + "/replayed.txt"), recorded);
}

TEST(RecordedRun, threads_that_reach_the_controller_in_another_order_are_named_as_the_programs_own) {
    TempFolder folder("threads");
    const std::string recording = folder.path() + "/run.kivorec";
    auto run = runProgram("timeout", {"120", KIVO_TOOL_PATH, "run", "--module", "6253a", "--record", recording, "--",
                                      TWO_THREADS, "2000"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The scheduler decides the order: some replay of a few departs.
    bool departed = false;
    // A replay that ends with status 0 happened to interleave as recorded and proves nothing here,
    // so the loop tries again. The first departure ends the loop, and its message is checked.
    for (int attempt = 0; attempt < 5 && !departed; ++attempt) {
        auto replay = runProgram("timeout", {"120", KIVO_TOOL_PATH, "replay", recording, "--", TWO_THREADS, "2000"});
        if (replay.status == 0) continue;
        departed = true;
        EXPECT_EQ(replay.status, 1) << replay.out << replay.err;
        EXPECT_NE(replay.out.find("The program runs "), std::string::npos) << replay.out;
        EXPECT_NE(replay.out.find("the program's own nondeterminism, not a fault of the replay"), std::string::npos)
            << replay.out;
    }
    EXPECT_TRUE(departed) << "five replays interleaved as the recorded run did";
}

TEST(RecordedRun, a_replay_changes_no_state_file_and_a_killed_recording_replays_up_to_its_last_whole_chunk) {
    TempFolder folder("killed");
    const std::string recording = folder.path() + "/run.kivorec";
    const std::string state = folder.path() + "/board.state";
    const std::string socket = folder.path() + "/sim.sock";
    // The server is started by fork and exec and not through timeout, so that the process id is
    // the server's own and the kill hits it directly. If exec fails, the child leaves at once by
    // _exit and does not go on running the tests.
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::execl(KIVO_TOOL_PATH, KIVO_TOOL_PATH, "serve", "--module", "6253a", "--state", state.c_str(), "--socket",
                socket.c_str(), "--record", recording.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // The server listens; then the program runs until the recording has some chunks.
    std::string error;
    // Connecting is retried until the server accepts, since the new process needs time to make its
    // socket. The probe is then closed before the program starts.
    std::unique_ptr<serve::Client> probe;
    while (!(probe = serve::Client::connect(socket, error))) std::this_thread::yield();
    probe.reset();
    const std::string output = folder.path() + "/out.txt";
    // The environment is set in the child alone, so the test's own process and its later tools do
    // not inherit it. Ten million reads keep the program busy until the recording has grown to
    // 1500 bytes and the server is killed in the middle of its work.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::setenv("KIVO_SIM", socket.c_str(), 1);
        ::setenv("LD_PRELOAD", CONNECT_LIBRARY, 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        ::execl(ANALOG_READS, ANALOG_READS, "10000000", output.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    while (bytesOf(recording).size() < 1500) std::this_thread::yield();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    // Both processes have been killed and waited for, so neither can still change the state file
    // or the recording. A difference found at the end can then only come from the replay.
    const std::string stateBefore = readFile(state);
    RecordingReader reader;
    ASSERT_TRUE(reader.open(recording, error)) << error;
    ASSERT_TRUE(reader.cutOff());
    // The replay's number of reads is a quarter of this count, so it must not be zero. As long as
    // a read makes more than four requests the program outruns the recording: 8000 requests give
    // 2000 reads, which need more than 8000.
    ASSERT_GT(reader.requests(), 0u);

    // A read makes more than a dozen requests: this many reads go beyond the recording.
    auto replay = runProgram("timeout", {"120", KIVO_TOOL_PATH, "replay", recording, "--", ANALOG_READS,
                                         std::to_string(reader.requests() / 4), folder.path() + "/replayed.txt"});
    // Running past the end of a cut-off recording is no departure: the status is 0, and the report
    // says both that the recorded part was identical and that the recording was cut off.
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("identical: "), std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("the recording was cut off"), std::string::npos) << replay.out;
    EXPECT_EQ(readFile(state), stateBefore);
}

}  // namespace
}  // namespace kivo::test
