// The served controller: a platform call through kivo serve and the connect
// library's client against the same bytes sent as a bare request and reply
// over a Unix-domain socket pair between the same two processes, and the same
// over TCP on loopback (kivo serve --tcp against a bare TCP connection); the same
// calls from four and from a hundred clients at once against one client; and
// the system calls both processes make for one port read of a program that
// `kivo run` runs on a served controller, as strace counts them.
//
// A child process holds both servers: the served controller on a socket, and
// an echo that reads a request of the same length and answers a reply of the
// same length. The benchmark process is the client of both.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "processes.h"
#include "client.h"
#include "marshal.h"
#include "served_controller.h"
#include "socket_server.h"
#include "socket_io.h"

namespace {

using kivo::bench::runPair;
using kivo::bench::sized;

// The bytes of one port read record: the message and its reply.
size_t requestBytes() {
    kivo::serve::Writer message(kivo::serve::Message::IoControl);
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kivo::bench::kSlotBase};
    PlatformReply reply{};
    kivo::serve::encodeIoControl(message, KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr);
    return message.finish().size();
}
constexpr size_t kReplyBytes = 4 + 1 + 4 + 4 + 4 + sizeof(PlatformReply);

struct Servers {
    pid_t child = -1;
    int echo = -1;  // this process's end of the echo's connection
    std::string socket;
    std::string address;  // the served controller's: the socket, or tcp://127.0.0.1:PORT
};

// Forks the child with both servers; returns once the served socket listens.
// With `tcp`, the served controller is reached over loopback TCP, and the
// echo's connection is a loopback TCP connection too.
Servers startServers(bool tcp = false) {
    Servers s;
    char pattern[] = "/tmp/kivo-bench-XXXXXX";
    s.socket = std::string(::mkdtemp(pattern)) + "/sim.sock";
    int pair[2];
    int ready[2];
    std::string error;
    int echoListen = -1;
    if (tcp) {
        echoListen = kivo::serve::openTcp("127.0.0.1", "0", kivo::serve::TcpEnd::Listen, error);
        pair[1] = -1;
        pair[0] = echoListen < 0 ? -1
                                 : kivo::serve::openTcp("127.0.0.1", std::to_string(kivo::serve::boundPort(echoListen)),
                                                        kivo::serve::TcpEnd::Connect, error);
        if (pair[0] >= 0) pair[1] = ::accept(echoListen, nullptr, nullptr);
        if (pair[1] < 0) std::abort();
        kivo::serve::noDelay(pair[1]);
        ::close(echoListen);
    } else if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        std::abort();
    }
    if (::pipe(ready) != 0) std::abort();
    s.child = ::fork();
    if (s.child == 0) {
        ::close(pair[0]);
        ::close(ready[0]);
        const size_t in = requestBytes();
        std::thread echo([fd = pair[1], in] {
            std::vector<uint8_t> request(in), reply(kReplyBytes, 0);
            while (kivo::serve::receiveAll(fd, request.data(), in) &&
                   kivo::serve::sendAll(fd, reply.data(), reply.size())) {
            }
        });
        kivo::serve::ServedController controller;
        kivo::serve::ServeOptions options;
        options.module = "plain";
        std::string error;
        kivo::serve::SocketServer server(controller);
        if (!controller.start(options, error) || !server.listen(s.socket, error)) std::_Exit(1);
        if (tcp && !server.listenTcp("127.0.0.1", 0, "", error)) std::_Exit(1);
        controller.withSim([](KivoSim *sim) { kivosim_trace_enable(sim, 0); });
        const std::string address = tcp ? server.tcpAddress() : s.socket;
        if (::write(ready[1], address.c_str(), address.size() + 1) != static_cast<ssize_t>(address.size() + 1))
            std::_Exit(1);
        server.run();  // until the parent ends this process
        std::_Exit(0);
    }
    ::close(pair[1]);
    ::close(ready[1]);
    for (char c; ::read(ready[0], &c, 1) == 1 && c != 0;) s.address += c;
    if (s.address.empty()) std::abort();
    ::close(ready[0]);
    s.echo = pair[0];
    return s;
}

void stopServers(Servers &s) {
    ::close(s.echo);
    ::kill(s.child, SIGTERM);
    ::waitpid(s.child, nullptr, 0);
    ::unlink(s.socket.c_str());
    ::rmdir(s.socket.substr(0, s.socket.rfind('/')).c_str());
}

int readPort(const KivoPlatform &table) {
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, kivo::bench::kSlotBase};
    PlatformReply reply{};
    return table.ioControl(table.context, KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr);
}

