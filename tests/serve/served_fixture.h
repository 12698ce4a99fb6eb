// A served controller on a socket of the test's own, serving in a thread.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client.h"
#include "served_controller.h"
#include "socket_server.h"
#include "temp_folder.h"

namespace kivo::test {

// Raw bytes on the socket, as a broken or hostile client sends them.
inline int rawClient(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    return fd;
}

// The connection ends (the server dropped it): read to the end.
inline bool droppedByServer(int fd) {
    char buffer[256];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    return n == 0;
}

class ServedTest : public ::testing::Test {
protected:
    // Starts serving with these options (the module first of all).
    void serve(const serve::ServeOptions &options) {
        std::string error;
        ASSERT_TRUE(controller.start(options, error)) << error;
        server = std::make_unique<serve::SocketServer>(controller);
        ASSERT_TRUE(server->listen(socket, error)) << error;
        if (tcpToken) {
            ASSERT_TRUE(server->listenTcp("127.0.0.1", 0, *tcpToken, error)) << error;
        }
        serving = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        if (server) {
            server->stop();
            serving.join();
        }
    }
    std::unique_ptr<serve::Client> connect() {
        std::string error;
        auto client = serve::Client::connect(socket, error);
        EXPECT_TRUE(client) << error;
        return client;
    }

    TempFolder folder{"served"};
    std::string socket = folder.path() + "/sim.sock";
    std::optional<std::string> tcpToken;  // set: serve() listens on loopback TCP too, with this token
    serve::ServedController controller;
    std::unique_ptr<serve::SocketServer> server;
    std::thread serving;
};

}  // namespace kivo::test
