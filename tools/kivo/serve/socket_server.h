// The Unix-domain socket of kivo serve: one thread per client, each message
// served through the served controller's turns, so platform calls of all
// clients run one at a time in the order they arrived. A client that sends
// garbage or goes away is dropped; the others go on. At most kMostClients are
// served at once; the next is refused with the reason, as is a client that
// arrives while the process has no descriptor left.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_tap.h"
#include "name_lock.h"
#include "served_controller.h"

namespace kivo::serve {

// The socket path used when none is given: $XDG_RUNTIME_DIR/kivo/sim.sock, or
// a folder of the user's own under /tmp. "" with `error` when neither is safe.
std::string defaultSocketPath(std::string &error);

// Clients served at once; one more is refused ("too many clients").
inline constexpr size_t kMostClients = 128;
// Where a token is wanted, a TCP client's Hello is at most this long, and it
// must have arrived this long after the connection (by default): a stranger
// holds no client's place for longer.
inline constexpr size_t kMostHelloBytes = 4096;
inline constexpr int kHelloWithinMs = 10'000;

class SocketServer {
public:
    explicit SocketServer(ServedController &controller);
    ~SocketServer();
    SocketServer(const SocketServer &) = delete;
    SocketServer &operator=(const SocketServer &) = delete;

    // Binds the socket (mode 0600). First it takes the lock file beside it
    // (PATH.lock, mode 0600, removed with the socket): while another server
    // holds it, or a live server answers on the socket, it is refused. A socket
    // whose server has gone is removed and taken over.
    bool listen(const std::string &path, std::string &error);
    const std::string &path() const { return path_; }

    // Listens on TCP as well, HOST:PORT (port 0: any free port), with the same
    // serving and limits. With a token, a TCP client's first message must be
    // a Hello that carries it; a non-loopback host needs a token.
    bool listenTcp(const std::string &host, int port, const std::string &token, std::string &error);
    // "tcp://HOST:PORT" with the port bound; empty without TCP.
    const std::string &tcpAddress() const { return tcpAddress_; }
    // How long a TCP client has for its Hello where a token is wanted (tests shorten it).
    void setHelloWithin(int milliseconds) { helloWithinMs_ = milliseconds; }

    // Serves until stop(); then drops every client and removes the socket.
    void run();
    // Ends run() from any thread; async-signal-safe.
    void stop();

    // Platform requests served so far (ioControl calls).
    uint64_t requests() const { return requests_.load(); }

    // Serves the messages of one connected stream until it ends or is
    // dropped for garbage (each client's thread; the fuzz target's entry).
    void serveConnection(int fd, bool needsToken = false);

    // A recording or a replay: sees every platform call before it is served.
    // Set before run(); the tap outlives the server's serving.
    void setTap(CallTap *tap) { tap_ = tap; }

private:
    struct Connection {
        int fd;
        bool tcp = false;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void serveClient(Connection &connection);
    bool serveMessage(int fd, const uint8_t *body, size_t size);
    // A client's sleep on the real clock, which ends early when its client
    // hangs up or the server stops.
    void sleep(int fd, uint32_t milliseconds, const std::function<bool(KivoSim *)> &first);
    // The tap's verdict on a platform call, in its turn.
    CallTap::Verdict tapped(uint64_t connection, int fd, const uint8_t *body, size_t size, KivoSim *sim, std::string &reason);
    // Accepts the next client, or refuses it with the reason; false when
    // accepting fails for want of descriptors even so (the loop backs off).
    bool acceptOne(int listenFd, bool tcp);
    // The first message of a TCP client when a token is wanted: its Hello,
    // whole within the time allowed; false when the client was refused.
    bool admit(int fd, class MessageReader &messages);
    void watch(int fd, class Reader &reader);
    std::string report();
    void reapFinished();

    ServedController &controller_;
    std::string path_;
    int listenFd_ = -1;
    int tcpFd_ = -1;
    std::string tcpAddress_;
    std::string token_;  // wanted of TCP clients; empty: none
    std::atomic<int> helloWithinMs_{kHelloWithinMs};
    sim::NameLock lock_;  // PATH.lock while this server listens
    int wakeFds_[2] = {-1, -1};  // stop(): readable from then on
    int doneFds_[2] = {-1, -1};  // a client's thread has ended
    int reserveFd_ = -1;  // given up to accept and refuse a client when descriptors run out
    std::mutex connectionsMutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<uint64_t> requests_{0};
    CallTap *tap_ = nullptr;
    std::atomic<uint64_t> connectionsSeen_{0};
};

}  // namespace kivo::serve
