// The panel's HTTP interface against an in-process simulator: the signal list,
// changes applied whole or refused whole, who may change what, and the stream.
#include <gtest/gtest.h>

#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>

#include "KivoSDK.h"
#include "http_panel.h"
#include "panel_options.h"

namespace {

using kivo::panel::HttpPanel;
using kivo::panel::HttpPanelOptions;
using nlohmann::json;

// A simulator shared under one lock, as a server shares it with its clients.
class LocalSim : public kivo::panel::ServedSimulator {
public:
    // The object owns the simulator: it is made here and destroyed with the object, so whatever
    // uses it must be gone by then.
    LocalSim() : sim_(kivosim_create()) {}
    ~LocalSim() override { kivosim_destroy(sim_); }
    // Runs the callback with the lock held. The mutex is not recursive, so a callback must not
    // call withSim again, and a slow one keeps the panel and the test waiting.
    void withSim(const std::function<void(KivoSim *)> &use) override {
        std::lock_guard<std::mutex> lock(mutex_);
        use(sim_);
    }

private:
    std::mutex mutex_;
    KivoSim *sim_;
};

// A panel with its simulator and a client, ready for use. Members are destroyed in reverse order,
// so the client goes first, then the panel, and last the simulator that the panel refers to;
// moving sim below panel would leave the panel using a dead simulator.
struct Served {
    LocalSim sim;
    std::unique_ptr<HttpPanel> panel;
    std::unique_ptr<httplib::Client> client;

    // The board goes in before the panel starts, and the port is read back from the running panel.
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed start is
    // recorded and construction goes on.
    explicit Served(int (*insert)(KivoSim *), HttpPanelOptions options = {}) {
        sim.withSim([&](KivoSim *s) { insert(s); });
        panel = std::make_unique<HttpPanel>(sim, options);
        std::string error;
        EXPECT_TRUE(panel->start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", panel->port());
    }

    json signals() {
        auto res = client->Get("/api/signals");
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body);
    }

    // Asks the server afresh on each call, so it shows the state after the latest change. An
    // unknown name fails the test; the -1 is there just to have something to return.
    double value(const std::string &name) {
        const json doc = signals();
        for (const json &s : doc["signals"])
            if (s["name"] == name) return s["value"].get<double>();
        ADD_FAILURE() << "no signal " << name;
        return -1;
    }

