// The served controller over a real socket: platform calls arrive whole and in
// order, clients that misbehave are dropped without harm to the others, and a
// socket never blocks the next server.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <tuple>
#include <vector>

#include "KivoSDK.h"
#include "kivo_protocol.h"
#include "served_fixture.h"

namespace {

using kivo::serve::ServeOptions;

class SocketServerTest : public kivo::test::ServedTest {};

// The library on a served controller: every kind of platform call, with the
// bytes behind their pointers, reaches the simulator and comes back.
TEST_F(SocketServerTest, library_calls_through_the_socket_reach_the_simulator_and_come_back) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    auto client = connect();
    controller.withSim([](KivoSim *sim) {
        kivosim_registry_set_string(sim, "QARVEN", "OSVersion", "CE 7.0");
        kivosim_signal_set(sim, "ai.3", 4.2);
    });
    KivoPlatform table = client->platform();
    KivoSetPlatform(&table);

    EXPECT_EQ(WriteEEP(3, 200, 0x5A), 1);
    EXPECT_EQ(ReadEEP(3, 200), 0x5A);
    const uint8_t source[6] = {0xF0, 0x0F, 0x55, 0xAA, 0x12, 0x34};
    EXPECT_EQ(FlashWriteString_Img(0x100, 6, const_cast<uint8_t *>(source), sizeof source), 6u);
    uint32_t offset = 0x103;
    EXPECT_EQ(READ_BYTE_Img(&offset), 0xAAu);
    uint8_t mac[4] = {};
    EXPECT_EQ(ReadMAC(2, mac), 0);
    EXPECT_EQ(mac[3], 0x01);  // the last byte of the default address
    char16_t os[64] = {};
    GetOSversionEx(os, 64);
    EXPECT_EQ(std::u16string(os), u"CE 7.0");
    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 3, 0, 0);
    EXPECT_NEAR(Get_AD_FValue(0), 4.2, 4 * 10.0 / 32768.0);
    const uint32_t before = GetTimeTicks();
    KivoSetPlatform(nullptr);
    table.sleep(table.context, 250);
    KivoSetPlatform(&table);
    EXPECT_EQ(GetTimeTicks() - before, 250u);
    KivoSetPlatform(nullptr);

    controller.withSim([](KivoSim *sim) {
        uint8_t byte = 0;
        ASSERT_EQ(kivosim_eeprom_byte(sim, 3, 200, &byte), 1);
        EXPECT_EQ(byte, 0x5A);
    });
}

// The client holds a request's follow-up call and debug line and sends them in
// front of its next message: the simulator sees the same events, in the same
// order and at the same virtual time, as when the library calls it in-process.
TEST_F(SocketServerTest, library_calls_leave_the_same_trace_through_the_socket_as_in_process) {
    ServeOptions options;
    options.module = "digital";
    const auto calls = [] {
        IoWriteByte(0xBCA00000u, 0x5A);
        IoReadByte(0xBCA00000u);
        AutoScan(1, 2, 3);
        EXPECT_EQ(WriteEEP(0, 4, 0x44), 1);
        GetTimeTicks();
        IoReadByte(0xBCA00001u);
    };
    using Event = std::tuple<uint64_t, int, uint32_t, uint32_t, std::string>;
    const auto traceOf = [](KivoSim *sim) {
        std::vector<Event> events;
        KivoSimEvent e;
        for (size_t i = 0; kivosim_trace_event(sim, i, &e); ++i)
            events.emplace_back(e.time_us, e.kind, e.address, e.value, e.text);
        return events;
    };
    kivo::serve::ServedController local;
    std::string error;
    ASSERT_TRUE(local.start(options, error)) << error;
    const std::vector<Event> inProcess = local.withSim([&](KivoSim *sim) {
        KivoPlatform table;
        kivosim_get_platform(sim, &table);
        KivoSetPlatform(&table);
        calls();
        KivoSetPlatform(nullptr);
        return traceOf(sim);
    });

    serve(options);
    auto client = connect();
    KivoPlatform table = client->platform();
    KivoSetPlatform(&table);
    calls();
    KivoSetPlatform(nullptr);
    double value = 0;
    client->getSignal("nosuch", value, error);  // a reply: what was held before it has been served
    const std::vector<Event> served = controller.withSim(traceOf);
    EXPECT_EQ(served, inProcess);
    EXPECT_GT(inProcess.size(), 6u);
}

