// The served controller: a platform call through kivo serve and the connect
// library's client against the same bytes sent as a bare request and reply
// over a Unix-domain socket pair between the same two processes; and the same
// calls from four and from a hundred clients at once against one client.
//
// A child process holds both servers: the served controller on a socket, and
// an echo that reads a request of the same length and answers a reply of the
// same length. The benchmark process is the client of both.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "client.h"
#include "marshal.h"
#include "served_controller.h"
#include "socket_server.h"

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
    int echo = -1;  // this process's end of the socket pair
    std::string socket;
};

// Forks the child with both servers; returns once the served socket listens.
Servers startServers() {
    Servers s;
    char pattern[] = "/tmp/kivo-bench-XXXXXX";
    s.socket = std::string(::mkdtemp(pattern)) + "/sim.sock";
    int pair[2];
    int ready[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || ::pipe(ready) != 0) std::abort();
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
        controller.withSim([](KivoSim *sim) { kivosim_trace_enable(sim, 0); });
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) std::_Exit(1);
        server.run();  // until the parent ends this process
        std::_Exit(0);
    }
    ::close(pair[1]);
    ::close(ready[1]);
    char byte;
    if (::read(ready[0], &byte, 1) != 1) std::abort();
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

void servedCall(benchmark::State &state) {
    Servers servers = startServers();
    std::string error;
    auto client = kivo::serve::Client::connect(servers.socket, error);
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
BENCHMARK(servedCall)->Iterations(1);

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

}  // namespace
