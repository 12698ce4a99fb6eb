// The TCP side of a served controller: the address a client names, and the
// socket at either end. Each message is a request or its reply, so none waits
// for more bytes to join it (no Nagle delay).
#pragma once

#include <string>

namespace kivo::serve {

// The environment variable that holds the token of a server reached over TCP.
inline constexpr char kTokenVariable[] = "KIVO_SIM_TOKEN";
// A served controller's TCP address starts with this: tcp://HOST:PORT.
inline constexpr char kTcpScheme[] = "tcp://";

// Splits "HOST:PORT" or "[IPV6]:PORT" (a port of 1 to 65535); false with the reason.
bool splitTcpAddress(const std::string &text, std::string &host, std::string &port, std::string &error);

enum class TcpEnd { Connect, Listen };

// A socket connected to, or listening on, the first address of HOST:PORT that
// takes it (a port in use is refused); -1 with the reason in `error`.
int openTcp(const std::string &host, const std::string &port, TcpEnd end, std::string &error);

// Sends each message at once.
void noDelay(int fd);

// The port a listening socket got.
int boundPort(int fd);

}  // namespace kivo::serve
