// Recordings of served runs: a served run of port reads and tick-count reads
// (a polling loop) recorded against the same run not recorded, and a circle
// that kivo run runs with --record and without; the loop's replay against the
// recorded run; and the size of a recording of a million requests of such a
// loop.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.h"
#include "client.h"
#include "marshal.h"
#include "recording.h"
#include "replay_check.h"
#include "run_recorder.h"
#include "served_controller.h"
#include "socket_server.h"

namespace {

using kivo::bench::runPair;
using kivo::bench::sized;
namespace serve = kivo::serve;

// One served 6253A on a socket of its own, with a client connected.
struct Served {
    explicit Served(const std::string &name, serve::CallTap *tap = nullptr,
                    const std::string &record = std::string()) {
        socket = folder + "/" + name + ".sock";
        serve::ServeOptions options;
        options.module = "6253a";
        std::string error;
        if (!record.empty() && !recorder.prepare(options, error)) std::abort();
        if (!controller.start(options, error)) std::abort();
        if (!record.empty() && !recorder.open(record, controller, error)) std::abort();
        server = std::make_unique<serve::SocketServer>(controller);
        if (!record.empty()) server->setTap(&recorder);
        if (tap != nullptr) server->setTap(tap);
        if (!server->listen(socket, error)) std::abort();
        serving = std::thread([this] { server->run(); });
        client = serve::Client::connect(socket, error);
        if (!client) std::abort();
        table = client->platform();
    }
    ~Served() {
        client.reset();
        server->stop();
        serving.join();
        std::string error;
        recorder.close(controller, error);
    }
    // The polling loop: a status read and a tick-count read, `times` times.
    void poll(int times) const {
        for (int i = 0; i < times; ++i) {
            PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kivo::bench::kSlotBase + 1};
            PlatformReply reply{};
            benchmark::DoNotOptimize(
                table.ioControl(table.context, KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr));
            benchmark::DoNotOptimize(table.tickCount(table.context));
        }
    }

    static const std::string folder;
    std::string socket;
    serve::ServedController controller;
    serve::RunRecorder recorder;
    std::unique_ptr<serve::SocketServer> server;
    std::thread serving;
    std::unique_ptr<serve::Client> client;
    KivoPlatform table{};
};

// A folder of the run's own, removed when the program ends.
struct RunFolder {
    RunFolder() {
        char pattern[] = "/tmp/kivo-bench-record-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~RunFolder() { ::rmdir(path.c_str()); }
    std::string path;
};
const RunFolder runFolder;
const std::string Served::folder = runFolder.path;

void removeFiles() {
    for (const char *name : {"/recorded.kivorec", "/replayed.kivorec", "/poll.kivorec"})
        ::unlink((Served::folder + name).c_str());
}

void recordedRun(benchmark::State &state) {
    const int polls = static_cast<int>(sized(500, 50));
    {
        Served recorded("recorded", nullptr, Served::folder + "/recorded.kivorec");
        Served plain("plain");
        runPair(
            state, [&] { recorded.poll(polls); }, [&] { plain.poll(polls); }, static_cast<int>(sized(30, 4)));
    }
    removeFiles();
}
BENCHMARK(recordedRun)->Iterations(1);

void replayedRun(benchmark::State &state) {
    const int polls = static_cast<int>(sized(500, 50));
    const int rounds = static_cast<int>(sized(30, 4));
    const std::string recording = Served::folder + "/replayed.kivorec";
    {
        // The recording the replay holds its requests against: more polls than its turns make.
        Served source("source", nullptr, recording);
        source.poll(polls * (rounds + 2));
    }
    {
        serve::RecordingReader reader;
        std::string error;
        if (!reader.open(recording, error)) std::abort();
        serve::ReplayCheck check(reader);
        Served replay("replay", &check);
        Served recorded("recorded", nullptr, Served::folder + "/recorded.kivorec");
        runPair(
            state, [&] { replay.poll(polls); }, [&] { recorded.poll(polls); }, rounds);
        if (check.outcome().departed) state.SkipWithError("the replay departed");
    }
    removeFiles();
}
BENCHMARK(replayedRun)->Iterations(1);

#ifdef KIVO_SERVED_CIRCLE_PATH
// kivo run of a circle on the motion card, with --record and without.
void recordedCircle(benchmark::State &state) {
    const std::string radius = std::to_string(sized(1500, 200));
    const std::string run = std::string(KIVO_TOOL_PATH) + " run --module 6546 ";
    const std::string program = std::string(" -- ") + KIVO_SERVED_CIRCLE_PATH + " " + radius + " >/dev/null";
    const std::string recorded = run + "--record " + Served::folder + "/recorded.kivorec" + program;
    const std::string plain = run + program;
    runPair(
        state, [&] { benchmark::DoNotOptimize(std::system(recorded.c_str())); },
        [&] { benchmark::DoNotOptimize(std::system(plain.c_str())); }, static_cast<int>(sized(8, 2)));
    removeFiles();
}
BENCHMARK(recordedCircle)->Iterations(1);
#endif

// A million requests of a polling loop through the recorder: the file's size.
void recordingSize(benchmark::State &state) {
    const uint64_t requests = sized(1000000, 100000);
    const std::string path = Served::folder + "/poll.kivorec";
    serve::ServedController controller;
    serve::ServeOptions options;
    options.module = "6253a";
    serve::RunRecorder recorder;
    std::string error;
    if (!recorder.prepare(options, error) || !controller.start(options, error) ||
        !recorder.open(path, controller, error))
        std::abort();
    // The messages of a status read, its follow-up call and a tick-count read.
    std::vector<std::vector<uint8_t>> loop;
    {
        serve::Writer read(serve::Message::IoControl);
        PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kivo::bench::kSlotBase + 1};
        PlatformReply reply{};
        serve::encodeIoControl(read, KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr);
        serve::Writer after(serve::Message::AfterRequest);
        after.u32(4);
        serve::Writer tick(serve::Message::TickCount);
        for (serve::Writer *w : {&read, &after, &tick}) {
            const auto &whole = w->finish();
            loop.emplace_back(whole.begin() + 4, whole.end());
        }
    }
    for (auto _ : state) {
        controller.withSim([&](KivoSim *sim) {
            std::string reason;
            for (uint64_t i = 0; i < requests; ++i) {
                const auto &body = loop[i % loop.size()];
                recorder.platformCall(1, -1, body.data(), body.size(), sim, reason);
            }
        });
    }
    recorder.close(controller, error);
    struct stat st{};
    ::stat(path.c_str(), &st);
    state.counters["bytes"] = static_cast<double>(st.st_size);
    state.counters["requests"] = static_cast<double>(requests);
    removeFiles();
}
BENCHMARK(recordingSize)->Iterations(1);

}  // namespace
