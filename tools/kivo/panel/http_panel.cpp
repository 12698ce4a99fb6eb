/*
 * Serves the panel page, the signal values and a live stream from an httplib server, with a
 * PanelFeed supplying the samples. start() builds the feed and the server, registers the routes,
 * binds, and only then starts the listening thread; stop() takes this down in an order that lets
 * open streams end. Handlers run on the server's pool threads and reach the simulator through
 * withSim() or the feed. Each accepted stream counts as a watcher, which is what keeps the feed
 * sampling.
 */
#include "http_panel.h"

#include <httplib.h>

#include "assets.h"
#include "panel_json.h"

namespace kivo::panel {

using nlohmann::json;

namespace {

// Handed to httplib in start(), which turns away longer request bodies itself.
constexpr size_t kMaxBody = 64 * 1024;
constexpr std::chrono::milliseconds kKeepAlive{1000};  // a comment line while nothing changes

void sendJson(httplib::Response &res, int status, const json &document) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(document.dump(), "application/json");
}

// Only fills in the response; the handler still has to return after it.
void refuse(httplib::Response &res, int status, const std::string &why) {
    sendJson(res, status, {{"error", why}});
}

bool isJsonType(const std::string &type) {
    // The second test lets parameters such as a charset follow, but still rejects a longer type
    // name that merely begins the same way.
    return type == "application/json" || type.rfind("application/json;", 0) == 0;
}

std::string bearerToken(const httplib::Request &req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // "Bearer abc" yields "abc"; a missing header or another scheme yields an empty string, which
    // tokensMatch() does not accept.
    return header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
}

}  // namespace

bool checkHttpOptions(const HttpPanelOptions &options, std::string &error) {
    // A missing token is no error here: a remote panel without one starts, and readOnly() then
    // makes it refuse changes.
    if (!isLoopback(options.address.host) && !options.allowRemote) {
        error = "--http on " + options.address.host +
                " reaches other machines: give --http-allow-remote (and --http-token to allow changes)";
        return false;
    }
    return true;
}

HttpPanel::HttpPanel(ServedSimulator &served, HttpPanelOptions options)
    : served_(served), options_(std::move(options)) {}

// The listener has to be joined before its member is destroyed, because destroying a joinable
// std::thread terminates the program.
HttpPanel::~HttpPanel() { stop(); }

bool HttpPanel::readOnly() const { return !isLoopback(options_.address.host) && options_.token.empty(); }

std::string HttpPanel::url() const {
    const std::string &host = options_.address.host;
    return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port_) + "/";
}

