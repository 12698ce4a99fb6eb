/*
 * Moves whole buffers over blocking sockets and opens TCP sockets for either end. The transfers
 * loop over partial results and resume after a signal, and receiveAll is built on receiveSome, so
 * both share one rule for a lost peer. openTcp walks the resolved addresses until one connects or
 * listens, and hands the open descriptor to the caller, who has to close it.
 */
#include "socket_io.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::serve {

bool sendAll(SocketHandle fd, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end the
        // process by default.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(SocketHandle fd, void *data, size_t size) {
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        const size_t n = receiveSome(fd, p, size);
        if (n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

size_t receiveSome(SocketHandle fd, void *data, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

void closeSocket(SocketHandle fd) { ::close(fd); }

SocketHandle openTcp(const std::string &host, const std::string &port, TcpEnd end, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE makes an empty-host lookup suit binding, and AI_NUMERICSERV keeps the port from
    // being looked up as a service name.
    hints.ai_flags = AI_NUMERICSERV | (end == TcpEnd::Listen ? AI_PASSIVE : 0);
    addrinfo *found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        error = ::gai_strerror(failed);
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    // A descriptor that is still open ends the loop, so a failed attempt has to reset it to -1.
    for (const addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        bool ready;
        if (end == TcpEnd::Listen) {
            const int yes = 1;  // not SO_REUSEPORT: a port in use is refused
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ready = ::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
        } else {
            ready = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0;
        }
        if (!ready) {
            // Saved before close, which may change errno. If all addresses fail, the last one's
            // reason is reported.
            lastErrno = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = std::strerror(lastErrno);
        return -1;
    }
    if (end == TcpEnd::Connect) noDelay(fd);
    return fd;
}

void noDelay(SocketHandle fd) {
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int boundPort(SocketHandle fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Port 0 means the query failed; a bound TCP socket has a nonzero port.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) return 0;
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port);
}

}  // namespace kivo::serve
