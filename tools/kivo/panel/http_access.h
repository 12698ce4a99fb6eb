// Who may reach the panel and change the simulated hardware through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::panel {

// --http [ADDR:]PORT
struct HttpAddress {
    std::string host = "127.0.0.1";  // an IPv4 or IPv6 literal, or "localhost"
    int port = 0;                    // 0: any free port
};

// Parses "PORT", "ADDR:PORT" or "[IPV6]:PORT"; false with the reason in `error`.
bool parseHttpAddress(std::string_view text, HttpAddress &address, std::string &error);

// True for "localhost", 127.0.0.0/8 and ::1.
bool isLoopback(const std::string &host);

// True when the Host header of a request names the loopback address (with or
// without a port): a page of another site that a browser resolved to this
// machine names its own host there.
bool isLoopbackHostHeader(std::string_view header);

// Compares a presented token with the expected one in time that depends only
// on their lengths, so a guess learns nothing from how long a refusal takes.
bool tokensMatch(std::string_view presented, std::string_view expected);

// A fresh token of 128 random bits from the kernel's generator, in hex; empty
// when the generator cannot be read.
std::string randomToken();

// Writes the token to a new file that only this user may read (0600); a file
// of that name is replaced, a link there is not followed. False with the reason.
bool writeTokenFile(const std::string &path, const std::string &token, std::string &error);

}  // namespace kivo::panel
