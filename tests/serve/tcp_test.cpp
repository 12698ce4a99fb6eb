// kivo serve over TCP: the same messages, turns and client limit as on the
// Unix-domain socket; loopback unless a token guards it, and with a token a
// client is served only once it has given it. Loopback only.
#include <cstdlib>
#include <regex>

#include "serve_process.h"
#include "served_fixture.h"
#include "tool_support.h"

namespace {

using kivo::serve::Client;
using kivo::test::runInProcess;
using kivo::test::runProcess;
using kivo::test::ServeProcess;

// KIVO_SIM_TOKEN as a case needs it, and unset again after.
class TokenInEnvironment {
public:
    explicit TokenInEnvironment(const char *token) {
        if (token != nullptr) ::setenv("KIVO_SIM_TOKEN", token, 1);
        else ::unsetenv("KIVO_SIM_TOKEN");
    }
    ~TokenInEnvironment() { ::unsetenv("KIVO_SIM_TOKEN"); }
};

class ServedTcp : public kivo::test::ServedTest {
protected:
    std::unique_ptr<Client> connectTcp(std::string &error) { return Client::connect(server->tcpAddress(), error); }
};

TEST_F(ServedTcp, a_client_over_tcp_shares_the_hardware_with_the_socket_and_the_tool_reaches_it) {
    TokenInEnvironment none(nullptr);
    tcpToken = "";
    serve({});
    ASSERT_EQ(server->tcpAddress().rfind("tcp://127.0.0.1:", 0), 0u) << server->tcpAddress();
    EXPECT_NE(server->tcpAddress(), "tcp://127.0.0.1:0");  // the port it got
    std::string error;
    auto overTcp = connectTcp(error);
    ASSERT_TRUE(overTcp) << error;
    auto overSocket = connect();
    ASSERT_TRUE(overTcp->setSignal("di.3", 1, error)) << error;
    double value = 0;
    ASSERT_TRUE(overSocket->getSignal("di.3", value, error)) << error;
    EXPECT_EQ(value, 1);
    const KivoPlatform table = overTcp->platform();
    EXPECT_GT(table.tickCount(table.context), 0u);
    EXPECT_FALSE(overTcp->gone());

    auto get = runInProcess({"get", "--connect", server->tcpAddress(), "di.3"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "di.3 = 1\n");
}

TEST_F(ServedTcp, the_client_limit_counts_the_clients_of_both_and_refuses_on_either_with_the_reason) {
    TokenInEnvironment none(nullptr);
    tcpToken = "";
    serve({});
    std::vector<std::unique_ptr<Client>> clients;
    std::string error;
    for (size_t i = 0; i < kivo::serve::kMostClients; ++i) {
        clients.push_back(i % 2 == 0 ? connect() : connectTcp(error));
        ASSERT_TRUE(clients.back()) << error;
        const KivoPlatform table = clients.back()->platform();
        table.tickCount(table.context);  // served, so counted
        ASSERT_FALSE(clients.back()->gone()) << "client " << i;
    }
    for (const bool tcp : {true, false}) {
        auto turnedAway = tcp ? connectTcp(error) : connect();
        ASSERT_TRUE(turnedAway) << error;
        std::string lost;
        turnedAway->onLost([&](const std::string &reason) { lost = reason; });
        const KivoPlatform table = turnedAway->platform();
        EXPECT_EQ(table.tickCount(table.context), 0u);
        EXPECT_NE(lost.find("refused: too many clients"), std::string::npos) << (tcp ? "tcp: " : "socket: ") << lost;
    }
}

TEST_F(ServedTcp, with_a_token_a_tcp_client_is_served_only_once_it_gave_that_token) {
    tcpToken = "7f3a9c0e5b21d846";
    serve({});
    struct Case {
        const char *token;   // in the client's environment
        const char *refusal; // "": served
    };
    const Case cases[] = {
        {nullptr, "refused: this server takes TCP clients with its token only: set KIVO_SIM_TOKEN to it"},
        {"7f3a9c0e5b21d847", "refused: the token in KIVO_SIM_TOKEN is not this server's"},
        {"7f3a9c0e5b21d84", "refused: the token in KIVO_SIM_TOKEN is not this server's"},
        {"7f3a9c0e5b21d846", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token != nullptr ? c.token : "no token");
        TokenInEnvironment token(c.token);
        std::string error;
        auto client = connectTcp(error);
        double value = 0;
        // Without a token the client sends no Hello: its first request is refused.
        const bool served = client && client->getSignal("di.0", value, error);
        EXPECT_EQ(served, c.refusal[0] == 0);
        if (!served) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
    // A stranger holds no client's place: a connection that says nothing, or
    // sends more than a Hello's bytes, is refused and closed.
    server->setHelloWithin(50);
    struct Stranger {
        std::vector<uint8_t> sends;
        const char *refusal;
    };
    const Stranger strangers[] = {
        {{}, "refused: no Hello with the token within 50 ms"},
        {{0xff, 0xff, 0x0f, 0x00, 10}, "refused: no Hello with the token within 50 ms"},  // a long one begun
        {std::vector<uint8_t>(kivo::serve::kMostHelloBytes + 8, 0x20),
         "refused: this server takes TCP clients with its token only"},
    };
    for (const Stranger &stranger : strangers) {
        std::string error, host, port;
        ASSERT_TRUE(kivo::serve::splitTcpAddress(server->tcpAddress().substr(6), host, port, error)) << error;
        const int fd = kivo::serve::openTcp(host, port, kivo::serve::TcpEnd::Connect, error);
        ASSERT_GE(fd, 0) << error;
        if (!stranger.sends.empty()) kivo::serve::sendAll(fd, stranger.sends.data(), stranger.sends.size());
        const timeval bound{10, 0};  // anything that may hang gives up
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        kivo::serve::MessageReader reader;
        const uint8_t *body = nullptr;
        size_t size = 0;
        ASSERT_EQ(reader.next(fd, body, size), kivo::serve::MessageReader::Result::Message);
        kivo::serve::Reader refused(body, size);
        ASSERT_EQ(refused.type(), kivo::serve::Message::Refused);
        const std::string reason = refused.text();
        EXPECT_NE(reason.find(stranger.refusal), std::string::npos) << reason;
        EXPECT_TRUE(kivo::test::droppedByServer(fd));
        ::close(fd);
    }

    // The socket's clients give none: the socket is the user's alone.
    TokenInEnvironment none(nullptr);
    auto overSocket = connect();
    double value = 0;
    std::string error;
    EXPECT_TRUE(overSocket->getSignal("di.0", value, error)) << error;
}

TEST(ServeTcp, an_address_off_loopback_without_a_token_and_malformed_addresses_are_refused_at_start) {
    TokenInEnvironment none(nullptr);
    kivo::test::TempFolder folder("tcp");
    struct Case {
        const char *tcp;
        const char *reason;
    };
    const Case cases[] = {
        {"0.0.0.0:0", "--tcp on 0.0.0.0 reaches other machines: set KIVO_SIM_TOKEN in the environment"},
        {"[::]:0", "--tcp on :: reaches other machines"},
        {"127.0.0.1:70000", "is not a port number"},
        {"somewhere:1", "is not an IPv4 address"},
    };
    for (const Case &c : cases) {
        auto run = runProcess({"serve", "--socket", folder.path() + "/sim.sock", "--tcp", c.tcp});
        EXPECT_EQ(run.status, 2) << c.tcp;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.tcp << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.tcp;
    }
    // A client's address is checked before it connects anywhere.
    const Case addresses[] = {
        {"tcp://127.0.0.1", "a TCP address is tcp://HOST:PORT"},
        {"tcp://:4000", "a TCP address is tcp://HOST:PORT"},
        {"tcp://127.0.0.1:0", "'0' is not a port number, 1 to 65535"},
        {"tcp://127.0.0.1:4x", "'4x' is not a port number"},
        {"tcp://[::1:4000", "an IPv6 address is written [ADDR]:PORT"},
    };
    for (const Case &c : addresses) {
        std::string error;
        EXPECT_FALSE(Client::connect(c.tcp, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.tcp << ": " << error;
    }
}

TEST(ServeTcp, kivo_serve_prints_the_port_it_got_and_an_unmodified_program_drives_it_through_the_connect_library) {
    TokenInEnvironment none(nullptr);
    kivo::test::TempFolder folder("tcp");
    ServeProcess server({"serve", "--socket", folder.path() + "/sim.sock", "--module", "6546", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(server.listening()) << server.said();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(server.said(), m, std::regex("over TCP: export KIVO_SIM=(tcp://127\\.0\\.0\\.1:([0-9]+))\n")))
        << server.said();
    const std::string address = m[1];
    EXPECT_NE(m[2], "0");
    auto program = kivo::test::runProgram(
        "env", {"KIVO_SIM=" + address, "LD_PRELOAD=" CONNECT_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0",
                "timeout", "60", EXAMPLE_CONTROLLER_MOTION});
    ASSERT_EQ(program.status, 0) << program.err << program.out;
    EXPECT_NE(program.out.find("circle done"), std::string::npos) << program.out;
    auto get = runProcess({"get", "--connect", address, "motion.x.position"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "motion.x.position = 5000 pulses\n");
}

}  // namespace
