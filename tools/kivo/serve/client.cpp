/*
 * Connects to a served simulator over a Unix socket or TCP and forwards platform calls and signal
 * requests to it as messages. Messages that need no reply gather in held_ and leave ahead of the
 * next call, when they grow large, on flush, or at exit, so the server receives them in order.
 * call() keeps mutex_ from sending to the reply, which pairs each reply with its request. Once
 * lose() has set gone_, later calls fail without using the socket. The C functions at the end wrap
 * a Client in a handle and turn exceptions into error texts.
 */
#include "client.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "marshal.h"
#include "socket_io.h"

namespace kivo::serve {
namespace {

Client &self(void *context) { return *static_cast<Client *>(context); }

// A reply body must start with the type of its request; a Refused reply carries the reason.
bool replyOf(Message type, const std::vector<uint8_t> &body, Reader &reader, std::string &error) {
    // Reading the type leaves the reader at the first field, where the callers go on after a true
    // result.
    const Message got = reader.type();
    if (got == Message::Refused) {
        error = reader.text();
        return false;
    }
    // This throws instead of returning false because the two ends no longer agree on the
    // conversation. exchange() gives the connection up for it; hello() and the C functions make it
    // an error text.
    if (got != type) throw ProtocolError("a reply of another type than its request");
    (void)body;
    return true;
}

}  // namespace

std::string goneReason(const std::string &path) { return "the simulator served at " + path + " has gone"; }

namespace {

// Held messages beyond this many bytes are sent without waiting for the next message.
constexpr size_t kMostHeld = 64 * 1024;

// The clients open in this process (never destroyed: the exit flush may run late).
std::mutex &liveMutex() {
    // Created on first use, so it is ready even for a client opened during static initialisation.
    static auto *mutex = new std::mutex;
    return *mutex;
}
std::set<Client *> &live() {
    static auto *clients = new std::set<Client *>;
    return *clients;
}

}  // namespace

// At exit the messages every open client holds go out: a program that never
// closes its client (the connect library's) loses no debug line. A client
// whose connection a call holds at that moment is left alone.
struct ExitFlush {
    ~ExitFlush() {
        // Held over the whole loop, this lock keeps the clients alive: a destructor has to take it
        // to leave the set before it can go on.
        std::lock_guard<std::mutex> lock(liveMutex());
        for (Client *client : live()) {
            // A thread waiting for a reply holds this mutex for as long as the server takes.
            // Blocking on it could keep the process from exiting.
            std::unique_lock<std::mutex> connection(client->mutex_, std::try_to_lock);
            if (connection.owns_lock() && !client->gone_) client->sendHeld();
        }
    }
};
static ExitFlush exitFlush;

namespace {

#ifdef _WIN32
SocketHandle connectUnix(const std::string &path, std::string &error) {
    error = "'" + path + "' is no address of a served simulator: on Windows it is tcp://HOST:PORT";
    return kNoSocket;
}
#else
SocketHandle connectUnix(const std::string &path, std::string &error) {
    sockaddr_un address{};
    // The path needs room for its terminating zero, so a length equal to the field is refused too.
    // Where sun_path has 108 bytes, 107 is the longest path.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path '" + path + "' is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                " bytes";
        return -1;
    }
    // SOCK_CLOEXEC keeps the connection from passing to programs this process executes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // The text is built before close, which may change errno.
        error = "no simulator served at " + path + ": " + std::strerror(errno) + " (start one with kivo serve)";
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

// tcp://HOST:PORT (HOST a name, an IPv4 address or [an IPv6 address]).
SocketHandle connectTcp(const std::string &address, std::string &error) {
    std::string host, port;
    if (!splitTcpAddress(address.substr(sizeof kTcpScheme - 1), host, port, error)) {
        error = address + ": " + error;
        return kNoSocket;
    }
    const SocketHandle fd = openTcp(host, port, TcpEnd::Connect, error);
    if (fd == kNoSocket) error = "no simulator served at " + address + ": " + error + " (start one with kivo serve --tcp)";
    return fd;
}

}  // namespace

std::unique_ptr<Client> Client::connect(const std::string &address, std::string &error) {
    const bool tcp = address.rfind(kTcpScheme, 0) == 0;
    const SocketHandle fd = tcp ? connectTcp(address, error) : connectUnix(address, error);
    if (fd == kNoSocket) return nullptr;
    // The client owns the socket from here on, so the early return below closes it through the
    // destructor.
    std::unique_ptr<Client> client(new Client(fd, address));
    // A server reached over TCP may want its token first; it comes from the
    // environment only, never from the address (which shows in logs).
    const char *token = std::getenv(kTokenVariable);
    if (tcp && token != nullptr && token[0] != 0 && !client->hello(token, error)) return nullptr;
    std::lock_guard<std::mutex> lock(liveMutex());
    // Only a client that is ready for use joins the set; one whose greeting failed was never in
    // it.
    live().insert(client.get());
    return client;
}

bool Client::hello(const std::string &token, std::string &error) {
    Writer message(Message::Hello);
    message.text(token);
    std::vector<uint8_t> body;
    if (!call(message, body)) {
        error = goneReason(path_);
        return false;
    }
    Reader reader(body);
    // A malformed reply becomes an error text here, so connect() reports it like other failures.
    try {
        return replyOf(Message::Hello, body, reader, error);
    } catch (const ProtocolError &e) {
        error = path_ + ": " + e.what();
        return false;
    }
}

Client::~Client() {
    {
        // Leaving the set comes first, so the exit flush cannot reach a client being destroyed.
        // The lock is released before flush() takes mutex_, so a slow send here does not hold up
        // other clients.
        std::lock_guard<std::mutex> lock(liveMutex());
        live().erase(this);
    }
    flush();
    closeSocket(fd_);
}

// Called with mutex_ held. lost_ runs under that lock too, so it must not call back into this
// client, which would deadlock. Setting gone_ first means it is told once, with the first reason.
void Client::lose(const std::string &reason) {
    if (gone_) return;
    gone_ = true;
    if (lost_) lost_(reason);
}


// The caller holds mutex_. The held bytes are dropped even when sending fails, since the
// connection is then given up and they cannot go out later.
bool Client::sendHeld() {
    if (held_.empty()) return true;
    const bool sent = sendAll(fd_, held_.data(), held_.size());
    held_.clear();
    if (!sent) lose(goneReason(path_));
    return sent;
}

bool Client::call(Writer &message, std::vector<uint8_t> &reply) {
    // The lock lasts until the reply has been read. Otherwise another thread could send in between
    // and take this reply for its own.
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return false;
    const auto &bytes = message.finish();
    // The held messages and this one in one send. When the server has already
    // closed the connection, the refusal it sent first is still there to read.
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    sendAll(fd_, held_.data(), held_.size());
    held_.clear();
    const uint8_t *body = nullptr;
    size_t size = 0;
    // Anything but a whole message, whatever the cause, ends the connection for good.
    if (replies_.next(fd_, body, size) != MessageReader::Result::Message) {
        lose(goneReason(path_));
        return false;
    }
    // The bytes are copied before the lock is released, because other threads read through the
    // same replies_.
    reply.assign(body, body + size);
    return true;
}

bool Client::post(Writer &message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return false;
    const auto &bytes = message.finish();
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    // True means held or sent, not that the server has handled it. With 65500 bytes held, a
    // message of 40 makes 65540, which passes the limit of 65536 and sends them all now.
    return held_.size() < kMostHeld || sendHeld();
}

bool Client::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return false;
    return sendHeld();
}

