/*
 * Turns the text of a TCP address into a socket. splitTcpAddress checks the text without any
 * lookup; openTcp resolves host and port and tries the addresses found in order until one connects
 * or listens. The caller owns the descriptor it returns. boundPort reads back the port the system
 * gave, which matters when port 0 was asked for.
 */
#include "tcp_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::serve {

bool splitTcpAddress(const std::string &text, std::string &host, std::string &port, std::string &error) {
    // The last colon, since an IPv6 host has colons of its own.
    const size_t colon = text.rfind(':');
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 != colon) {
            error = "an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
    } else if (colon != std::string::npos) {
        host = text.substr(0, colon);
    }
    if (colon == std::string::npos || host.empty()) {
        error = "a TCP address is tcp://HOST:PORT";
        return false;
    }
    port = text.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "70000" passes the digit check and fails the range here; six digits or more never reach
    // std::stoi, which throws on overflow.
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        error = "'" + port + "' is not a port number, 1 to 65535";
        return false;
    }
    return true;
}

int openTcp(const std::string &host, const std::string &port, TcpEnd end, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (end == TcpEnd::Listen ? AI_PASSIVE : 0);
    addrinfo *found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        error = ::gai_strerror(failed);
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    // A failed address leaves fd at -1, so the next one is tried; when all fail, the reason given
    // is that of the last.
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
            // Kept before close, which may change errno.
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
    // A listening socket carries no messages itself, so only the connecting end is set here.
    if (end == TcpEnd::Connect) noDelay(fd);
    return fd;
}

void noDelay(int fd) {
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) return 0;
    // The port is stored in network byte order, at a place that depends on the address family.
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port);
}

}  // namespace kivo::serve