    // A change as the page sends it, with the panel's token.
    httplib::Result post(const std::string &body) {
        return postWith(body, {{"Authorization", "Bearer " + panel->token()}});
    }
    // With exactly these headers.
    httplib::Result postWith(const std::string &body, httplib::Headers headers) {
        // The content type is passed apart from the headers, so a test that sends wrong
        // credentials or none still sends JSON and gets its refusal for the credentials.
        return client->Post("/api/signals", headers, body, "application/json");
    }
};

int insertDigital(KivoSim *sim) { return kivosim_insert_digital(sim); }
int insert6253a(KivoSim *sim) { return kivosim_insert_6253a(sim); }

TEST(HttpPanel, ListsEverySignalWithItsRangeAndValue) {
    Served served(insert6253a);
    json doc = served.signals();
    EXPECT_EQ(doc["board"]["module"], "6253A");
    EXPECT_EQ(doc["board"]["display_name"], "6253A (the library's name: 6440)");
    EXPECT_EQ(doc["board"]["identification"], 25);
    EXPECT_FALSE(doc["read_only"].get<bool>());
    // Without this flag the test would pass when ai.3 is absent, because the loop would then check
    // nothing.
    bool found = false;
    for (const json &s : doc["signals"]) {
        if (s["name"] != "ai.3") continue;
        found = true;
        EXPECT_EQ(s["unit"], "V");
        EXPECT_EQ(s["minimum"], -10);
        EXPECT_EQ(s["maximum"], 10);
        EXPECT_FALSE(s["read_only"].get<bool>());
        EXPECT_EQ(s["value"], 0);
    }
    EXPECT_TRUE(found);
}

TEST(HttpPanel, ServesThePageAndItsChartingLibrary) {
    Served served(insertDigital);
    for (const char *path : {"/", "/panel.js", "/panel.css", "/uPlot.iife.min.js"}) {
        auto res = served.client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_GT(res->body.size(), 100u) << path;
    }
    EXPECT_NE(served.client->Get("/")->body.find("<script src=\"/panel.js\">"), std::string::npos);
    EXPECT_EQ(served.client->Get("/missing.js")->status, 404);
    EXPECT_EQ(served.client->Get("/../etc/passwd")->status, 404);
}

TEST(HttpPanel, AppliesAChangeSetWhole) {
    Served served(insert6253a);
    auto res = served.post(R"({"ai.2": 4.25, "ai.5": -1.5})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body)["values"]["ai.2"], 4.25);
    EXPECT_DOUBLE_EQ(served.value("ai.2"), 4.25);
    EXPECT_DOUBLE_EQ(served.value("ai.5"), -1.5);
}

TEST(HttpPanel, RefusesTheWholeChangeSetWhenOnePartIsBad) {
    struct Case {
        const char *body;
        int status;
        const char *reason;  // part of the message
    };
    // The object bodies all begin with a valid ai.1, so applying the parts one by one would leave
    // it at 2. The faults are 12 above the maximum of 10, an unknown signal, text, null, an array
    // in place of an object and a body cut short.
    const Case cases[] = {
        {R"({"ai.1": 2, "ai.2": 12})", 400, "ai.2"},
        {R"({"ai.1": 2, "ai.9": 1})", 400, "ai.9"},
        {R"({"ai.1": 2, "ai.2": "high"})", 400, "number"},
        {R"({"ai.1": 2, "ai.2": null})", 400, "number"},
        {R"([1, 2])", 400, "object"},
        {R"({"ai.1": 2,)", 400, "JSON"},
    };
    Served served(insert6253a);
    for (const Case &c : cases) {
        auto res = served.post(c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body;
        const std::string error = json::parse(res->body)["error"];
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.body << ": " << error;
        EXPECT_DOUBLE_EQ(served.value("ai.1"), 0) << c.body;
    }
}

TEST(HttpPanel, ChangesNeedJsonSoThatAFormOfAnotherSiteCannotSendThem) {
    Served served(insertDigital);
    // An HTML form can post text/plain to another site without the browser asking first, but not
    // application/json. The token is valid here, so the 415 comes from the type alone.
    auto res = served.client->Post("/api/signals", {{"Authorization", "Bearer " + served.panel->token()}},
                                   R"({"di.1": 1})", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 415);
    EXPECT_DOUBLE_EQ(served.value("di.1"), 0);
}

TEST(HttpPanel, ALoopbackPanelAnswersOnlyRequestsAddressedToLoopback) {
    Served served(insertDigital);
    auto res = served.client->Post("/api/signals",
                                   {{"Host", "panel.example.com"}, {"Authorization", "Bearer " + served.panel->token()}},
                                   R"({"di.1": 1})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_DOUBLE_EQ(served.value("di.1"), 0);
    auto page = served.client->Get("/", {{"Host", "localhost:8080"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST(HttpPanel, APortInUseIsRefused) {
    Served first(insertDigital);
    LocalSim sim;
    HttpPanelOptions options;
    options.address.port = first.panel->port();
    HttpPanel second(sim, options);
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(first.client->Get("/api/signals")->status, 200);
}

TEST(HttpPanel, RemoteAccessMustBeAskedFor) {
    HttpPanelOptions options;
    options.address.host = "0.0.0.0";
    std::string error;
    EXPECT_FALSE(kivo::panel::checkHttpOptions(options, error));
    EXPECT_NE(error.find("--http-allow-remote"), std::string::npos);
    options.allowRemote = true;
    EXPECT_TRUE(kivo::panel::checkHttpOptions(options, error));
}

TEST(HttpPanel, ARemotePanelIsReadOnlyWithoutAToken) {
    HttpPanelOptions options;
    options.address.host = "0.0.0.0";
    options.allowRemote = true;
    Served served(insertDigital, options);
    EXPECT_TRUE(served.signals()["read_only"].get<bool>());
    auto res = served.postWith(R"({"di.1": 1})", {});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_DOUBLE_EQ(served.value("di.1"), 0);
    // The token travels in the URL after a '#', so no '#' means that this URL carries none.
    EXPECT_EQ(served.panel->url().find('#'), std::string::npos);
}

TEST(HttpPanel, ARemotePanelWithATokenTakesChangesThatCarryIt) {
    HttpPanelOptions options;
    options.address.host = "0.0.0.0";
    options.allowRemote = true;
    options.token = "s3cret-token";
    Served served(insertDigital, options);
    EXPECT_FALSE(served.signals()["read_only"].get<bool>());
    // No header, a token one character short, one character too long, and the right token without
    // the Bearer scheme.
    const std::pair<httplib::Headers, int> cases[] = {
        {{}, 403},
        {{{"Authorization", "Bearer s3cret-toke"}}, 403},
        {{{"Authorization", "Bearer s3cret-tokenx"}}, 403},
        {{{"Authorization", "s3cret-token"}}, 403},
    };
    for (const auto &[headers, status] : cases) {
        auto res = served.postWith(R"({"di.1": 1})", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        EXPECT_DOUBLE_EQ(served.value("di.1"), 0);
        EXPECT_EQ(res->body.find("s3cret"), std::string::npos) << "the token is never echoed";
    }
    auto res = served.postWith(R"({"di.1": 1})", {{"Authorization", "Bearer s3cret-token"}});
    EXPECT_EQ(served.panel->url().find("s3cret"), std::string::npos) << "a token the user gave is not printed";
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_DOUBLE_EQ(served.value("di.1"), 1);
}

// Collects the stream's updates on a thread of its own.
class StreamReader {
public:
    // The thread starts in the constructor's body, when all members exist. thread_ is declared
    // before mutex_ and buffer_, so starting it in the initialiser list would let it touch them
    // before they are built.
    explicit StreamReader(int port) : client_("127.0.0.1", port) {
        thread_ = std::thread([this] {
            client_.Get("/api/stream", [this](const char *data, size_t size) {
                std::lock_guard<std::mutex> lock(mutex_);
                buffer_.append(data, size);
                // Pieces of the stream need not match events, so bytes wait in buffer_ until a
                // blank line ends the event. After "data: {}\n" nothing is complete; with "\n:
                // still here\n\n" added, the loop takes out "data: {}" and then ": still here".
                for (size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                    const std::string event = buffer_.substr(0, end);
                    buffer_.erase(0, end + 2);
                    const size_t data = event.find("data: ");
                    if (data != std::string::npos) updates_.push_back(json::parse(event.substr(data + 6)));
                    // A line that starts with a colon is a comment in the event stream format and
                    // carries no data, so it is counted and not parsed.
                    if (event.rfind(": still here", 0) == 0) ++keepAlives_;
                }
                changed_.notify_all();
                return !stop_;
            });
        });
    }
    // The lock is released before the join, because the stream's callback takes it too and the
    // join would wait for ever.
    ~StreamReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        // Breaks off a read that is waiting for data; the flag alone is not seen until the next
        // piece arrives.
        client_.stop();
        thread_.join();
    }
    // Waits (at most ten seconds) for an update that satisfies `want`.
    bool waitFor(const std::function<bool(const json &)> &want) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Starts from the first update in every call, so one that came before the call counts too.
        // Within a call each update is shown to `want` once, which lets a predicate gather data as
        // it goes. `want` runs with the lock held and must not call back into the reader.
        size_t seen = 0;
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (; seen < updates_.size(); ++seen)
                if (want(updates_[seen])) return true;
            return false;
        });
    }

    // Waits (at most ten seconds) for `count` keep-alive lines.
    bool waitForKeepAlives(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count runs from the start of the stream, not from this call.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return keepAlives_ >= count; });
    }

private:
    httplib::Client client_;
    std::thread thread_;
    int keepAlives_ = 0;
    // Guards keepAlives_, updates_ and stop_, which the reading thread shares with the test's
    // thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
    std::vector<json> updates_;
    bool stop_ = false;
};

TEST(HttpPanel, TheStreamStartsWithEveryValueAndThenSendsChanges) {
    Served served(insertDigital);
    StreamReader stream(served.panel->port());
    EXPECT_TRUE(stream.waitFor([](const json &u) {
        return u["values"].contains("di.0") && u["values"].contains("do.31") && u["board"]["module"] == "digital";
    }));
    ASSERT_EQ(served.post(R"({"di.7": 1})")->status, 200);
    // An update may leave out di.7, and then 0.0 stands in for it, so the wait goes on until one
    // carries the new 1.
    EXPECT_TRUE(stream.waitFor([](const json &u) { return u["values"].value("di.7", 0.0) == 1.0; }));
}

TEST(HttpPanel, TheStreamCarriesTheMotionPathToTheCardsEndPoint) {
    Served served([](KivoSim *sim) { return kivosim_insert_motion_card(sim, 0); });
    StreamReader stream(served.panel->port());
    EXPECT_TRUE(stream.waitFor([](const json &u) { return u["board"]["module"] == "6546"; }));

    KivoSimMotionState end{};
    // Points the SDK at this simulator, so that the i6546 calls below move its card.
    served.sim.withSim([&](KivoSim *sim) {
        KivoPlatform platform;
        kivosim_get_platform(sim, &platform);
        KivoSetPlatform(&platform);
    });
    ASSERT_TRUE(i6546_REGISTRATION(0, 1));
    i6546_INTP_CIRCLE02(0, -300, 0, 1, 100, 0);
    while (i6546_INTP_STOP()) {
    }
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    // The platform belongs to this test's simulator, so the SDK is detached from it before the
    // simulator goes away.
    KivoSetPlatform(nullptr);
    // Read after the interpolation and both axes have come to rest, so this is the final position
    // that the streamed path must reach.
    served.sim.withSim([&](KivoSim *sim) { kivosim_motion_state(sim, &end); });

    std::vector<std::pair<int64_t, int64_t>> points;
    EXPECT_TRUE(stream.waitFor([&](const json &u) {
        if (u.contains("path"))
            for (const json &p : u["path"].value("points", json::array()))
                points.emplace_back(p[0].get<int64_t>(), p[1].get<int64_t>());
        // points grows from update to update, since a path may arrive in parts. More than ten are
        // wanted so that a single jump to the end does not pass.
        return points.size() > 10 && points.back() == std::make_pair(end.x, end.y);
    }));
    ASSERT_FALSE(points.empty());
    // A circle around (-300, 0) from the origin reaches x = -600 on the far side.
    auto leftmost = std::min_element(points.begin(), points.end());
    // Pairs compare by x first, so the smallest pair is the leftmost point. The 5 pulses of
    // tolerance allow for recorded points that miss the extreme itself.
    EXPECT_NEAR(double(leftmost->first), -600.0, 5.0);
    EXPECT_EQ(points.back(), std::make_pair(end.x, end.y));
}

TEST(HttpAddress, ParsesPortsAndAddresses) {
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
    };
    // A bare port means loopback, and port 0 leaves the choice to the system. An IPv6 address
    // needs its brackets, with a colon before the port. Refused are ports outside 0 to 65535,
    // trailing letters, a missing port and a name such as example.com.
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"localhost:9000", true, "localhost", 9000},
        {"[::1]:8080", true, "::1", 8080},
        {"65536", false, "", 0},
        {"-1", false, "", 0},
        {"80x", false, "", 0},
        {"", false, "", 0},
        {"example.com:80", false, "", 0},
        {"[::1]8080", false, "", 0},
        {"[nonsense]:80", false, "", 0},
        {"127.0.0.1:", false, "", 0},
    };
    for (const Case &c : cases) {
        kivo::panel::HttpAddress address;
        std::string error;
        EXPECT_EQ(kivo::panel::parseHttpAddress(c.text, address, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(HttpAddress, KnowsLoopbackFromOtherAddresses) {
    for (const char *host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(kivo::panel::isLoopback(host));
    for (const char *host : {"0.0.0.0", "10.0.0.1", "::", "128.0.0.1", "localhost.example.com"})
        EXPECT_FALSE(kivo::panel::isLoopback(host)) << host;
    for (const char *header : {"127.0.0.1:8080", "localhost", "[::1]:80", "localhost:1"})
        EXPECT_TRUE(kivo::panel::isLoopbackHostHeader(header)) << header;
    // The host must match as a whole: 127.0.0.1.evil.example begins like a loopback address, and
    // [::1]x has something other than a port after the bracket.
    for (const char *header : {"", "evil.example:8080", "127.0.0.1.evil.example", "[::1]x", "10.0.0.1"})
        EXPECT_FALSE(kivo::panel::isLoopbackHostHeader(header)) << header;
}

TEST(HttpAddress, TokensMatchOnlyWhenEqual) {
    using kivo::panel::tokensMatch;
    EXPECT_TRUE(tokensMatch("abc123", "abc123"));
    for (const char *presented : {"", "abc12", "abc1234", "abc124", "ABC123"})
        EXPECT_FALSE(tokensMatch(presented, "abc123")) << presented;
    EXPECT_FALSE(tokensMatch("", "")) << "an empty token opens nothing";
}

}  // namespace

namespace {

TEST(PanelOptions, TakeTheCommandLineOrSayWhyNot) {
    struct Case {
        const char *http;
        bool allowRemote;
        bool ok;
        const char *says;  // part of the refusal
    };
    const Case cases[] = {
        {"8080", false, true, ""},
        {"0.0.0.0:8080", true, true, ""},
        {"0.0.0.0:8080", false, false, "--http-allow-remote"},
        {"10.1.2.3:80", false, false, "--http-allow-remote"},
        {"[::]:8080", false, false, "--http-allow-remote"},
        {"eighty", false, false, "port"},
        {"example.com:80", false, false, "address"},
    };
    for (const Case &c : cases) {
        kivo::panel::PanelCommandLine line;
        line.http = c.http;
        line.allowRemote = c.allowRemote;
        kivo::panel::HttpPanelOptions options;
        bool wanted = false;
        std::ostringstream err;
        EXPECT_EQ(kivo::panel::panelOptions(line, options, wanted, err), c.ok) << c.http;
        // The wish for a panel is reported even when its address is refused, so the caller can
        // tell a bad option from no option.
        EXPECT_TRUE(wanted) << c.http;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << c.http << ": " << err.str();
    }
}

TEST(PanelOptions, TakeTheTokenFromTheEnvironmentUnlessGiven) {
    kivo::panel::PanelCommandLine line;
    line.http = "0.0.0.0:0";
    line.allowRemote = true;
    kivo::panel::HttpPanelOptions options;
    bool wanted = false;
    std::ostringstream err;
    setenv("KIVO_HTTP_TOKEN", "from-environment", 1);
    EXPECT_TRUE(kivo::panel::panelOptions(line, options, wanted, err));
    EXPECT_EQ(options.token, "from-environment");
    line.token = "given";
    EXPECT_TRUE(kivo::panel::panelOptions(line, options, wanted, err));
    EXPECT_EQ(options.token, "given");
    // The environment belongs to the whole process, so the variable is removed before other tests
    // build their options.
    unsetenv("KIVO_HTTP_TOKEN");
    // Without an address no panel is wanted, and that is success, not an error. wanted was true
    // from the calls before, so the call must clear it.
    line.http.clear();
    EXPECT_TRUE(kivo::panel::panelOptions(line, options, wanted, err));
    EXPECT_FALSE(wanted);
}

}  // namespace

namespace {

// A connection that sends what a test says, byte for byte, and reads what
// comes back, each step bounded.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a connection that is waiting in the listen queue, so success does
        // not yet mean that the server has accepted it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    // The object owns the socket; two copies would close the same descriptor.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return connected_; }
    // False once the server has closed or reset the connection.
    bool send(const std::string &bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            // send may take just part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
            // turns a write to a closed connection into an error; without it SIGPIPE would end the
            // test program.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Whether the server said something (or closed) within `timeout`.
    bool answered(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        // poll reports a closed connection as ready too. A timeout of 0 looks without waiting.
        return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
    }
    // Whether the server closes the connection within `timeout`, whatever it says first.
    bool closedWithin(std::chrono::milliseconds timeout) {
        char buffer[4096];
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (answered(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) {
            // recv gives 0 when the server closes in order and -1 after a reset; both count as
            // closed. Data before that is read and dropped.
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }
    // What the server sends until it closes, or what came in `timeout`.
    std::string receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string got;
        char buffer[4096];
        // The timeout bounds each wait for more bytes, not the answer as a whole.
        while (answered(timeout)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Builds the head of a request. Each line in `headers` must bring its own line end, as bearer()
// does, because the last "\r\n" is the empty line that closes the head. A body is appended by the
// caller.
std::string changeRequest(const std::string &headers) {
    return "POST /api/signals HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers + "\r\n";
}

// One piece of a chunked body, its size in hexadecimal: "abc" becomes "3\r\nabc\r\n". Empty data
// would give "0\r\n\r\n", which ends the body.
std::string chunk(const std::string &data) {
    std::ostringstream out;
    out << std::hex << data.size() << "\r\n" << data << "\r\n";
    return out.str();
}

std::string bearer(const Served &served) { return "Authorization: Bearer " + served.panel->token() + "\r\n"; }

TEST(HttpPanelLimits, AChunkedBodyPastTheCapIsRefusedWithoutReadingTheRest) {
    Served served(insert6253a);
    RawConnection connection(served.panel->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(changeRequest(bearer(served) + "Transfer-Encoding: chunked\r\n")));
    // Sends on while the server reads; it must answer long before 64 MiB.
    const std::string piece = chunk("{\"ai.0\":" + std::string(65536 - 8, ' '));
    size_t sent = 0;
    // Stops when the server answers or closes. If it did neither, sent would reach 64 MiB and the
    // check below would fail.
    while (sent < (64u << 20) && !connection.answered(std::chrono::milliseconds(0)) && connection.send(piece))
        sent += piece.size();
    const std::string answer = connection.receive();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200) << " after " << sent << " bytes";
    EXPECT_LT(sent, 64u << 20);
    EXPECT_EQ(served.signals()["board"]["module"], "6253A") << "the server still answers";
}

TEST(HttpPanelLimits, ALongBodyIsRefusedByItsLengthAndATokenlessOneBeforeItIsRead) {
    Served served(insert6253a);
    // 209715200 bytes are 200 MiB. The token is judged before the length, so a wrong or missing
    // one gives 403 and not 413. With Expect: 100-continue the client waits for leave to send, and
    // the first line must be the refusal, not a 100.
    const struct {
        std::string headers;
        const char *status;
    } cases[] = {
        {bearer(served) + "Content-Length: 209715200\r\n", "HTTP/1.1 413"},
        {"Authorization: Bearer wrong\r\nContent-Length: 209715200\r\n", "HTTP/1.1 403"},
        {"Content-Length: 209715200\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 403"},
        {bearer(served) + "Content-Length: 209715200\r\nExpect: 100-continue\r\n", "HTTP/1.1 413"},
        {"Content-Length: 10\r\nExpect: 100-continue\r\n", "HTTP/1.1 403"},
    };
    for (const auto &c : cases) {
        RawConnection connection(served.panel->port());
        ASSERT_TRUE(connection.send(changeRequest(c.headers)));
        // Not a byte of the body is sent: the answer comes from the headers alone.
        const std::string answer = connection.receive();
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.headers << ": " << answer.substr(0, 200);
    }
}

TEST(HttpPanelLimits, DeeplyNestedValuesAreRefusedAtTheirFirstBracket) {
    Served served(insert6253a);
    // Two levels and 30000 must give the same message, so the refusal does not depend on how deep
    // the value goes.
    for (size_t depth : {size_t(2), size_t(30000)}) {
        const std::string body = "{\"ai.0\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
        RawConnection connection(served.panel->port());
        ASSERT_TRUE(connection.send(changeRequest(bearer(served) + "Transfer-Encoding: chunked\r\n") + chunk(body) +
                                    "0\r\n\r\n"));
        const std::string answer = connection.receive();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << depth << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("ai.0: the value must be a number, not an array"), std::string::npos)
            << depth << ": " << answer.substr(0, 300);
        // The longer value is 60000 brackets, so a message that quoted it would be far over this
        // size.
        EXPECT_LT(answer.size(), 1000u) << "the refusal does not print the value";
    }
    EXPECT_DOUBLE_EQ(served.value("ai.0"), 0);
}

TEST(HttpPanelLimits, OnlyChangesCarryABody) {
    Served served(insertDigital);
    // One has the wrong method, the other the wrong path. A chunked body is announced but none
    // follows, so the answer cannot depend on it.
    for (const char *request : {"PUT /api/signals HTTP/1.1\r\n", "POST /elsewhere HTTP/1.1\r\n"}) {
        RawConnection connection(served.panel->port());
        ASSERT_TRUE(connection.send(std::string(request) + "Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
        const std::string answer = connection.receive();
        EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << request << answer.substr(0, 200);
    }
}

TEST(HttpPanelLimits, SlowConnectionsLeaveThePanelReachableAndAreDropped) {
    HttpPanelOptions options;
    options.readTimeout = std::chrono::milliseconds(200);
    Served served(insertDigital, options);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(served.panel->port()));
        // Half send the start of a request and stop, half send nothing at all.
        if (i % 2 == 0) {
            ASSERT_TRUE(slow.back()->send("GET /api/signals HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
    }
    // If the 40 open connections held the server up, the request would fail after 3 seconds.
    served.client->set_read_timeout(std::chrono::seconds(3));
    EXPECT_EQ(served.signals()["board"]["module"], "digital");
    {
        StreamReader stream(served.panel->port());
        EXPECT_TRUE(stream.waitFor([](const json &u) { return u.contains("board"); }));
    }
    // Each one is closed once it has kept the server waiting past the read timeout.
    for (auto &connection : slow) EXPECT_TRUE(connection->closedWithin(std::chrono::seconds(10)));
}

TEST(HttpPanelStream, AStreamWithNothingNewSendsItsKeepAliveLine) {
    HttpPanelOptions options;
    options.keepAlive = std::chrono::milliseconds(50);
    Served served(insertDigital, options);  // the virtual clock stands still: nothing changes
    StreamReader stream(served.panel->port());
    EXPECT_TRUE(stream.waitForKeepAlives(3));
}

TEST(HttpPanelStream, PagesThatWentAwayFreeTheirPlaces) {
    HttpPanelOptions options;
    options.keepAlive = std::chrono::milliseconds(50);
    Served served(insertDigital, options);
    // The second round can fill all the places only when the first has given them back.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<RawConnection>> pages;
        for (int i = 0; i < options.maxStreams; ++i) {
            pages.push_back(std::make_unique<RawConnection>(served.panel->port()));
            ASSERT_TRUE(pages.back()->send("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            ASSERT_TRUE(pages.back()->answered(std::chrono::seconds(10)));
        }
        EXPECT_TRUE(served.panel->waitForStreams(options.maxStreams, std::chrono::seconds(10)));
        pages.clear();  // every page closes without a word
        EXPECT_TRUE(served.panel->waitForStreams(0, std::chrono::seconds(10))) << "round " << round;
    }
    StreamReader ninth(served.panel->port());
    EXPECT_TRUE(ninth.waitFor([](const json &u) { return u.contains("board"); }));
}

TEST(HttpPanelChanges, ALoopbackPanelMakesItsOwnTokenAndKeepsItForTheUser) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kivo-panel-token-" + std::to_string(::getpid()));
    HttpPanelOptions options;
    options.tokenFile = file.string();
    Served served(insertDigital, options);
    const std::string token = served.panel->token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Browsers do not send the part after '#' to the server, so the token stays out of the request
    // line.
    EXPECT_EQ(served.panel->url(), "http://127.0.0.1:" + std::to_string(served.panel->port()) + "/#token=" + token);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type from st_mode. 0600 lets the owner alone read and write the
    // token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string kept;
    std::ifstream(file) >> kept;
    EXPECT_EQ(kept, token);

    EXPECT_EQ(served.postWith(R"({"di.1": 1})", {})->status, 403);
    EXPECT_EQ(served.postWith(R"({"di.1": 1})", {{"Authorization", "Bearer " + token + "0"}})->status, 403);
    EXPECT_DOUBLE_EQ(served.value("di.1"), 0) << "reads stay open";
    EXPECT_EQ(served.post(R"({"di.1": 1})")->status, 200);
    EXPECT_DOUBLE_EQ(served.value("di.1"), 1);

    LocalSim other;
    HttpPanel second(other, {});
    std::string error;
    ASSERT_TRUE(second.start(error)) << error;
    EXPECT_NE(second.token(), token) << "every panel makes a token of its own";
    served.panel->stop();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the token goes with the panel";
}

TEST(HttpPanelChanges, ARefusedChangeSetChangesNothingAtAll) {
    Served served([](KivoSim *sim) { return kivosim_insert_counter(sim); });
    // The input alternates 1, 0, 1, 0, followed each time by an unknown name. If it were set
    // before the refusal the counter would see edges; the last value is 0 either way, so the edge
    // count is what tells.
    for (int i = 0; i < 4; ++i) {
        auto res = served.post(R"({"cnt.0.input": )" + std::to_string(1 - i % 2) + R"(, "nosuch": 1})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    EXPECT_DOUBLE_EQ(served.value("cnt.0.input"), 0);
    EXPECT_DOUBLE_EQ(served.value("cnt.0.edges"), 0) << "no edge was made and taken back";
}

TEST(HttpPanelChanges, ChangesApplyInTheOrderSent) {
    Served served(insert6253a);
    // Both keys set the same input. nlohmann::json sorts the keys of an object by default, which
    // would put ai.0 before ai.0.ma in both bodies, so the first request fails unless the order
    // sent is kept.
    ASSERT_EQ(served.post(R"({"ai.0.ma": 10, "ai.0": 1})")->status, 200);
    EXPECT_DOUBLE_EQ(served.value("ai.0"), 1);
    ASSERT_EQ(served.post(R"({"ai.0": 1, "ai.0.ma": 10})")->status, 200);
    EXPECT_NE(served.value("ai.0"), 1) << "the current set last decides the voltage";
    EXPECT_DOUBLE_EQ(served.value("ai.0.ma"), 10);
}

TEST(HttpPanelChanges, RefusalsNameTheFirstBadKeyAsSent) {
    struct Case {
        std::string body;
        const char *says;
    };
    // Sorted keys would blame aa.bad in the first two rows. A name with a NUL inside must not be
    // taken for ai.1, a long name is cut in the message, and 1e999 is beyond the range of a
    // double.
    const Case cases[] = {
        {R"({"zz.bad": 1, "aa.bad": 1})", "zz.bad"},
        {R"({"ai.1": 2, "ai.2": "x", "aa.bad": 1})", "ai.2: the value must be a number, not a string"},
        {R"({"ai.1": 2, "ai.1": 3})", "ai.1 is given twice"},
        {"{\"ai.1\\u0000junk\": 7}", "no signal named \"ai.1\\u0000junk\""},
        {"{\"" + std::string(5000, 'a') + "\": 7}", "no signal named \"aaaa"},
        {R"({"ai.1": 1e999})", "not JSON"},
        {"", "not JSON"},
        {R"({"ai.1": 2} x)", "not JSON"},
        {"7", "JSON object"},
    };
    Served served(insert6253a);
    for (const Case &c : cases) {
        auto res = served.post(c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, 400) << c.body;
        const std::string error = json::parse(res->body)["error"];
        EXPECT_NE(error.find(c.says), std::string::npos) << c.body.substr(0, 80) << ": " << error.substr(0, 300);
        EXPECT_LT(error.size(), 300u);
        EXPECT_DOUBLE_EQ(served.value("ai.1"), 0) << c.body.substr(0, 80);
    }
}

TEST(HttpPanelSignals, OneSignalByNameOrThoseOfAPrefix) {
    Served served(insert6253a);
    ASSERT_EQ(served.post(R"({"ai.3": 4.2})")->status, 200);
    auto one = served.client->Get("/api/signals/ai.3");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->status, 200) << one->body;
    const json signal = json::parse(one->body);
    EXPECT_EQ(signal["name"], "ai.3");
    EXPECT_EQ(signal["unit"], "V");
    EXPECT_DOUBLE_EQ(signal["value"].get<double>(), 4.2);
    EXPECT_TRUE(signal.contains("time_us"));
    // A number out of range, a real name with a letter added, and a name that decodes to a single
    // NUL byte.
    for (const char *path : {"/api/signals/ai.99", "/api/signals/ai.3x", "/api/signals/%00"}) {
        auto missing = served.client->Get(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
        EXPECT_NE(json::parse(missing->body)["error"].get<std::string>().find("no signal named"), std::string::npos);
    }
    auto some = served.client->Get("/api/signals?prefix=ai.");
    ASSERT_TRUE(some);
    const json doc = json::parse(some->body);
    // At least 8, because names such as ai.0.ma share the prefix.
    EXPECT_GE(doc["signals"].size(), 8u);
    for (const json &s : doc["signals"]) EXPECT_EQ(s["name"].get<std::string>().rfind("ai.", 0), 0u) << s["name"];
    EXPECT_TRUE(doc.contains("board"));
}

TEST(HttpPanelSignals, IntegerSignalsAreJsonIntegers) {
    Served served(insert6253a);
    const json doc = served.signals();
    int integers = 0;
    for (const json &s : doc["signals"]) {
        if (s["value"].is_null()) continue;
        const bool whole = s["type"] == "int" || s["type"] == "bool";
        // nlohmann::json parses 0 as an integer and 0.0 as a floating-point number, so a signal of
        // another type must be sent as 0.0 even when it stands at zero.
        EXPECT_EQ(s["value"].is_number_integer(), whole) << s["name"] << " " << s["value"];
        integers += whole;
    }
    EXPECT_GT(integers, 10);
    const json clock = json::parse(served.client->Get("/api/signals/clock.us")->body);
    EXPECT_TRUE(clock["value"].is_number_integer()) << clock;
}

}  // namespace