bool Client::getSignal(const std::string &name, double &value, std::string &error) {
    Writer message(Message::SignalGet);
    message.text(name);
    std::vector<uint8_t> body;
    if (!call(message, body)) {
        error = goneReason(path_);
        return false;
    }
    Reader reader(body);
    if (!replyOf(Message::SignalGet, body, reader, error)) return false;
    // There are two ways to fail: a Refused reply, handled above, and a reply of the right type
    // whose first byte is 0 with the reason after it. `value` is written only on success.
    if (reader.u8() == 0) {
        error = reader.text();
        return false;
    }
    value = reader.f64();
    return true;
}

bool Client::setSignal(const std::string &name, double value, std::string &error) {
    Writer message(Message::SignalSet);
    message.text(name).f64(value);
    std::vector<uint8_t> body;
    if (!call(message, body)) {
        error = goneReason(path_);
        return false;
    }
    Reader reader(body);
    if (!replyOf(Message::SignalSet, body, reader, error)) return false;
    const bool ok = reader.u8() != 0;
    // The text follows the flag in both cases, so `error` is overwritten even when the signal was
    // set.
    error = reader.text();
    return ok;
}

bool Client::report(std::string &json, std::string &error) {
    Writer message(Message::Report);
    std::vector<uint8_t> body;
    if (!call(message, body)) {
        error = goneReason(path_);
        return false;
    }
    Reader reader(body);
    if (!replyOf(Message::Report, body, reader, error)) return false;
    json = reader.text();
    return true;
}

