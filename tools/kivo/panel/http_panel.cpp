#include "http_panel.h"

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "assets.h"
#include "change_parser.h"
#include "panel_json.h"

namespace kivo::panel {

using nlohmann::json;

namespace {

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

// Methods whose body the server reads before it routes the request.
bool takesBody(const std::string &method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

const Signal *findSignal(const std::vector<Signal> &table, const std::string &name) {
    for (const Signal &signal : table)
        if (signal.name == name) return &signal;
    return nullptr;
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

bool HttpPanel::readOnly() const { return options_.token.empty(); }

std::string HttpPanel::url() const {
    const std::string &host = options_.address.host;
    return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port_) + "/" + (tokenMade_ ? "#token=" + options_.token : "");
}

bool HttpPanel::start(std::string &error) {
    if (!checkHttpOptions(options_, error)) return false;
    // A loopback panel without a token of the user's makes one: other users of
    // this machine reach the loopback address too.
    if (options_.token.empty() && isLoopback(options_.address.host)) {
        options_.token = randomToken();
        if (options_.token.empty()) {
            error = "cannot make the panel's token: the kernel's random generator cannot be read";
            return false;
        }
        tokenMade_ = true;
    }
    feed_ = std::make_unique<PanelFeed>(served_, options_.feed);
    server_ = std::make_unique<httplib::Server>();
    // Every open page holds one thread for its stream; the rest answer requests.
    const size_t threads = static_cast<size_t>(options_.maxStreams + options_.requestThreads);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_payload_max_length(kMaxBody);
    // One request a connection: a refused body is never read, the connection
    // just ends; and no idle connection holds a thread.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(options_.readTimeout);
    // A connection that sends nothing at all waits this long for its first byte.
    server_->set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(options_.readTimeout).count()));
    server_->set_write_timeout(options_.writeTimeout);
    // The library's default shares the port with any other server of the same
    // user (SO_REUSEPORT); a port in use must be refused instead.
    server_->set_socket_options([this](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket_ = socket;  // the last one made is the one bound
    });
    routes();
    const int bound = options_.address.port == 0
                          ? server_->bind_to_any_port(options_.address.host)
                          : (server_->bind_to_port(options_.address.host, options_.address.port)
                                 ? options_.address.port
                                 : -1);
    if (bound < 0) {
        error = "cannot listen on " + options_.address.host + ":" + std::to_string(options_.address.port) +
                " (in use, or not an address of this machine)";
        feed_.reset();
        server_.reset();
        return false;
    }
    if (tokenMade_ && !options_.tokenFile.empty() && !writeTokenFile(options_.tokenFile, options_.token, error)) {
        feed_.reset();
        server_.reset();
        return false;
    }
    // The library listens with a queue of five: a burst of connections would
    // see their handshakes dropped and retried seconds later. A second
    // listen() on the bound socket sets a longer queue.
    ::listen(listenSocket_, SOMAXCONN);
    port_ = bound;
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void HttpPanel::stop() {
    if (feed_) feed_->stop();  // ends the streams, which hold server threads
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    server_.reset();
    feed_.reset();
    if (tokenMade_ && !options_.tokenFile.empty()) ::unlink(options_.tokenFile.c_str());
    tokenMade_ = false;
}

bool HttpPanel::waitForStreams(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(streamsMutex_);
    return streamsChanged_.wait_for(lock, timeout, [&] { return streams_ <= count; });
}

void HttpPanel::streamClosed() {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    --streams_;
    streamsChanged_.notify_all();
}

bool HttpPanel::refuseBeforeBody(const httplib::Request &req, httplib::Response &res) const {
    if (readOnly()) {
        refuse(res, 403, "this panel is read only: it was started for remote access without a token");
        return true;
    }
    if (!tokensMatch(bearerToken(req), options_.token)) {
        refuse(res, 403, "changes need the panel's token (Authorization: Bearer TOKEN)");
        return true;
    }
    // A form of another site cannot send this type without asking first.
    if (!isJsonType(req.get_header_value("Content-Type"))) {
        refuse(res, 415, "send the changes as application/json");
        return true;
    }
    if (req.has_header("Content-Length") && req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
        refuse(res, 413, "the body is larger than 64 KiB");
        return true;
    }
    return false;
}

void HttpPanel::routes() {
    httplib::Server &server = *server_;
    const bool loopbackOnly = isLoopback(options_.address.host);

    server.set_pre_routing_handler([loopbackOnly](const httplib::Request &req, httplib::Response &res) {
        // A page of another site whose name a browser resolved to this
        // machine names its own host; only loopback names reach a loopback panel.
        if (loopbackOnly && !isLoopbackHostHeader(req.get_header_value("Host"))) {
            refuse(res, 403, "this panel answers only requests addressed to the loopback address");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The server would read the body of any such request before routing it.
        if (takesBody(req.method) && !(req.method == "POST" && req.path == "/api/signals")) {
            refuse(res, 405, "only POST /api/signals takes a body");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that asks before it sends the body learns of a refusal first.
    server.set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
        return req.method == "POST" && refuseBeforeBody(req, res) ? res.status : 100;
    });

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

    server.Get("/api/signals", [this](const httplib::Request &req, httplib::Response &res) {
        // Every signal, the board EEPROM's too, read at one moment; or those
        // whose names start with ?prefix=.
        // The simulator is held only to read values: pages that poll the list
        // take turns as short as they can, and a program's calls go on between.
        const std::string prefix = req.get_param_value("prefix");
        PanelSample sample;
        std::shared_ptr<const std::vector<Signal>> all;
        std::vector<Signal> some;
        served_.withSim([&](KivoSim *sim) {
            std::lock_guard<std::mutex> lock(tableMutex_);
            const std::string module = kivosim_module_name(sim);
            if (!table_ || module != tableModule_ || table_->size() != kivosim_signal_count(sim)) {
                table_ = std::make_shared<const std::vector<Signal>>(signalTable(sim));
                tableModule_ = module;
            }
            all = table_;
            if (prefix.empty()) {
                sample.values = readAllSignals(sim, all->size());
            } else {
                for (const Signal &signal : *all)
                    if (signal.name.compare(0, prefix.size(), prefix) == 0) some.push_back(signal);
                sample.values = readSignals(sim, some);
            }
            sample.board = readBoard(sim);
            sample.timeUs = kivosim_now_us(sim);
        });
        sendJson(res, 200, signalsDocument(prefix.empty() ? *all : some, sample, readOnly()));
    });

    server.Get(R"(/api/signals/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.matches[1];
        std::optional<Signal> signal;
        std::vector<std::optional<double>> value;
        uint64_t timeUs = 0;
        served_.withSim([&](KivoSim *sim) {
            const std::vector<Signal> table = signalTable(sim);
            if (const Signal *found = findSignal(table, name)) {
                signal = *found;
                value = readSignals(sim, {*found});
            }
            timeUs = kivosim_now_us(sim);
        });
        if (!signal) {
            refuse(res, 404, "no signal named " + shownName(name));
            return;
        }
        json document = signalDocument(*signal, value.front());
        document["time_us"] = timeUs;
        sendJson(res, 200, document);
    });

    server.Post("/api/signals", [this](const httplib::Request &req, httplib::Response &res,
                                       const httplib::ContentReader &readBody) {
        if (refuseBeforeBody(req, res)) return;
        // The cap holds however the body comes (with a length or in chunks):
        // reading stops at the first byte past it.
        std::string body;
        bool tooLarge = false;
        const bool read = readBody([&](const char *data, size_t size) {
            if (size > kMaxBody - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (tooLarge) {
            refuse(res, 413, "the body is larger than 64 KiB");
            return;
        }
        if (!read) {
            refuse(res, 400, "the body could not be read");
            return;
        }
        // Checked whole before anything is applied, both under one hold of the simulator.
        std::vector<Change> changes;
        std::string why;
        bool applied = false;
        served_.withSim([&](KivoSim *sim) {
            if (!changesFromBody(body, sim, changes, why)) return;
            why = applyChanges(sim, changes);
            applied = true;
        });
        if (!applied) {
            refuse(res, 400, why + "; nothing was changed");
            return;
        }
        if (!why.empty()) {
            refuse(res, 500, why);
            return;
        }
        sendJson(res, 200, {{"values", changedValues(feed_->table(), *feed_->sampleNow(), changes)}});
    });

    server.Get("/api/stream", [this](const httplib::Request &, httplib::Response &res) {
        {
            std::lock_guard<std::mutex> lock(streamsMutex_);
            if (streams_ >= options_.maxStreams) {
                refuse(res, 503, "too many pages are watching this panel");
                return;
            }
            ++streams_;
        }
        // The stream's state lives as long as the provider; its end releases the watch.
        struct Stream {
            HttpPanel &panel;
            StreamView view;
            std::shared_ptr<const PanelSample> pending;  // path points still to send
            std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
            explicit Stream(HttpPanel &p) : panel(p) { panel.feed_->watch(); }
            ~Stream() {
                panel.feed_->unwatch();
                panel.streamClosed();
            }
        };
        auto stream = std::make_shared<Stream>(*this);
        stream->pending = feed_->sampleNow();
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider("text/event-stream", [this, stream](size_t, httplib::DataSink &sink) {
            using std::chrono::steady_clock;
            const auto due = stream->lastWrite + options_.keepAlive;
            std::shared_ptr<const PanelSample> sample = std::move(stream->pending);
            if (!sample) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - steady_clock::now());
                sample = feed_->next(stream->view.seq, std::max(left, std::chrono::milliseconds(1)));
            }
            if (feed_->stopping()) return false;
            if (sample) {
                bool more = false;
                const json update = updateDocument(*feed_, *sample, stream->view, more);
                if (more) stream->pending = sample;
                if (!update.is_null()) {
                    const std::string message = "event: update\ndata: " + update.dump() + "\n\n";
                    stream->lastWrite = steady_clock::now();
                    return sink.write(message.data(), message.size());
                }
            }
            // Samples with nothing new do not count: the line comes on time,
            // and a write to a page that went away fails and ends the stream.
            if (steady_clock::now() < due) return true;
            static const char keepAlive[] = ": still here\n\n";
            stream->lastWrite = steady_clock::now();
            return sink.write(keepAlive, sizeof keepAlive - 1);
        });
    });
}

}  // namespace kivo::panel
