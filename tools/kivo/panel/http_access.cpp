/*
 * Decides where the panel may listen and who counts as local, and handles the token that permits
 * changes. Addresses are judged by their literal form, with "localhost" the one name accepted, so
 * nothing here does a name lookup. The Host header check strips the port and brackets, then
 * applies the same loopback rule as the listening address.
 */
#include "http_access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kivo::panel {

namespace {

bool parsePort(std::string_view text, int &port) {
    // Five characters hold at most 99999, so the number cannot overflow an int.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "80x" is caught by the end check,
    // and it accepts a minus sign, so "-1" is caught by the range.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

bool parseHttpAddress(std::string_view text, HttpAddress &address, std::string &error) {
    // Filled in apart from the caller's address, which stays untouched on failure. A bare port
    // keeps the default host.
    HttpAddress parsed;
    std::string_view portText = text;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        // For "[::1]:8080" the bracket closes at index 4, so the host is the 3 characters from
        // index 1 and the port starts at index 6.
        parsed.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
        in6_addr v6;
        if (inet_pton(AF_INET6, parsed.host.c_str(), &v6) != 1) {
            error = "'" + parsed.host + "' is not an IPv6 address";
            return false;
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // The split is at the last colon, so an IPv6 address without brackets leaves colons in the
        // host and is refused as IPv4.
        parsed.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
        in_addr v4;
        if (parsed.host != "localhost" && inet_pton(AF_INET, parsed.host.c_str(), &v4) != 1) {
            error = "'" + parsed.host + "' is not an IPv4 address (or localhost)";
            return false;
        }
    }
    if (!parsePort(portText, parsed.port)) {
        error = "'" + std::string(portText) + "' is not a port number, 0 to 65535";
        return false;
    }
    address = parsed;
    return true;
}

bool isLoopback(const std::string &host) {
    if (host == "localhost") return true;
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool isLoopbackHostHeader(std::string_view header) {
    std::string_view host = header;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    // A missing header arrives here as an empty host, which is not loopback.
    return isLoopback(std::string(host));
}

bool tokensMatch(std::string_view presented, std::string_view expected) {
    // Every byte of the expected token is looked at whatever the presented one holds.
    unsigned difference = presented.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Missing bytes count as zero; the length difference noted above still keeps a shorter
        // token from matching.
        unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        difference |= p ^ static_cast<unsigned char>(expected[i]);
    }
    // An empty expected token matches nothing, not even an empty presented one.
    return difference == 0 && !expected.empty();
}

std::string randomToken() {
    unsigned char bytes[16];
    for (size_t got = 0; got < sizeof bytes;) {
        // The kernel may deliver fewer bytes than asked, so each round continues where the last
        // one ended.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool writeTokenFile(const std::string &path, const std::string &token, std::string &error) {
    // A new file, never one that someone else put there in the meantime.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL makes the open fail if the name has reappeared since the unlink, and the mode applies
    // from creation, so the file is never briefly readable by others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = token + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Saved because close may overwrite errno.
    const int writeErrno = errno;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace kivo::panel