bool Client::watch(const std::vector<std::string> &names, uint32_t intervalMs,
                   const std::function<bool(uint64_t, const std::string &, double)> &change, std::string &error,
                   const std::function<void()> &accepted) {
    Writer message(Message::Watch);
    // The count goes first so that the server knows how many names precede the interval.
    message.u32(static_cast<uint32_t>(names.size()));
    for (const std::string &name : names) message.text(name);
    message.u32(intervalMs);
    std::vector<uint8_t> body;
    if (!call(message, body)) {
        error = goneReason(path_);
        return false;
    }
    // The first turn handles the reply that call() brought; later turns handle messages read at
    // the end of the loop.
    for (;;) {
        Reader reader(body);
        const Message type = reader.type();
        if (type == Message::Refused) {
            error = reader.text();
            return false;
        }
        if (type == Message::Watch) {
            if (accepted) accepted();
        } else if (type == Message::Change) {
            // Time and name are read into variables first because the order in which function
            // arguments are evaluated is unspecified. Only one read may stay in the call below.
            const uint64_t timeUs = reader.u64();
            const std::string name = reader.text();
            if (!change(timeUs, name, reader.f64())) return true;
        } else {
            error = "the server sent a message of an unknown type";
            return false;
        }
        // The lock covers waiting for the next message and copying it, but not the callbacks,
        // which run in the next turn after it is released. Other calls on this client block while
        // the wait lasts.
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t *next = nullptr;
        size_t size = 0;
        if (replies_.next(fd_, next, size) != MessageReader::Result::Message) {
            error = goneReason(path_);
            return false;
        }
        body.assign(next, next + size);
    }
}

// Sends one request and lets `read` decode its reply. `fallback` is the answer when the connection
// is gone, the server refuses or the reply is malformed; its type also fixes T, hence the 0u and
// 2L at the callers.
template <typename T, typename Build, typename Read>
T Client::exchange(Message type, T fallback, Build build, Read read) {
    // Nothing may unwind into the library that called the platform entry.
    try {
        Writer message(type);
        build(message);
        std::vector<uint8_t> body;
        if (!call(message, body)) return fallback;
        Reader reader(body);
        std::string refused;
        // Throwing takes a refusal down the same path as a malformed reply: the connection is
        // lost, with the server's reason in the text.
        if (!replyOf(type, body, reader, refused)) throw ProtocolError(refused);  // the server's reason
        return read(reader);
    } catch (const std::exception &e) {
        // call() has released mutex_ by now, whether it returned or threw, so locking again cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        lose(path_ + ": " + e.what());
        return fallback;
    }
}

// Posts a message that gets no reply. The platform caller sees no failure; it shows only through
// lose().
template <typename Build>
void Client::notice(Message type, Build build) {
    try {
        Writer message(type);
        build(message);
        post(message);
    } catch (const std::exception &e) {
        std::lock_guard<std::mutex> lock(mutex_);
        lose(path_ + ": " + e.what());
    }
}

