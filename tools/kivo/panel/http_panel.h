// The front panel over HTTP: the page, GET and POST /api/signals, and
// /api/stream, a stream of Server-Sent Events with what changed (docs/http.md).
// Only the loopback address unless remote access is allowed; a panel reached
// from elsewhere only shows, unless changes carry the token it was given.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "http_access.h"
#include "panel_feed.h"
#include "served_simulator.h"

namespace httplib {
class Server;
}

namespace kivo::panel {

struct HttpPanelOptions {
    HttpAddress address;
    bool allowRemote = false;  // --http-allow-remote
    std::string token;         // --http-token; empty: none
    FeedOptions feed;
    int maxStreams = 8;        // pages watching at once; more are refused
};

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
    std::string url() const;  // "http://127.0.0.1:8080/"
    // Changes are refused: a remote panel without a token.
    bool readOnly() const;

private:
    void routes();

    ServedSimulator &served_;
    HttpPanelOptions options_;
    std::unique_ptr<PanelFeed> feed_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    std::atomic<int> streams_{0};
    int port_ = 0;
};

}  // namespace kivo::panel
