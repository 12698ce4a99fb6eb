/*
 * Serves one simulated controller to many clients over a Unix-domain socket and, if asked, TCP.
 * run() polls the listening sockets and two pipes on one thread, and acceptOne() gives each
 * accepted client a thread that reads messages and answers them. Work on the simulator goes
 * through the controller's withSim, readSim and sleepFor, so these threads never touch it
 * directly. A finished thread marks its connection and writes to the done pipe, upon which run()
 * joins it and closes its descriptor. listen() has to succeed before run(), and stop() ends run(),
 * which then drops the clients.
 */
#include "socket_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "hardware_report.h"
#include "http_access.h"
#include "marshal.h"
#include "platform_call.h"
#include "protocol.h"
#include "socket_io.h"
#include "watch_filter.h"

namespace kivo::serve {
namespace {

std::string systemError(const std::string &what) { return what + ": " + std::strerror(errno); }

// The path needs room for its terminating zero, which the copy includes. With a 108-byte field, as
// on Linux, 107 characters fit and 108 are refused instead of being cut to another path.
bool fillAddress(const std::string &path, sockaddr_un &address, std::string &error) {
    address = sockaddr_un{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path '" + path + "' is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                " bytes";
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A folder of the user's own (made with mode 0700 when missing); false when it
// belongs to someone else or others may write into it.
bool privateFolder(const std::string &folder, std::string &error) {
    // A folder that exists already is fine at this point, since the checks below judge it. One
    // level is made, so the parent has to exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot make the folder " + folder);
        return false;
    }
    struct stat st{};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused even if it
    // leads to a private folder. Any permission for group or others refuses too: 0755 & 0077
    // leaves 0055, while 0700 leaves 0.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        error = "the folder " + folder + " is not a private folder of this user";
        return false;
    }
    return true;
}

// finish() completes the message and yields its bytes, so nothing may be added to the writer
// afterwards.
bool sendMessage(int fd, Writer &message) {
    const auto &bytes = message.finish();
    return sendAll(fd, bytes.data(), bytes.size());
}

// The number of the connection this thread serves (for the tap). A turn may
// run on another connection's thread: it is read before the turn.
thread_local uint64_t servingConnection = 0;

// Sends on a blocking socket and ignores the result, because the callers end the connection right
// after it, whether or not the reason arrived.
void refuse(int fd, const std::string &reason) {
    Writer message(Message::Refused);
    message.text(reason);
    sendMessage(fd, message);
}

}  // namespace

std::string defaultSocketPath(std::string &error) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    // A relative XDG_RUNTIME_DIR is ignored, as it would name a different folder for each working
    // directory. The fallback carries the user's number, so user 1000 gets /tmp/kivo-1000/sim.sock
    // and users do not meet in one folder.
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::string(runtime) + "/kivo";
    } else {
        folder = "/tmp/kivo-" + std::to_string(::getuid());
    }
    if (!privateFolder(folder, error)) return "";
    return folder + "/sim.sock";
}