KivoPlatform Client::platform() {
    KivoPlatform table{};
    // The table keeps a plain pointer to this client, so its entries must not be called once the
    // client is destroyed. The lambdas capture nothing, as they must to become C function
    // pointers, and find the client through this context.
    table.context = this;
    table.ioControl = [](void *c, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                         uint32_t *returned) {
        // The same arguments go to both steps: the first encodes the request from them, the second
        // decodes the reply into the caller's buffers. A lost connection gives 0.
        return self(c).exchange(
            Message::IoControl, 0,
            [&](Writer &m) { encodeIoControl(m, code, in, inSize, out, outSize, returned); },
            [&](Reader &r) { return decodeIoControlReply(r, code, in, inSize, out, outSize, returned); });
    };
    table.afterRequest = [](void *c, uint32_t argument) {
        self(c).notice(Message::AfterRequest, [&](Writer &m) { m.u32(argument); });
    };
    table.sleep = [](void *c, uint32_t milliseconds) {
        // The call returns once the server has replied, so the server decides how long the sleep
        // lasts. The 0 only gives exchange() a type to return.
        self(c).exchange(Message::Sleep, 0, [&](Writer &m) { m.u32(milliseconds); }, [](Reader &) { return 0; });
    };
    table.tickCount = [](void *c) -> uint32_t {
        return self(c).exchange(Message::TickCount, 0u, [](Writer &) {}, [](Reader &r) { return r.u32(); });
    };
    table.debugPrint = [](void *c, const char16_t *line) {
        self(c).notice(Message::DebugPrint, [&](Writer &m) { m.text16(line); });
    };
    table.regOpenKey = [](void *c, uintptr_t root, const char16_t *subKey, uint32_t options, uint32_t access,
                          uintptr_t *key) -> long {
        return self(c).exchange(
            Message::RegOpenKey, 2L,
            [&](Writer &m) {
                // The flag ahead of the text lets the server tell a null subKey from an empty one,
                // and the last flag says whether the caller wants the key.
                m.u64(root).u8(subKey != nullptr).text16(subKey).u32(options).u32(access).u8(key != nullptr);
            },
            [&](Reader &r) {
                const long result = static_cast<long>(r.i64());
                const uint64_t handle = r.u64();
                // The handle is in the reply even on failure and has to be read, but the caller's
                // key changes only when the result is 0.
                if (key != nullptr && result == 0) *key = static_cast<uintptr_t>(handle);
                return result;
            });
    };
    table.regQueryValue = [](void *c, uintptr_t key, const char16_t *name, uint32_t *type, uint8_t *data,
                             uint32_t *size) -> long {
        return self(c).exchange(
            Message::RegQueryValue, 2L,
            [&](Writer &m) {
                // The bits record which pointers were given. Without them a null `size` and a size
                // of 0 would look alike, as both send 0.
                const uint8_t pointers = static_cast<uint8_t>((type != nullptr ? kQueryType : 0) |
                                                              (data != nullptr ? kQueryData : 0) |
                                                              (size != nullptr ? kQuerySize : 0));
                m.u64(key).u8(name != nullptr).text16(name).u8(pointers).u32(type != nullptr ? *type : 0)
                    .u32(size != nullptr ? *size : 0);
            },
            [&](Reader &r) {
                const long result = static_cast<long>(r.i64());
                const uint32_t typeAfter = r.u32();
                const uint32_t sizeAfter = r.u32();
                const std::vector<uint8_t> bytes = r.bytes();
                if (type != nullptr) *type = typeAfter;
                // This must run while *size still holds the caller's capacity, before it is
                // overwritten below. With room for 4 bytes and 10 in the reply nothing is copied,
                // and the caller still gets the size the server reported.
                if (data != nullptr && size != nullptr && bytes.size() <= *size && !bytes.empty())
                    std::memcpy(data, bytes.data(), bytes.size());
                if (size != nullptr) *size = sizeAfter;
                return result;
            });
    };
    table.regCloseKey = [](void *c, uintptr_t key) -> long {
        return self(c).exchange(Message::RegCloseKey, 6L, [&](Writer &m) { m.u64(key); },
                                [](Reader &r) { return static_cast<long>(r.i64()); });
    };
    table.messageBox = [](void *c, const char16_t *text, const char16_t *caption, uint32_t style) -> int {
        return self(c).exchange(
            Message::MessageBox, 0,
            [&](Writer &m) { m.u8(text != nullptr).text16(text).u8(caption != nullptr).text16(caption).u32(style); },
            [](Reader &r) { return r.i32(); });
    };
    return table;
}

}  // namespace kivo::serve

