// The panel's cost on a served controller: the same circle, run by `kivo run`
// against `kivo serve --http`, with a page's stream open and with none, in
// turns; how many updates the stream delivers a second meanwhile; and the
// circle's rate beside twelve threads polling GET /api/signals.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "processes.h"


namespace {

using Clock = std::chrono::steady_clock;

// Runs a program; with `out`, its standard output comes through that pipe,
// else it goes nowhere.
pid_t spawn(const std::vector<std::string> &args, int *out = nullptr) {
    const pid_t pid = kivo::bench::spawnProgram(args, out);
    if (pid < 0) throw std::runtime_error("cannot run " + args[0]);
    return pid;
}

int waitFor(pid_t pid) { return kivo::bench::exitStatusOf(pid); }

// `kivo serve` with the motion card and the panel on a free port.
struct Server {
    Server() {
        socket = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kivo-bench-panel-" +
                 std::to_string(getpid()) + ".sock";
        int out = -1;
        pid = spawn({KIVO_TOOL_PATH, "serve", "--module", "6546", "--socket", socket, "--http", "0"}, &out);
        std::string said;
        const std::regex address(R"(http://127\.0\.0\.1:([0-9]+)/)");
        std::smatch found;
        char buffer[256];
        while (!std::regex_search(said, found, address)) {
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("kivo serve printed no panel address: " + said);
            said.append(buffer, static_cast<size_t>(n));
        }
        port = std::stoi(found[1]);
        drain = std::thread([out] {
            char sink[256];
            while (read(out, sink, sizeof sink) > 0) {
            }
            close(out);
        });
    }
    ~Server() {
        kill(pid, SIGTERM);
        waitFor(pid);
        drain.join();
    }
    void circle(int radius) const {
        const pid_t run = spawn({KIVO_TOOL_PATH, "run", "--connect", socket, "--", KIVO_SERVED_CIRCLE_PATH,
                                 std::to_string(radius)});
        if (waitFor(run) != 0) throw std::runtime_error("kivo run of the circle failed");
    }
    std::string socket;
    pid_t pid = -1;
    int port = 0;
    std::thread drain;
};

// A page's stream: counts the updates it receives.
struct Stream {
    explicit Stream(int port) : client("127.0.0.1", port) {
        reader = std::thread([this] {
            client.Get("/api/stream", [this](const char *data, size_t size) {
                const std::string chunk(data, size);
                for (size_t at = chunk.find("event: update"); at != std::string::npos;
                     at = chunk.find("event: update", at + 1))
                    ++updates;
                return !stop;
            });
        });
        // Timing starts once the page is watching.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (updates == 0 && Clock::now() < deadline) std::this_thread::yield();
        if (updates == 0) throw std::runtime_error("the panel's stream sent nothing");
    }
    ~Stream() {
        stop = true;
        client.stop();
        reader.join();
    }
    httplib::Client client;
    std::atomic<uint64_t> updates{0};
    std::atomic<bool> stop{false};
    std::thread reader;
};

void panelServed(benchmark::State &state) {
    // A circle of about a second through the socket, in ten pairs of turns.
    const int radius = static_cast<int>(kivo::bench::sized(8000, 2000));
    const int rounds = static_cast<int>(kivo::bench::sized(10, 1));
    Server server;
    server.circle(radius);  // warm-up: the first connection, caches
    std::vector<double> ratios;
    std::vector<double> rates;
    auto timed = [&](auto &&around) {
        const auto start = Clock::now();
        server.circle(radius);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        around(seconds);
        return seconds;
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double watched = 0;
            double alone = 0;
            auto withPage = [&] {
                Stream stream(server.port);
                const uint64_t before = stream.updates;
                watched = timed([&](double seconds) { rates.push_back(double(stream.updates - before) / seconds); });
            };
            auto withoutPage = [&] { alone = timed([](double) {}); };
            if (round % 2 == 0) {
                withPage();
                withoutPage();
            } else {
                withoutPage();
                withPage();
            }
            ratios.push_back(watched / alone);
        }
    }
    state.counters["ratio"] = kivo::bench::medianOf(ratios);
    state.counters["updates_per_second"] = kivo::bench::medianOf(rates);
}

// One repetition: each holds its own pairs of turns, and bench/run's three
// processes give the median over runs.
BENCHMARK(panelServed)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// The same circle (a socket client) alone and beside twelve threads that poll
// GET /api/signals as fast as they are answered, in turns: the share of its
// rate alone that the client keeps among them.
void panelPollers(benchmark::State &state) {
    constexpr int kPollers = 12;
    const int radius = static_cast<int>(kivo::bench::sized(8000, 2000));
    const int rounds = static_cast<int>(kivo::bench::sized(6, 1));
    Server server;
    server.circle(radius);  // warm-up
    const auto circleSeconds = [&] {
        const auto start = Clock::now();
        server.circle(radius);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> kept;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double alone = 0;
            double polled = 0;
            const auto amongPollers = [&] {
                std::atomic<bool> stop{false};
                std::vector<std::thread> pollers;
                for (int i = 0; i < kPollers; ++i)
                    pollers.emplace_back([&] {
                        httplib::Client client("127.0.0.1", server.port);
                        while (!stop) client.Get("/api/signals");
                    });
                polled = circleSeconds();
                stop = true;
                for (std::thread &poller : pollers) poller.join();
            };
            if (round % 2 == 0) {
                amongPollers();
                alone = circleSeconds();
            } else {
                alone = circleSeconds();
                amongPollers();
            }
            kept.push_back(alone / polled);
        }
    }
    state.counters["rate_kept"] = kivo::bench::medianOf(kept);
}
BENCHMARK(panelPollers)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
