// The stream sockets of a served controller's two ends, on POSIX (a Unix-domain
// socket or TCP) and on Windows (Winsock, TCP only): whole sends and receives,
// and TCP's addresses. Each message is a request or its reply, so none waits
// for more bytes to join it (no Nagle delay on either side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::serve {

// A descriptor on POSIX, a SOCKET of Winsock on Windows.
#ifdef _WIN32
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kNoSocket = ~uintptr_t{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// Whole writes and reads; false when the other side has gone.
bool sendAll(SocketHandle socket, const void *data, size_t size);
bool receiveAll(SocketHandle socket, void *data, size_t size);
// What has arrived, waiting for at least one byte: the count, 0 when the other
// side has gone or receiving fails.
size_t receiveSome(SocketHandle socket, void *data, size_t size);
void closeSocket(SocketHandle socket);

// The environment variable that holds the token of a server reached over TCP.
inline constexpr char kTokenVariable[] = "KIVO_SIM_TOKEN";
// A served controller's TCP address starts with this: tcp://HOST:PORT.
inline constexpr char kTcpScheme[] = "tcp://";

// Splits "HOST:PORT" or "[IPV6]:PORT" (a port of 1 to 65535); false with the reason.
bool splitTcpAddress(const std::string &text, std::string &host, std::string &port, std::string &error);

enum class TcpEnd { Connect, Listen };

// A socket connected to, or listening on, the first address of HOST:PORT that
// takes it (a port in use is refused); kNoSocket with the reason in `error`.
SocketHandle openTcp(const std::string &host, const std::string &port, TcpEnd end, std::string &error);

// Sends each message at once.
void noDelay(SocketHandle socket);

// The port a listening socket got.
int boundPort(SocketHandle socket);

}  // namespace kivo::serve
