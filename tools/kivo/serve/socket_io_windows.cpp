// Winsock: the client's end of a served controller over TCP on Windows.
#include "socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace kivo::serve {
namespace {

// Started once for the life of the process: the connection outlives every caller.
bool winsockStarted() {
    // A function-local static is initialised once even when several threads arrive together, and a
    // failed start is remembered, not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Takes the system's text for the code and strips the line end and full stop, so that it fits
// inside a longer message. A code without a text is given by its number.
std::string winsockError(int code) {
    char text[256] = {0};
    // The system's texts may contain insert marks; no arguments are passed, so they have to be
    // left unexpanded.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string said(text, n);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) said.pop_back();
    return said.empty() ? "Winsock error " + std::to_string(code) : said;
}

// Winsock takes lengths as int. A buffer of 3,000,000,000 bytes is cut to 2,147,483,647 for the
// first call, and the callers' loops offer the remaining bytes in later calls.
int chunk(size_t size) { return static_cast<int>(size < size_t{INT_MAX} ? size : size_t{INT_MAX}); }

}  // namespace

bool sendAll(SocketHandle socket, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const int n = ::send(static_cast<SOCKET>(socket), p, chunk(size), 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(SocketHandle socket, void *data, size_t size) {
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const size_t n = receiveSome(socket, p, size);
        if (n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

// A closed connection (0) and an error (negative) both become 0, which receiveAll takes as the
// end. A request larger than one chunk simply returns less.
size_t receiveSome(SocketHandle socket, void *data, size_t size) {
    const int n = ::recv(static_cast<SOCKET>(socket), static_cast<char *>(data), chunk(size), 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void closeSocket(SocketHandle socket) { ::closesocket(static_cast<SOCKET>(socket)); }

SocketHandle openTcp(const std::string &host, const std::string &port, TcpEnd end, std::string &error) {
    // Refused before Winsock is started, so this answer does not depend on the network.
    if (end != TcpEnd::Connect) {
        error = "a served controller is not listened for on Windows";
        return kNoSocket;
    }
    if (!winsockStarted()) {
        error = "Winsock does not start";
        return kNoSocket;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    // On Windows the result is itself a Winsock error code, so winsockError can put it into words.
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        error = winsockError(failed);
        return kNoSocket;
    }
    SOCKET socket = INVALID_SOCKET;
    int lastError = 0;
    for (const addrinfo *at = found; at != nullptr && socket == INVALID_SOCKET; at = at->ai_next) {
        // Not inherited by processes the program starts.
        socket = WSASocketW(at->ai_family, at->ai_socktype, at->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            lastError = WSAGetLastError();
            continue;
        }
        if (::connect(socket, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
            // Read before closesocket, which can replace the thread's last error. Resetting the
            // socket below lets the loop try the next address.
            lastError = WSAGetLastError();
            ::closesocket(socket);
            socket = INVALID_SOCKET;
        }
    }
    ::freeaddrinfo(found);
    if (socket == INVALID_SOCKET) {
        error = winsockError(lastError);
        return kNoSocket;
    }
    noDelay(static_cast<SocketHandle>(socket));
    return static_cast<SocketHandle>(socket);
}

void noDelay(SocketHandle socket) {
    const BOOL yes = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes),
                 sizeof yes);
}

// Winsock has to be running, which holds for a socket that openTcp returned.
int boundPort(SocketHandle socket) {
    sockaddr_storage bound{};
    int length = sizeof bound;
    if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr *>(&bound), &length) != 0) return 0;
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port);
}

}  // namespace kivo::serve