// ---- The C API ----

struct KivoSimClient {
    std::unique_ptr<kivo::serve::Client> client;
    // Guards lastError and lets one signal call run at a time on a handle. Platform calls do not
    // take it; they rely on the client's own mutex.
    mutable std::mutex mutex;
    std::string lastError;
};

#ifdef _WIN32
#define KIVOSIM_CLIENT_API
#else
// Keeps the C functions exported when the library is built with hidden visibility.
#define KIVOSIM_CLIENT_API __attribute__((visibility("default")))
#endif

extern "C" {

KIVOSIM_CLIENT_API KivoSimClient *kivosim_client_open(const char *socket_path, char *error, size_t error_size) {
    std::string reason;
    std::unique_ptr<kivo::serve::Client> client;
    try {
        // A null path becomes an empty one, which connectUnix answers with an error text.
        client = kivo::serve::Client::connect(socket_path != nullptr ? socket_path : "", reason);
    } catch (const std::exception &e) {
        reason = e.what();
    }
    if (!client) {
        if (error != nullptr && error_size > 0) {
            // The reason is cut to fit: a buffer of 16 takes at most 15 characters and the
            // terminating zero.
            const size_t n = std::min(reason.size(), error_size - 1);
            std::memcpy(error, reason.data(), n);
            error[n] = 0;
        }
        return nullptr;
    }
    // The nothrow form keeps an exception from crossing into C. Should it fail, `client` still
    // owns the connection and closes it on return.
    auto *handle = new (std::nothrow) KivoSimClient();
    if (handle != nullptr) handle->client = std::move(client);
    return handle;
}

// Deleting the handle destroys its Client, which sends what is held and closes the socket. A null
// handle is allowed.
KIVOSIM_CLIENT_API void kivosim_client_close(KivoSimClient *client) { delete client; }

KIVOSIM_CLIENT_API void kivosim_client_get_platform(KivoSimClient *client, KivoPlatform *platform) {
    if (client == nullptr || platform == nullptr) return;
    *platform = client->client->platform();
}

KIVOSIM_CLIENT_API void kivosim_client_on_lost(KivoSimClient *client, void (*lost)(void *context, const char *reason),
                            void *context) {
    if (client == nullptr) return;
    if (lost == nullptr) {
        client->client->onLost(nullptr);
        return;
    }
    // `context` is kept as a bare pointer, so it must stay valid until the callback is replaced or
    // the client closed. The reason text lasts only for the call.
    client->client->onLost([lost, context](const std::string &reason) { lost(context, reason.c_str()); });
}

KIVOSIM_CLIENT_API int kivosim_client_signal_get(KivoSimClient *client, const char *name, double *value) {
    if (client == nullptr) return 0;
    std::lock_guard<std::mutex> lock(client->mutex);
    // Checked under the lock because the refusal is written to lastError.
    if (name == nullptr || value == nullptr) {
        client->lastError = "no signal name or no place for the value";
        return 0;
    }
    client->lastError.clear();
    try {
        return client->client->getSignal(name, *value, client->lastError) ? 1 : 0;
    } catch (const std::exception &e) {
        client->lastError = e.what();
        return 0;
    }
}

KIVOSIM_CLIENT_API int kivosim_client_signal_set(KivoSimClient *client, const char *name, double value) {
    if (client == nullptr) return 0;
    std::lock_guard<std::mutex> lock(client->mutex);
    if (name == nullptr) {
        client->lastError = "no signal name";
        return 0;
    }
    client->lastError.clear();
    // Exceptions end here, since a C caller cannot catch them.
    try {
        return client->client->setSignal(name, value, client->lastError) ? 1 : 0;
    } catch (const std::exception &e) {
        client->lastError = e.what();
        return 0;
    }
}

KIVOSIM_CLIENT_API const char *kivosim_client_last_error(const KivoSimClient *client) {
    if (client == nullptr) return "no client";
    // The pointer leads into the handle's own string, so the text must be used before the next
    // signal call on the handle, which rewrites it, and before the handle is closed.
    return client->lastError.c_str();
}

}  // extern "C"
