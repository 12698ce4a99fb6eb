// The Unix-domain socket of kivo serve: one thread per client, each message
// served through the served controller's turns, so platform calls of all
// clients run one at a time in the order they arrived. A client that sends
// garbage or goes away is dropped; the others go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "served_controller.h"

namespace kivo::serve {

// The socket path used when none is given: $XDG_RUNTIME_DIR/kivo/sim.sock, or
// a folder of the user's own under /tmp. "" with `error` when neither is safe.
std::string defaultSocketPath(std::string &error);

class SocketServer {
public:
    explicit SocketServer(ServedController &controller);
    ~SocketServer();
    SocketServer(const SocketServer &) = delete;
    SocketServer &operator=(const SocketServer &) = delete;

    // Binds the socket (mode 0600). A socket with a live server behind it is
    // refused; one whose server has gone is removed and taken over.
    bool listen(const std::string &path, std::string &error);
    const std::string &path() const { return path_; }

    // Serves until stop(); then drops every client and removes the socket.
    void run();
    // Ends run() from any thread; async-signal-safe.
    void stop();

    // Platform requests served so far (ioControl calls).
    uint64_t requests() const { return requests_.load(); }

private:
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void serveClient(Connection &connection);
    bool serveMessage(int fd, std::vector<uint8_t> &body);
    void watch(int fd, class Reader &reader);
    std::string report();
    void reapFinished();

    ServedController &controller_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::mutex connectionsMutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<uint64_t> requests_{0};
};

}  // namespace kivo::serve