SocketServer::SocketServer(ServedController &controller) : controller_(controller) {
    // The pipes do not block: the loops that drain them end when they are empty, and a writer
    // never waits on a full one. A failed pipe is marked with -1, an entry that poll ignores.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
    if (::pipe2(doneFds_, O_CLOEXEC | O_NONBLOCK) != 0) doneFds_[0] = doneFds_[1] = -1;
    reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Joins no client threads; run() does that before it returns. After run() the listening
// descriptors are -1 and the path is already unlinked, so this mainly cleans up a server that
// listened but never ran.
SocketServer::~SocketServer() {
    if (tcpFd_ >= 0) ::close(tcpFd_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    lock_.release();  // last: until the socket is removed, no other server may take it
    for (int fd : {wakeFds_[0], wakeFds_[1], doneFds_[0], doneFds_[1], reserveFd_})
        if (fd >= 0) ::close(fd);
}

// Takes the lock, binds, clears away a stale socket if there is one, and listens. The members are
// set only at the end, so a failure leaves the server's own state as it was.
bool SocketServer::listen(const std::string &path, std::string &error) {
    sockaddr_un address;
    if (!fillAddress(path, address, error)) return false;
    // One server per socket: the lock beside it is taken before the socket is touched.
    const std::string lockPath = path + ".lock";
    sim::NameLock lock;
    switch (lock.take(lockPath)) {
    case sim::NameLock::Result::Taken: break;
    case sim::NameLock::Result::Held: error = "another simulator is already served at " + path; return false;
    case sim::NameLock::Result::Failed: error = systemError("cannot lock " + lockPath); return false;
    }
    const auto fail = [&](const std::string &why) {
        error = why;
        return false;
    };
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(systemError("no socket"));
    const auto bindPrivately = [&] {
        // Binding creates the socket file with the permissions the mask leaves: 0777 without 0177
        // is 0600. Setting the mask before bind leaves no moment in which the file is open to
        // others, as a later chmod would.
        const mode_t old = ::umask(0177);  // the socket is the user's alone: 0600
        const int result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::umask(old);
        return result == 0;
    };
    if (!bindPrivately()) {
        if (errno != EADDRINUSE) {
            ::close(fd);
            return fail(systemError("cannot listen on " + path));
        }
        // Something is there: the socket of a server that has gone, or of one
        // that takes no lock.
        struct stat st{};
        // Only a socket may be removed below. An ordinary file, or a symbolic link, which lstat
        // does not follow, is kept and reported.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return fail(path + " exists and is not a socket");
        }
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connection that is accepted proves a living server, even one that holds no lock. If
        // none is, the file counts as left over and is unlinked so that the second bind can
        // succeed.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            ::close(fd);
            return fail("another simulator is already served at " + path);
        }
        ::unlink(path.c_str());  // stale: its server is gone
        if (!bindPrivately()) {
            ::close(fd);
            return fail(systemError("cannot listen on " + path));
        }
    }
    if (::listen(fd, 64) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return fail(systemError("cannot listen on " + path));
    }
    listenFd_ = fd;
    lock_ = std::move(lock);
    path_ = path;
    return true;
}

bool SocketServer::listenTcp(const std::string &host, int port, const std::string &token, std::string &error) {
    // A host that is not loopback needs a token before any socket is opened. On loopback the token
    // may be empty, and then serveClient() asks TCP clients for none.
    if (!panel::isLoopback(host) && token.empty()) {
        error = "--tcp on " + host + " reaches other machines: set KIVO_SIM_TOKEN in the environment to the token "
                "every client must give";
        return false;
    }
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    const int fd = openTcp(host, std::to_string(port), TcpEnd::Listen, error);
    if (fd < 0) {
        error = "cannot listen on " + where + ":" + std::to_string(port) + ": " + error;
        return false;
    }
    // An earlier TCP socket is closed only now, so a failed call leaves it and its token in use.
    if (tcpFd_ >= 0) ::close(tcpFd_);
    tcpFd_ = fd;
    token_ = token;
    tcpAddress_ = kTcpScheme + where + ":" + std::to_string(boundPort(fd));
    return true;
}

// The byte is not read by anyone and stays in the pipe, so this one write wakes run() and also
// every sleep that polls the same pipe. A call before run() makes it return at its first poll.
void SocketServer::stop() {
    if (wakeFds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &byte, 1);
    }
}

