// One connection to a served controller: request and reply, one at a time
// however many threads call, and the platform table whose calls are served.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kivo_platform.h"
#include "protocol.h"

namespace kivo::serve {

class Client {
public:
    // A Unix-domain socket's path, or tcp://HOST:PORT (with the token of
    // KIVO_SIM_TOKEN when that is set). nullptr when the server cannot be
    // reached or refuses; `error` says why.
    static std::unique_ptr<Client> connect(const std::string &address, std::string &error);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const std::string &path() const { return path_; }
    KivoPlatform platform();

    // Sends the message and reads its reply body (type byte first). false
    // when the server has gone (the lost handler ran).
    bool call(Writer &message, std::vector<uint8_t> &reply);
    // A message that has no reply: held, and sent in front of the next message
    // (or by flush), so that it costs no system call of its own. The server
    // sees it in the same order among this connection's messages.
    bool post(Writer &message);
    // Sends the messages held. (At the process's exit, every client's are
    // sent, unless a call of another thread holds the connection then.)
    bool flush();

    bool getSignal(const std::string &name, double &value, std::string &error);
    bool setSignal(const std::string &name, double value, std::string &error);
    // What the hardware saw, as the server's JSON text.
    bool report(std::string &json, std::string &error);
    // Turns this connection into a watch of these signals: each change comes to
    // `change` (time, name, value) until it returns false or the server ends.
    // `accepted` runs once the server watches.
    bool watch(const std::vector<std::string> &names, uint32_t intervalMs,
               const std::function<bool(uint64_t, const std::string &, double)> &change, std::string &error,
               const std::function<void()> &accepted = {});

    void onLost(std::function<void(const std::string &)> lost) { lost_ = std::move(lost); }
    bool gone() const { return gone_; }

private:
    Client(SocketHandle fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool hello(const std::string &token, std::string &error);
    void lose(const std::string &reason);  // with the mutex held
    bool sendHeld();                       // with the mutex held
    friend struct ExitFlush;
    // One platform entry's request and reply; `fallback` when the server has
    // gone or the reply is garbage (the connection is then lost).
    template <typename T, typename Build, typename Read>
    T exchange(Message type, T fallback, Build build, Read read);
    // One platform entry's message without a reply.
    template <typename Build>
    void notice(Message type, Build build);

    SocketHandle fd_;
    std::string path_;
    std::mutex mutex_;
    MessageReader replies_;
    std::vector<uint8_t> held_;  // messages without a reply, not yet sent
    bool gone_ = false;
    std::function<void(const std::string &)> lost_;
};

// A connection that has gone: the reason for messages.
std::string goneReason(const std::string &path);

}  // namespace kivo::serve
