// A served controller on a socket of the test's own, serving in a thread.
#pragma once

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client.h"
#include "served_controller.h"
#include "socket_server.h"
#include "temp_folder.h"

namespace kivo::test {

class ServedTest : public ::testing::Test {
protected:
    // Starts serving with these options (the module first of all).
    void serve(const serve::ServeOptions &options) {
        std::string error;
        ASSERT_TRUE(controller.start(options, error)) << error;
        server = std::make_unique<serve::SocketServer>(controller);
        ASSERT_TRUE(server->listen(socket, error)) << error;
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
    serve::ServedController controller;
    std::unique_ptr<serve::SocketServer> server;
    std::thread serving;
};

}  // namespace kivo::test