// Four clients at once: every call is served, each client's in its own order.
TEST_F(SocketServerTest, four_clients_at_once_lose_no_call) {
    ServeOptions options;
    options.module = "digital";
    serve(options);
    constexpr int kClients = 4, kCalls = 300;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([this, c] {
            auto client = connect();
            ASSERT_TRUE(client);
            KivoPlatform table = client->platform();
            for (int i = 0; i < kCalls; ++i) {
                // Each client writes its own output port: client number and call number in the value.
                PlatformRequest request{KIVO_CMD_IO_WRITE_BYTE, 0, uint32_t(i % 256), 0, 0xBCA00000u + 2u * uint32_t(c)};
                PlatformReply reply{};
                ASSERT_EQ(table.ioControl(table.context, KIVO_IOCTL_CODE, &request, sizeof request, &reply,
                                          sizeof reply, nullptr), 1);
            }
        });
    }
    for (auto &t : threads) t.join();
    controller.withSim([&](KivoSim *sim) {
        std::vector<int> next(kClients, 0);
        KivoSimEvent e;
        int writes = 0;
        for (size_t i = 0; kivosim_trace_event(sim, i, &e); ++i) {
            if (e.kind != KIVOSIM_PORT_WRITE) continue;
            const int c = int(e.address - 0xBCA00000u) / 2;
            ASSERT_GE(c, 0);
            ASSERT_LT(c, kClients);
            EXPECT_EQ(int(e.value), next[c] % 256) << "client " << c;
            ++next[c];
            ++writes;
        }
        EXPECT_EQ(writes, kClients * kCalls);
    });
    EXPECT_EQ(server->requests(), uint64_t(kClients * kCalls));
}

// Calls are served in the order they arrived, whoever sent them: while the
// simulator is busy, A's call arrives, then B's; A's runs first.
TEST_F(SocketServerTest, calls_are_served_in_arrival_order) {
    ServeOptions options;
    options.module = "digital";
    serve(options);
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t tickets = 0;
    bool release = false;
    controller.setTicketHook([&](uint64_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++tickets;
        changed.notify_all();
    });
    const auto waitForTickets = [&](uint64_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return tickets >= n; });
    };
    std::thread busy([&] {
        controller.withSim([&](KivoSim *) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return release; });
        });
    });
    waitForTickets(1);
    const auto write = [this](uint8_t value) {
        auto client = connect();
        KivoPlatform table = client->platform();
        PlatformRequest request{KIVO_CMD_IO_WRITE_BYTE, 0, value, 0, 0xBCA00000u};
        PlatformReply reply{};
        table.ioControl(table.context, KIVO_IOCTL_CODE, &request, sizeof request, &reply, sizeof reply, nullptr);
    };
    std::thread a([&] { write(0xA); });
    waitForTickets(2);
    std::thread b([&] { write(0xB); });
    waitForTickets(3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    busy.join();
    a.join();
    b.join();
    controller.setTicketHook(nullptr);
    controller.withSim([](KivoSim *sim) {
        std::vector<uint32_t> values;
        KivoSimEvent e;
        for (size_t i = 0; kivosim_trace_event(sim, i, &e); ++i)
            if (e.kind == KIVOSIM_PORT_WRITE) values.push_back(e.value);
        EXPECT_EQ(values, (std::vector<uint32_t>{0xA, 0xB}));
    });
}

using kivo::test::droppedByServer;
using kivo::test::rawClient;

