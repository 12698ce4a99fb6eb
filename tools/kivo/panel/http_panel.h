// The front panel over HTTP: the page, GET and POST /api/signals, and
// /api/stream, a stream of Server-Sent Events with what changed (docs/http.md).
// Only the loopback address unless remote access is allowed; a panel reached
// from elsewhere only shows, unless changes carry the token it was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "http_access.h"
#include "panel_feed.h"
#include "served_simulator.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace kivo::panel {

struct HttpPanelOptions {
    HttpAddress address;
    bool allowRemote = false;  // --http-allow-remote
    // --http-token; empty: a loopback panel makes one of its own, a remote one is read only.
    std::string token;
    // Where a token the panel made is kept for the user (0600); empty: nowhere.
    std::string tokenFile;
    FeedOptions feed;
    int maxStreams = 8;  // pages watching at once; more are refused
    // Threads for requests other than streams: a few dozen slow or silent
    // connections still leave room for the page.
    int requestThreads = 48;
    // A request whose next bytes take longer than this is dropped.
    std::chrono::milliseconds readTimeout{2000};
    // A page that takes no bytes of its stream for this long is dropped.
    std::chrono::milliseconds writeTimeout{5000};
    // A stream with nothing new sends a comment line this often; a page that
    // went away is noticed when it fails.
    std::chrono::milliseconds keepAlive{1000};
};

// Largest body a request may carry, however it is sent.
inline constexpr size_t kMaxBody = 64 * 1024;

// The options make sense together: an address other than loopback needs
// allowRemote. False with the reason otherwise.
bool checkHttpOptions(const HttpPanelOptions &options, std::string &error);

class HttpPanel {
public:
    HttpPanel(ServedSimulator &served, HttpPanelOptions options);
    ~HttpPanel();
    HttpPanel(const HttpPanel &) = delete;
    HttpPanel &operator=(const HttpPanel &) = delete;

    // Binds the address and serves from a thread of its own; false with the
    // reason when the options or the address cannot be used.
    bool start(std::string &error);
    // Ends every stream and the server; also done by the destructor.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:8080/", with "#token=..." when the panel made its token.
    std::string url() const;
    // Changes are refused: a remote panel without a token.
    bool readOnly() const;
    // The token changes need; empty for a read-only panel.
    const std::string &token() const { return options_.token; }

    // Streams open now; waits up to `timeout` until at most `count` are open.
    bool waitForStreams(int count, std::chrono::milliseconds timeout);

private:
    void routes();
    // Refuses a change before its body is read (read only, token, type, size);
    // false when it may go on.
    bool refuseBeforeBody(const httplib::Request &req, httplib::Response &res) const;
    void streamClosed();

    ServedSimulator &served_;
    HttpPanelOptions options_;
    std::unique_ptr<PanelFeed> feed_;
    // Every signal of the module in the slot, kept while the module stays, so
    // that a list's turn on the simulator only reads values (taken in a turn).
    std::mutex tableMutex_;
    std::string tableModule_;
    std::shared_ptr<const std::vector<Signal>> table_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    std::mutex streamsMutex_;
    std::condition_variable streamsChanged_;
    int streams_ = 0;
    int listenSocket_ = -1;
    bool tokenMade_ = false;  // the panel made its token and keeps it in tokenFile
    int port_ = 0;
};

}  // namespace kivo::panel
