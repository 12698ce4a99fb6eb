// The socket server under hostile load: messages read as they arrived and
// never allocated ahead of their bytes, clients past the limit or past the
// descriptors refused with the reason and the server answering once they
// leave, a client asleep on the real clock that holds neither its thread nor
// the server past SIGTERM, and one server per socket however many start.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "protocol.h"
#include "serve_process.h"
#include "served_fixture.h"

namespace {

using kivo::serve::Message;
using kivo::serve::MessageReader;
using kivo::serve::Reader;
using kivo::serve::Writer;
using kivo::test::droppedByServer;
using kivo::test::rawClient;
using kivo::test::ServeProcess;
using Clock = std::chrono::steady_clock;

// Anything that may hang gives up after this.
constexpr auto kBound = std::chrono::seconds(10);

bool within(const std::function<bool()> &done) {
    const auto until = Clock::now() + kBound;
    while (!done()) {
        if (Clock::now() >= until) return false;
        ::poll(nullptr, 0, 2);
    }
    return true;
}

bool sendMessage(int fd, Writer &message) {
    const auto &bytes = message.finish();
    return kivo::serve::sendAll(fd, bytes.data(), bytes.size());
}

// The next message on fd (type first), within the bound; empty when none came.
std::vector<uint8_t> nextMessage(int fd, MessageReader &reader) {
    const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(kBound).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const uint8_t *body = nullptr;
    size_t size = 0;
    if (reader.next(fd, body, size) != MessageReader::Result::Message) return {};
    return {body, body + size};
}

// The reason of a refusal; "" for any other message.
std::string refusalIn(const std::vector<uint8_t> &body) {
    if (body.empty() || body[0] != static_cast<uint8_t>(Message::Refused)) return "";
    Reader reader(body);
    reader.type();
    return reader.text();
}

// A tick count asked on a new connection: "" when answered, else the refusal.
std::string askTicks(const std::string &socket) {
    const int fd = rawClient(socket);
    Writer ask(Message::TickCount);
    MessageReader reader;
    std::string said = "no answer";
    // A server that refuses may have said why and closed before the message
    // is sent: the send then fails, and the reason is still there to read.
    sendMessage(fd, ask);
    const std::vector<uint8_t> body = nextMessage(fd, reader);
    if (!body.empty()) said = body[0] == static_cast<uint8_t>(Message::TickCount) ? "" : refusalIn(body);
    ::close(fd);
    return said;
}

// A client that has left is let go a moment later: asked again until answered.
bool answeredWithin(const std::string &socket) {
    return within([&] { return askTicks(socket).empty(); });
}

class SocketLimits : public kivo::test::ServedTest {};

std::vector<uint8_t> messageBytes(Writer &message) { return message.finish(); }

TEST(MessageReader, takes_each_whole_message_that_arrived_and_allocates_only_for_bytes_that_came) {
    Writer ticks(Message::TickCount);
    Writer get(Message::SignalGet);
    get.text("ai.1");
    Writer report(Message::Report);
    std::vector<uint8_t> bytes = messageBytes(ticks);
    const std::vector<uint8_t> second = messageBytes(get), third = messageBytes(report);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), third.begin(), third.begin() + 3);  // and the start of a third

    MessageReader reader;
    reader.feed(bytes.data(), bytes.size());
    const uint8_t *body = nullptr;
    size_t size = 0;
    ASSERT_EQ(reader.take(body, size), MessageReader::Result::Message);
    EXPECT_EQ(std::vector<uint8_t>(body, body + size), std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 5));
    ASSERT_EQ(reader.take(body, size), MessageReader::Result::Message);
    EXPECT_EQ(std::vector<uint8_t>(body, body + size), std::vector<uint8_t>(second.begin() + 4, second.end()));
    EXPECT_EQ(reader.take(body, size), MessageReader::Result::NeedMore);
    reader.feed(third.data() + 3, third.size() - 3);
    ASSERT_EQ(reader.take(body, size), MessageReader::Result::Message);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(reader.take(body, size), MessageReader::Result::NeedMore);

    // A length announcing the largest message: room only for what came.
    const uint32_t most = kivo::serve::kMaxBody;
    const uint8_t announced[] = {uint8_t(most), uint8_t(most >> 8), uint8_t(most >> 16), uint8_t(most >> 24), 1, 2, 3};
    MessageReader patient;
    patient.feed(announced, sizeof announced);
    EXPECT_EQ(patient.take(body, size), MessageReader::Result::NeedMore);
    EXPECT_LE(patient.room(), 4096u);

    const std::vector<std::vector<uint8_t>> garbage = {{0, 0, 0, 0}, {uint8_t(most + 1), uint8_t((most + 1) >> 8),
                                                                      uint8_t((most + 1) >> 16), uint8_t((most + 1) >> 24)}};
    for (const auto &length : garbage) {
        MessageReader refusing;
        refusing.feed(length.data(), length.size());
        EXPECT_EQ(refusing.take(body, size), MessageReader::Result::Garbage);
    }
}

