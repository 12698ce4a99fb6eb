/*
 * Splits a TCP address at its last colon into host and port, and refuses it with a reason unless
 * both parts hold up.
 */
#include <algorithm>

#include "socket_io.h"

namespace kivo::serve {

bool splitTcpAddress(const std::string &text, std::string &host, std::string &port, std::string &error) {
    const size_t colon = text.rfind(':');
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // In "[::1]:80" the bracket closes at 4 and the last colon is at 5; "[::1]" has its last
        // colon inside the brackets and is refused.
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
    // The digit check goes first, so std::stoi gets no text it would throw on.
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        error = "'" + port + "' is not a port number, 1 to 65535";
        return false;
    }
    return true;
}

}  // namespace kivo::serve