void SocketServer::reapFinished() {
    char drain[64];
    // The pipe is emptied before the flags are read. A thread sets its flag and then writes its
    // byte, so one that finishes after this look leaves a byte that wakes the loop again.
    while (::read(doneFds_[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        // The descriptor is closed after the join: closed earlier, its number could be given to a
        // new client while the old thread still used it.
        if ((*it)->done) {
            (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// A refusal that never waits: the client that is turned away may read it or not.
void turnAway(int fd, const std::string &reason) {
    Writer message(Message::Refused);
    message.text(reason);
    const auto &bytes = message.finish();
    [[maybe_unused]] ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// With these errors the waiting client stays in the queue, so poll would report the listening
// socket again at once. They are told apart from errors that concern one client because they call
// for a pause.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

// False means that no descriptor could be had and run() should pause; a client that was turned
// away still counts as handled. Finished connections are reaped first, since each gives back a
// descriptor.
bool SocketServer::acceptOne(int listenFd, bool tcp) {
    if (reserveFd_ < 0) reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // taken by another meanwhile
    int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0 && outOfDescriptors(errno)) {
        reapFinished();
        client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client < 0 && outOfDescriptors(errno)) {
        // The reserve descriptor makes room for this client to hear why.
        if (reserveFd_ >= 0) {
            ::close(reserveFd_);
            reserveFd_ = -1;
            client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) turnAway(client, "refused: the server has no file descriptor left; try again later");
            // Taken again at once, to be ready for the next shortage. If that fails, the next call
            // tries again at its start.
            reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (client >= 0) return true;
        }
        return false;
    }
    if (client < 0) return true;  // the client went before it was accepted, or a signal came
    if (tcp) noDelay(client);
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    // Finished connections that have not been reaped still count towards the limit.
    if (connections_.size() >= kMostClients) {
        turnAway(client, "refused: too many clients (at most " + std::to_string(kMostClients) +
                             " at once); try again when one has left");
        return true;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = client;
    connection->tcp = tcp;
    // The thread keeps this reference. It stays valid when connections_ grows or loses other
    // entries, because the object lives on the heap and only its pointer moves.
    Connection &ref = *connection;
    try {
        // The thread can finish before it is in the list. Nothing is lost by that, since reaping
        // happens on this same thread and its byte waits in the pipe until the next poll.
        ref.thread = std::thread([this, &ref] { serveClient(ref); });
    } catch (const std::exception &) {
        turnAway(client, "refused: the server cannot start a thread for another client");
        return true;
    }
    connections_.push_back(std::move(connection));
    return true;
}

void SocketServer::run() {
    // Out of descriptors: the listening socket rests this long before the next try.
    constexpr int kBackOffMs = 100;
    bool backingOff = false;
    for (;;) {
        // The order matters: a pause is made by polling only the first two entries, so stopping
        // and reaping go on while both listening sockets rest. Entries left out keep revents at 0,
        // and a missing TCP socket shortens the list to three.
        pollfd fds[4] = {{wakeFds_[0], POLLIN, 0}, {doneFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0},
                         {tcpFd_, POLLIN, 0}};
        const int n = ::poll(fds, backingOff ? 2 : tcpFd_ >= 0 ? 4 : 3, backingOff ? kBackOffMs : -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at first, so that a stop is not put off by waiting clients.
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) reapFinished();
        backingOff = false;
        if (n > 0 && (fds[2].revents & POLLIN) != 0) backingOff = !acceptOne(listenFd_, false);
        // A shortage met on the first socket skips this one too, as descriptors are shared by the
        // whole process.
        if (n > 0 && !backingOff && tcpFd_ >= 0 && (fds[3].revents & POLLIN) != 0) backingOff = !acceptOne(tcpFd_, true);
    }
    // Every client is dropped; a call under way finishes first, a sleep ends.
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        // Shutting down wakes threads that are blocked in a receive. All are shut down before the
        // first join, so they end side by side and not one after another.
        for (auto &c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto &c : connections_) {
        c->thread.join();
        ::close(c->fd);
    }
    connections_.clear();
    ::close(listenFd_);
    listenFd_ = -1;
    // Both sockets are closed and the path is removed before the lock goes: released earlier, a
    // new server could bind the path and then lose its file to the unlink.
    if (tcpFd_ >= 0) ::close(tcpFd_);
    tcpFd_ = -1;
    ::unlink(path_.c_str());
    lock_.release();
}

void SocketServer::serveConnection(int fd, bool needsToken) {
    servingConnection = ++connectionsSeen_;
    // A destructor reports the end on every way out of the function, including a refused token and
    // an exception. It takes its own turn on the simulator, so this function may not be left from
    // inside one.
    struct Ended {
        SocketServer &server;
        uint64_t connection;
        ~Ended() {
            if (server.tap_ != nullptr)
                server.controller_.withSim([&](KivoSim *sim) { server.tap_->connectionEnded(connection, sim); });
        }
    } ended{*this, servingConnection};
    MessageReader messages;
    try {
        if (needsToken && !admit(fd, messages)) return;
        for (;;) {
            const uint8_t *body = nullptr;
            size_t size = 0;
            // Garbage is answered before the connection ends, since the start of the next message
            // can no longer be found. A client that simply leaves gets no answer.
            const MessageReader::Result result = messages.next(fd, body, size);
            if (result == MessageReader::Result::Garbage) {
                refuse(fd, "dropped: a message of no bytes or of more than " + std::to_string(kMaxBody) + " bytes");
                return;
            }
            if (result != MessageReader::Result::Message || !serveMessage(fd, body, size)) return;
        }
    } catch (const std::exception &e) {
        refuse(fd, std::string("dropped: ") + e.what());
    }
}

// Runs before any other message is served and returns true only once the welcome is sent. It uses
// the caller's reader, so bytes that arrive together with the Hello remain for the message loop.
bool SocketServer::admit(int fd, MessageReader &messages) {
    const uint8_t *body = nullptr;
    size_t size = 0;
    const int within = helloWithinMs_.load();
    // One deadline covers the whole Hello. A client that sends a byte now and then does not extend
    // it, as it would if each receive had its own time limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(within);
    for (;;) {
        const MessageReader::Result result = messages.take(body, size);
        if (result == MessageReader::Result::Message) break;
        // The pending bytes are bounded too, so a client without a token cannot make the server
        // store a large message.
        if (result == MessageReader::Result::Garbage || messages.pending() > kMostHelloBytes) {
            refuse(fd, "refused: this server takes TCP clients with its token only: set KIVO_SIM_TOKEN to it");
            return false;
        }
        // Rounded up: a remainder of 0.4 ms becomes a wait of 1 ms, where rounding down would give
        // 0 and refuse the client before its time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int n = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            refuse(fd, "refused: no Hello with the token within " + std::to_string(within) + " ms");
            return false;
        }
        uint8_t arrived[512];
        const size_t got = n > 0 ? receiveSome(fd, arrived, sizeof arrived) : 0;
        if (got == 0) return false;  // gone
        messages.feed(arrived, got);
    }
    Reader reader(body, size);
    if (reader.type() != Message::Hello) {
        refuse(fd, "refused: this server takes TCP clients with its token only: set KIVO_SIM_TOKEN to it");
        return false;
    }
    if (!panel::tokensMatch(reader.text(), token_)) {
        refuse(fd, "refused: the token in KIVO_SIM_TOKEN is not this server's");
        return false;
    }
    Writer welcome(Message::Hello);
    return sendMessage(fd, welcome);
}

void SocketServer::serveClient(Connection &connection) {
    // Only TCP clients are asked for a token; the Unix-domain socket relies on its file
    // permissions.
    serveConnection(connection.fd, connection.tcp && !token_.empty());
    ::shutdown(connection.fd, SHUT_RDWR);
    // The flag is set before the byte is written, as reapFinished() expects. The descriptor is
    // shut down here but not closed: run() still has it in its list and may shut it down as well.
    connection.done = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(doneFds_[1], &byte, 1);  // a full pipe already wakes the loop
}

CallTap::Verdict SocketServer::tapped(uint64_t connection, int fd, const uint8_t *body, size_t size, KivoSim *sim,
                                      std::string &reason) {
    return tap_ == nullptr ? CallTap::Verdict::Serve : tap_->platformCall(connection, fd, body, size, sim, reason);
}

// The controller gets two callbacks: `first`, which takes the tap's verdict, and the wait below,
// which returns true when the time is up and false when it was cut short.
void SocketServer::sleep(int fd, uint32_t milliseconds, const std::function<bool(KivoSim *)> &first) {
    controller_.sleepFor(milliseconds, first, [&](std::chrono::steady_clock::time_point until) {
        for (;;) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return true;
            // Rounding up keeps the last fraction of a millisecond from turning into a run of
            // polls that do not wait. The cap keeps the value within an int: 90,000 ms is waited
            // as 60,000 and then about 30,000.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            // POLLRDHUP reports that the client has closed its end without reacting to requests it
            // has already sent, which stay unread until the sleep is over.
            pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wakeFds_[0], POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(std::min<int64_t>(ms, 60'000))) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;  // the server stops
            if (fds[0].revents != 0) return false;  // the client has gone
        }
    });
}

// Returns whether the connection goes on. The reply has the type of the request, and it is filled
// during the simulator's turn but sent after it, so a slow client does not hold up the others.
bool SocketServer::serveMessage(int fd, const uint8_t *body, size_t size) {
    Reader reader(body, size);
    const Message type = reader.type();
    Writer reply(type);
    if (isPlatformCall(type)) {
        if (type == Message::IoControl) ++requests_;
        CallTap::Verdict verdict = CallTap::Verdict::Serve;
        std::string refusal;
        const uint64_t connection = servingConnection;
        // Runs inside the turn, so the tap sees the simulator as it is just before the call. It
        // stores the verdict outside because its own result cannot tell Skip from Refuse.
        const auto first = [&](KivoSim *sim) {
            verdict = tapped(connection, fd, body, size, sim, refusal);
            return verdict == CallTap::Verdict::Serve;
        };
        if (type == Message::Sleep) {
            const uint32_t milliseconds = reader.u32();
            sleep(fd, milliseconds, first);
        } else {
            controller_.withSim([&](KivoSim *sim) {  // only a sleep is skipped
                if (first(sim) || verdict == CallTap::Verdict::Skip) servePlatformCall(sim, type, reader, reply);
            });
        }
        // A refused call gets the reason in place of its reply, and then the connection ends.
        if (verdict == CallTap::Verdict::Refuse) {
            refuse(fd, refusal);
            return false;
        }
        return hasReply(type) ? sendMessage(fd, reply) : true;
    }
    switch (type) {
    case Message::SignalGet: {
        const std::string name = reader.text();
        controller_.withSim([&](KivoSim *sim) {
            double value = 0;
            if (kivosim_signal_get(sim, name.c_str(), &value)) {
                // The first byte decides what follows: 1 and a number, or 0 and a text. The client
                // has to read it before the rest.
                reply.u8(1).f64(value);
            } else {
                reply.u8(0).text(kivosim_last_error(sim));
            }
        });
        return sendMessage(fd, reply);
    }
    case Message::SignalSet: {
        const std::string name = reader.text();
        const double value = reader.f64();
        controller_.withSim([&](KivoSim *sim) {
            const int ok = kivosim_signal_set(sim, name.c_str(), value);
            reply.u8(static_cast<uint8_t>(ok)).text(kivosim_last_error(sim));
        });
        return sendMessage(fd, reply);
    }
    case Message::SignalList:
        controller_.withSim([&](KivoSim *sim) {
            const size_t n = kivosim_signal_count(sim);
            // The count goes first because the entries carry no end mark.
            reply.u32(static_cast<uint32_t>(n));
            KivoSimSignal s;
            for (size_t i = 0; i < n && kivosim_signal_at(sim, i, &s); ++i) {
                reply.text(s.name).text(s.type).text(s.unit).f64(s.minimum).f64(s.maximum);
                reply.u8(static_cast<uint8_t>(s.read_only)).text(s.description);
            }
        });
        return sendMessage(fd, reply);
    case Message::Watch:
        watch(fd, reader);
        return false;  // a watch ends its connection
    case Message::Report:
        reply.text(report());
        return sendMessage(fd, reply);
    case Message::Hello:  // a token where none is wanted is no fault
        return sendMessage(fd, reply);
    default:
        refuse(fd, "dropped: a message of unknown type " + std::to_string(static_cast<int>(type)));
        return false;
    }
}

// The JSON text is completed within the turn, so it shows one moment of the simulator.
std::string SocketServer::report() {
    return controller_.withSim([&](KivoSim *sim) { return hardwareReport(sim, requests_.load()).dump(); });
}

// Sends the changes of the named signals until the client hangs up or a send fails. The listener
// only writes to a pipe; the values are read on this thread, so many changes in quick succession
// can be covered by a single look.
void SocketServer::watch(int fd, Reader &reader) {
    const uint32_t count = reader.u32();
    // The count comes from the client and is bounded before any name is read or the arrays are
    // sized.
    if (count == 0 || count > 4096) throw ProtocolError("a watch of no signal or of too many");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(reader.text());
    // Widened before multiplying: one day is 86,400,000 ms, or 86,400,000,000 us, far beyond 32
    // bits.
    const uint64_t intervalUs = uint64_t{reader.u32()} * 1000u;
    std::vector<double> last(names.size());
    std::string error;
    // One turn reads all the starting values, and the first unknown signal refuses the whole
    // watch.
    controller_.withSim([&](KivoSim *sim) {
        for (size_t i = 0; i < names.size() && error.empty(); ++i)
            if (!kivosim_signal_get(sim, names[i].c_str(), &last[i])) error = kivosim_last_error(sim);
    });
    if (!error.empty()) {
        refuse(fd, error);
        return;
    }
    // The listener may still run once after it is removed: the pipe lives as long as it.
    struct WakePipe {
        int fds[2] = {-1, -1};
        ~WakePipe() {
            for (int f : fds)
                if (f >= 0) ::close(f);
        }
    };
    auto pipe = std::make_shared<WakePipe>();
    if (::pipe2(pipe->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    const int wakeRead = pipe->fds[0];
    const int listener = controller_.addChangeListener([pipe](uint64_t) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(pipe->fds[1], &byte, 1);  // a full pipe already wakes the watcher
    });
    // Accepted once it listens, so that no change after the answer is missed.
    Writer accepted(Message::Watch);
    if (!sendMessage(fd, accepted)) {
        // From here on, each way out has to remove the listener, or the controller would go on
        // calling it.
        controller_.removeChangeListener(listener);
        return;
    }
    WatchFilter filter(last, intervalUs);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        // A time limit is needed only while the filter holds something back, since the end of a
        // quiet spell brings no wake-up of its own. Otherwise the thread sleeps until a change or
        // a hang-up.
        const int ready = ::poll(fds, 2, filter.holding() ? kWatchQuietMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;  // the watcher hung up (or sent something: a watch takes nothing)
        char drain[64];
        // Emptied before the values are read: a change that comes in between writes a new byte and
        // causes another look, whereas draining afterwards could swallow it.
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
        std::vector<Writer> changes;
        controller_.readSim([&](KivoSim *sim) {
            // The time and all the values come from the same turn, so they belong together. A
            // signal that cannot be read keeps its last value and so shows no change.
            const uint64_t now = kivosim_now_us(sim);
            for (size_t i = 0; i < names.size(); ++i) {
                double value = 0;
                if (kivosim_signal_get(sim, names[i].c_str(), &value)) last[i] = value;
            }
            std::vector<WatchFilter::Line> lines = filter.look(now, last);
            if (ready == 0) {  // quiet: what the interval held back comes now
                const std::vector<WatchFilter::Line> held = filter.flush(now);
                lines.insert(lines.end(), held.begin(), held.end());
            }
            for (const WatchFilter::Line &line : lines) {
                Writer change(Message::Change);
                change.u64(line.timeUs).text(names[line.signal]).f64(line.value);
                changes.push_back(std::move(change));
            }
        });
        bool ok = true;
        // Sent after the turn, so a watcher that reads slowly blocks this thread and not the
        // simulator. After the first failure the remaining messages are skipped.
        for (Writer &change : changes) ok = ok && sendMessage(fd, change);
        if (!ok) break;
    }
    controller_.removeChangeListener(listener);
}

}  // namespace kivo::serve