bool HttpPanel::start(std::string &error) {
    if (!checkHttpOptions(options_, error)) return false;
    // Created before the routes are served, since their handlers use feed_ without checking it.
    feed_ = std::make_unique<PanelFeed>(served_, options_.feed);
    server_ = std::make_unique<httplib::Server>();
    // Every open page holds one thread for its stream; the rest answer requests.
    const size_t threads = static_cast<size_t>(options_.maxStreams) + 8;
    // httplib takes ownership of the pool. With the default of 8 streams there are 16 threads, so
    // a full set of streams still leaves 8 for other requests.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_payload_max_length(kMaxBody);
    server_->set_keep_alive_timeout(2);
    // The library's default shares the port with any other server of the same
    // user (SO_REUSEPORT); a port in use must be refused instead.
    server_->set_socket_options([](socket_t socket) {
        int yes = 1;
        // Lets a restarted panel bind its port again while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    routes();
    // Port 0 leaves the choice to the system and returns the port chosen. bind_to_port() only
    // reports success, so its result is turned into the port or -1 to match.
    const int bound = options_.address.port == 0
                          ? server_->bind_to_any_port(options_.address.host)
                          : (server_->bind_to_port(options_.address.host, options_.address.port)
                                 ? options_.address.port
                                 : -1);
    if (bound < 0) {
        error = "cannot listen on " + options_.address.host + ":" + std::to_string(options_.address.port) +
                " (in use, or not an address of this machine)";
        // Dropping both leaves the panel as it was before the call, so stop() finds nothing to do.
        feed_.reset();
        server_.reset();
        return false;
    }
    port_ = bound;
    // This call blocks until server_->stop(), hence the thread. Binding was done above so that its
    // failure could still be returned to the caller.
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

// Each step checks that there is something to stop, so calling it twice or without a successful
// start() is harmless.
void HttpPanel::stop() {
    if (feed_) feed_->stop();  // ends the streams, which hold server threads
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    // The server goes before the feed: its handlers, and the Stream objects held by its responses,
    // call into feed_.
    server_.reset();
    feed_.reset();
}

void HttpPanel::routes() {
    httplib::Server &server = *server_;
    const bool loopbackOnly = isLoopback(options_.address.host);

    // Runs ahead of the routes below, the stream included; Handled ends the request with the
    // refusal already filled in.
    server.set_pre_routing_handler([loopbackOnly](const httplib::Request &req, httplib::Response &res) {
        // A page of another site whose name a browser resolved to this
        // machine names its own host; only loopback names reach a loopback panel.
        if (loopbackOnly && !isLoopbackHostHeader(req.get_header_value("Host"))) {
            refuse(res, 403, "this panel answers only requests addressed to the loopback address");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The pattern allows a single path segment, so the /api/ paths with their second slash do not
    // match it.
    server.Get(R"(/[A-Za-z0-9_.\-]*)", [](const httplib::Request &req, httplib::Response &res) {
        const Asset *asset = findAsset(req.path == "/" ? "/index.html" : req.path);
        if (asset == nullptr) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->contentType);
    });

    server.Get("/api/signals", [this](const httplib::Request &, httplib::Response &res) {
        // Every signal, the board EEPROM's too, read at one moment.
        auto sample = std::make_shared<PanelSample>(*feed_->sampleNow());
        std::vector<Signal> table;
        // The feed's table leaves out the EEPROM signals, so the copied sample gets new values
        // read with the full table. Table, values and time are taken under one lock, which keeps
        // values[i] belonging to table[i].
        served_.withSim([&](KivoSim *sim) {
            table = signalTable(sim);
            sample->values = readSignals(sim, table);
            sample->timeUs = kivosim_now_us(sim);
        });
        sendJson(res, 200, signalsDocument(table, *sample, readOnly()));
    });

    server.Post("/api/signals", [this](const httplib::Request &req, httplib::Response &res) {
        if (readOnly()) {
            refuse(res, 403, "this panel is read only: it was started for remote access without a token");
            return;
        }
        if (!options_.token.empty() && !tokensMatch(bearerToken(req), options_.token)) {
            refuse(res, 403, "changes need the panel's token (Authorization: Bearer TOKEN)");
            return;
        }
        // A form of another site cannot send this type without asking first.
        if (!isJsonType(req.get_header_value("Content-Type"))) {
            refuse(res, 415, "send the changes as application/json");
            return;
        }
        std::vector<std::pair<std::string, double>> changes;
        std::string why;
        if (!parseChanges(req.body, changes, why)) {
            refuse(res, 400, why);
            return;
        }
        // An empty string means the changes were written; otherwise it holds the reason.
        served_.withSim([&](KivoSim *sim) { why = writeSignals(sim, changes); });
        if (!why.empty()) {
            refuse(res, 400, why + "; nothing was changed");
            return;
        }
        // Sampled after the write, so the answer shows what the simulator now holds rather than
        // what was asked. The new sample also wakes the open streams.
        auto sample = feed_->sampleNow();
        json values = json::object();
        for (const auto &change : changes)
            for (size_t i = 0; i < feed_->table().size(); ++i)
                if (feed_->table()[i].name == change.first && sample->values[i])
                    values[change.first] = *sample->values[i];
        sendJson(res, 200, {{"values", values}});
    });

    server.Get("/api/stream", [this](const httplib::Request &, httplib::Response &res) {
        // fetch_add returns the count before this page: with a limit of 8 the eighth page sees 7
        // and goes on, the ninth sees 8 and takes its own count back.
        if (streams_.fetch_add(1) >= options_.maxStreams) {
            streams_.fetch_sub(1);
            refuse(res, 503, "too many pages are watching this panel");
            return;
        }
        // The stream's state lives as long as the provider; its end releases the watch.
        struct Stream {
            HttpPanel &panel;
            StreamView view;
            std::shared_ptr<const PanelSample> pending;  // path points still to send
            explicit Stream(HttpPanel &p) : panel(p) { panel.feed_->watch(); }
            ~Stream() {
                panel.feed_->unwatch();
                panel.streams_.fetch_sub(1);
            }
        };
        auto stream = std::make_shared<Stream>(*this);
        // Gives the first call of the provider something to work on at once, without waiting for
        // the next sample.
        stream->pending = feed_->sampleNow();
        res.set_header("Cache-Control", "no-store");
        // Asks a reverse proxy that knows this header to pass events on instead of buffering them.
        res.set_header("X-Accel-Buffering", "no");
        // httplib calls this again and again while the stream is open; each call sends at most one
        // message, and returning false ends the stream.
        res.set_chunked_content_provider("text/event-stream", [this, stream](size_t, httplib::DataSink &sink) {
            // The move empties `pending`, so an unfinished sample is continued first and only then
            // does the call wait for a newer one.
            std::shared_ptr<const PanelSample> sample = std::move(stream->pending);
            if (!sample) sample = feed_->next(stream->view.seq, kKeepAlive);
            if (!sample) {
                if (feed_->stopping()) return false;
                // A line starting with a colon is a comment that an event stream's reader ignores.
                // The length leaves out the terminating zero.
                static const char keepAlive[] = ": still here\n\n";
                return sink.write(keepAlive, sizeof keepAlive - 1);
            }
            bool more = false;
            const json update = updateDocument(*feed_, *sample, stream->view, more);
            if (more) stream->pending = sample;
            // Nothing to report for this sample; returning true keeps the stream open.
            if (update.is_null()) return true;
            // The blank line ends the event. dump() without indentation writes no line breaks, so
            // the JSON fits the single data line.
            const std::string message = "event: update\ndata: " + update.dump() + "\n\n";
            return sink.write(message.data(), message.size());
        });
    });
}

}  // namespace kivo::panel