TEST_F(SocketLimits, a_client_past_the_limit_is_refused_with_the_reason_and_one_is_served_again_once_one_leaves) {
    serve({});
    std::vector<int> clients;
    for (size_t i = 0; i < kivo::serve::kMostClients; ++i) {
        const int fd = rawClient(socket);
        Writer ask(Message::TickCount);
        ASSERT_TRUE(sendMessage(fd, ask));
        MessageReader reader;
        const std::vector<uint8_t> body = nextMessage(fd, reader);
        ASSERT_FALSE(body.empty()) << "client " << i;
        ASSERT_EQ(body[0], static_cast<uint8_t>(Message::TickCount)) << refusalIn(body);
        clients.push_back(fd);
    }
    EXPECT_EQ(askTicks(socket), "refused: too many clients (at most " + std::to_string(kivo::serve::kMostClients) +
                                    " at once); try again when one has left");
    // The library's client loses its server with that reason.
    auto turnedAway = connect();
    std::string lost;
    turnedAway->onLost([&](const std::string &reason) { lost = reason; });
    const KivoPlatform table = turnedAway->platform();
    EXPECT_EQ(table.tickCount(table.context), 0u);
    EXPECT_NE(lost.find("refused: too many clients"), std::string::npos) << lost;
    ::close(clients.back());
    clients.pop_back();
    EXPECT_TRUE(answeredWithin(socket));
    for (int fd : clients) ::close(fd);
}

TEST_F(SocketLimits, past_its_descriptors_the_server_refuses_with_the_reason_and_answers_once_clients_leave) {
    ServeProcess server({"serve", "--socket", socket}, 32);
    ASSERT_TRUE(server.listening());
    std::vector<int> clients;
    for (int i = 0; i < 60; ++i) clients.push_back(rawClient(socket));
    // Silent clients it accepted hear nothing; those past the descriptors hear why.
    std::string reason;
    within([&] {
        std::vector<pollfd> ready;
        for (int fd : clients) ready.push_back({fd, POLLIN, 0});
        if (::poll(ready.data(), ready.size(), 100) <= 0) return false;
        for (const pollfd &p : ready) {
            if (p.revents == 0) continue;
            MessageReader reader;
            reason = refusalIn(nextMessage(p.fd, reader));
            if (!reason.empty()) return true;
        }
        return false;
    });
    EXPECT_EQ(reason, "refused: the server has no file descriptor left; try again later");
    for (int fd : clients) ::close(fd);
    EXPECT_TRUE(answeredWithin(socket));
}

// Bytes sent on fd have all been read by the other side.
bool readByServer(int fd) {
    return within([&] {
        int queued = -1;
        return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    });
}

TEST_F(SocketLimits, a_client_asleep_on_the_real_clock_holds_neither_its_thread_nor_the_server_past_sigterm) {
    for (const bool clientGoesFirst : {true, false}) {
        SCOPED_TRACE(clientGoesFirst ? "the client goes, then SIGTERM" : "SIGTERM while the client sleeps");
        ServeProcess server(
            {"serve", "--socket", socket, "--clock", "real", "--module", "6472", "--state", folder.path() + "/r.state"});
        ASSERT_TRUE(server.listening());
        const size_t idle = server.threads();
        const int fd = rawClient(socket);
        Writer sleep(Message::Sleep);
        sleep.u32(3600 * 1000);  // an hour
        ASSERT_TRUE(sendMessage(fd, sleep));
        ASSERT_TRUE(readByServer(fd));
        if (clientGoesFirst) {
            ::close(fd);
            EXPECT_TRUE(within([&] { return server.threads() == idle; })) << server.threads() << " threads";
        }
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        EXPECT_EQ(server.endWithin(), 0);
        if (!clientGoesFirst) {
            EXPECT_TRUE(droppedByServer(fd));
            ::close(fd);
        }
    }
}

TEST_F(SocketLimits, a_server_between_bind_and_listen_keeps_a_second_one_out) {
    // What the first server holds in that moment: the lock, and a socket bound but not listening.
    const int lock = ::open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    kivo::serve::SocketServer second(controller);
    std::string error;
    EXPECT_FALSE(second.listen(socket, error));
    EXPECT_EQ(error, "another simulator is already served at " + socket);
    // Once the first has gone, its socket is stale and taken over.
    ::close(bound);
    ::close(lock);
    EXPECT_TRUE(second.listen(socket, error)) << error;
}

TEST_F(SocketLimits, of_many_servers_started_at_once_on_one_socket_exactly_one_serves) {
    constexpr int kRounds = 10, kServers = 24;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = folder.path() + "/race" + std::to_string(round) + ".sock";
        std::vector<std::unique_ptr<kivo::serve::SocketServer>> servers;
        for (int i = 0; i < kServers; ++i) servers.push_back(std::make_unique<kivo::serve::SocketServer>(controller));
        std::atomic<bool> go{false};
        std::atomic<int> serving{0};
        std::vector<std::thread> starts;
        for (int i = 0; i < kServers; ++i) {
            starts.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                std::string error;
                if (servers[size_t(i)]->listen(path, error)) ++serving;
            });
        }
        go = true;
        for (auto &t : starts) t.join();
        EXPECT_EQ(serving.load(), 1) << "round " << round;
        servers.clear();
        EXPECT_FALSE(std::filesystem::exists(path + ".lock")) << "the lock goes with the server that held it";
    }
}

}  // namespace