void servedCall(benchmark::State &state, bool tcp) {
    Servers servers = startServers(tcp);
    std::string error;
    auto client = kivo::serve::Client::connect(servers.address, error);
    if (!client) {
        state.SkipWithError(error.c_str());
        stopServers(servers);
        return;
    }
    const KivoPlatform table = client->platform();
    const size_t in = requestBytes();
    std::vector<uint8_t> request(in, 0), reply(kReplyBytes);
    const int calls = static_cast<int>(sized(200, 20));
    runPair(
        state,
        [&] {
            for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(readPort(table));
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                kivo::serve::sendAll(servers.echo, request.data(), in);
                kivo::serve::receiveAll(servers.echo, reply.data(), reply.size());
            }
        },
        static_cast<int>(sized(200, 4)));
    client.reset();
    stopServers(servers);
}
BENCHMARK_CAPTURE(servedCall, socket, false)->Iterations(1);
BENCHMARK_CAPTURE(servedCall, tcp, true)->Iterations(1);

// The same calls from several clients at once (the argument), against one
// client making them all. "throughput_ratio": replies a second of them all
// together against the one client's.
void servedClients(benchmark::State &state) {
    Servers servers = startServers();
    const int kClients = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<kivo::serve::Client>> clients;
    std::string error;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(kivo::serve::Client::connect(servers.socket, error));
        if (!clients.back()) {
            state.SkipWithError(error.c_str());
            clients.clear();
            stopServers(servers);
            return;
        }
    }
    const int calls = static_cast<int>(kClients > 10 ? sized(100, 2) : sized(500, 20));
    runPair(
        state,
        [&] {
            std::vector<std::thread> threads;
            for (int c = 0; c < kClients; ++c) {
                threads.emplace_back([&, c] {
                    const KivoPlatform table = clients[size_t(c)]->platform();
                    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(readPort(table));
                });
            }
            for (auto &t : threads) t.join();
        },
        [&] {
            // One thread is started as well, so that both sides pay for one.
            std::thread one([&] {
                const KivoPlatform table = clients[0]->platform();
                for (int i = 0; i < kClients * calls; ++i) benchmark::DoNotOptimize(readPort(table));
            });
            one.join();
        },
        static_cast<int>(sized(30, 2)));
    state.counters["throughput_ratio"] = 1.0 / state.counters["ratio"];
    clients.clear();
    stopServers(servers);
}
BENCHMARK(servedClients)->Arg(4)->Arg(100)->Iterations(1);

// ---- System calls per served port read ----

using kivo::bench::exitStatusOf;
using kivo::bench::spawnProgram;

bool exitedWell(pid_t pid) { return exitStatusOf(pid) == 0; }

// The calls of every process and thread in a summary of strace -c.
long straceTotal(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (!f.empty() && f.back() == "total" && f.size() >= 4) return std::stol(f[3]);
    }
    return -1;
}

// The system calls of `kivo serve` and of `kivo run` of `reads` port reads, together.
long syscallsOf(long reads, const std::string &folder) {
    const std::string socket = folder + "/sim.sock";
    const std::string serveCount = folder + "/serve.strace", runCount = folder + "/run.strace";
    int out = -1;
    const pid_t tracer = spawnProgram({"strace", "-f", "-c", "-o", serveCount, KIVO_TOOL_PATH, "serve", "--module", "plain",
                                "--socket", socket},
                               &out);
    if (tracer < 0) return -1;
    std::string said;
    char buffer[256];
    ssize_t n;
    while (said.find("export KIVO_SIM") == std::string::npos && (n = ::read(out, buffer, sizeof buffer)) > 0)
        said.append(buffer, size_t(n));
    const pid_t run = spawnProgram({"strace", "-f", "-c", "-o", runCount, KIVO_TOOL_PATH, "run", "--connect", socket, "--",
                             KIVO_SERVED_READS_PATH, std::to_string(reads)},
                            nullptr);
    const bool ran = run > 0 && exitedWell(run);
    // The server is the tracer's child: it ends on SIGTERM and strace writes its summary.
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    pid_t server = -1;
    children >> server;
    if (server > 0) ::kill(server, SIGTERM);
    const bool served = exitedWell(tracer);
    ::close(out);  // open until the server has said its last line
    if (!ran || !served) return -1;
    return straceTotal(serveCount) + straceTotal(runCount);
}

// The difference between two runs of different lengths: what starting and
// ending cost falls out. Both processes' threads count.
void servedSyscalls(benchmark::State &state) {
    char pattern[] = "/tmp/kivo-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const long shorter = static_cast<long>(sized(2000, 200)), longer = 3 * shorter;
    long first = -1, second = -1;
    for (auto _ : state) {
        first = syscallsOf(shorter, folder);
        second = syscallsOf(longer, folder);
    }
    for (const char *name : {"/serve.strace", "/run.strace", "/sim.sock", "/sim.sock.lock"})
        ::unlink((folder + name).c_str());
    ::rmdir(folder.c_str());
    if (first < 0 || second < 0) {
        state.SkipWithError("strace, kivo serve or kivo run failed (scripts/setup installs strace)");
        return;
    }
    // To two places: the simulator's trace growing into its ring costs the odd
    // mprotect that belongs to no request.
    const double perRequest = double(second - first) / double(longer - shorter);
    state.counters["syscalls_per_request"] = std::round(perRequest * 100) / 100;
}
BENCHMARK(servedSyscalls)->Iterations(1);

}  // namespace