TEST_F(SocketServerTest, a_client_that_sends_garbage_or_goes_away_is_dropped_and_the_others_go_on) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    auto good = connect();
    std::string error;
    ASSERT_TRUE(good->setSignal("ai.1", 1.5, error)) << error;

    const std::vector<std::vector<uint8_t>> garbage = {
        {0xFF, 0xFF, 0xFF, 0xFF},                    // a length beyond any message
        {0x00, 0x00, 0x00, 0x00},                    // an empty message
        {0x01, 0x00, 0x00, 0x00, 0x77},              // a type that does not exist
        {0x03, 0x00, 0x00, 0x00, 0x01, 0x44, 0x01},  // a platform call that ends early
        {0x05, 0x00, 0x00, 0x00, 0x14, 0x10, 0, 0, 0},  // a signal name longer than the message
    };
    for (const auto &bytes : garbage) {
        const int fd = rawClient(socket);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(droppedByServer(fd));
        ::close(fd);
        double value = 0;
        ASSERT_TRUE(good->getSignal("ai.1", value, error)) << error;
        EXPECT_EQ(value, 1.5);
    }
    // Half a message, then gone.
    const int fd = rawClient(socket);
    const uint8_t half[] = {0x40, 0x00, 0x00, 0x00, 0x01, 0x44};
    ::send(fd, half, sizeof half, MSG_NOSIGNAL);
    ::close(fd);
    double value = 0;
    ASSERT_TRUE(good->getSignal("ai.1", value, error)) << error;
    EXPECT_EQ(value, 1.5);
}

TEST_F(SocketServerTest, a_second_server_is_refused_and_a_stale_socket_is_taken_over) {
    ServeOptions options;
    serve(options);
    struct stat st{};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    kivo::serve::ServedController other;
    std::string error;
    ASSERT_TRUE(other.start(options, error));
    kivo::serve::SocketServer second(other);
    EXPECT_FALSE(second.listen(socket, error));
    EXPECT_EQ(error, "another simulator is already served at " + socket);

    // A socket whose server has gone (bound, then closed without removing it).
    const std::string stale = folder.path() + "/stale.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    kivo::serve::SocketServer third(other);
    EXPECT_TRUE(third.listen(stale, error)) << error;

    // Something that is not a socket is never removed.
    const std::string file = folder.path() + "/file";
    kivo::test::writeBytes(file, {1, 2, 3});
    kivo::serve::SocketServer fourth(other);
    EXPECT_FALSE(fourth.listen(file, error));
    EXPECT_EQ(kivo::test::readBytes(file).size(), 3u);
}

TEST_F(SocketServerTest, a_watch_sees_each_change_with_its_virtual_time) {
    ServeOptions options;
    options.module = "6253a";
    serve(options);
    auto watcher = connect();
    std::mutex mutex;
    std::condition_variable changed;
    bool accepted = false;
    std::vector<std::pair<uint64_t, double>> seen;
    std::string error;
    std::thread watching([&] {
        watcher->watch({"ai.2"}, 0,
                       [&](uint64_t time, const std::string &name, double value) {
                           EXPECT_EQ(name, "ai.2");
                           std::lock_guard<std::mutex> lock(mutex);
                           seen.emplace_back(time, value);
                           changed.notify_all();
                           return seen.size() < 2;
                       },
                       error, [&] {
                           std::lock_guard<std::mutex> lock(mutex);
                           accepted = true;
                           changed.notify_all();
                       });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return accepted; });
    }
    auto setter = connect();
    const auto setAndWait = [&](double value, size_t count) {
        std::string e;
        ASSERT_TRUE(setter->setSignal("ai.2", value, e)) << e;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return seen.size() >= count; });
    };
    setAndWait(1.25, 1);
    setter->setSignal("ai.2", 1.25, error);  // no change: no line
    controller.withSim([](KivoSim *sim) { kivosim_advance_us(sim, 5000); });
    setAndWait(-3.5, 2);
    watching.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, 1.25);
    EXPECT_EQ(seen[1].second, -3.5);
    EXPECT_EQ(seen[1].first - seen[0].first, 5000u);
}

}  // namespace
