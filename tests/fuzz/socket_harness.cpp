#include "socket_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "protocol.h"
#include "served_controller.h"
#include "socket_server.h"

namespace kivo::fuzz {
namespace {

using serve::MessageReader;

// Every message the reader takes from the bytes fed in pieces of the sizes
// given (cycled), and how it ended.
std::vector<std::vector<uint8_t>> messagesOf(const uint8_t *data, size_t size, const std::vector<size_t> &pieces,
                                             MessageReader::Result &end) {
    MessageReader reader;
    std::vector<std::vector<uint8_t>> messages;
    size_t at = 0;
    for (size_t i = 0;; ++i) {
        const uint8_t *body = nullptr;
        size_t length = 0;
        end = reader.take(body, length);
        if (end == MessageReader::Result::Message) {
            messages.emplace_back(body, body + length);
            continue;
        }
        if (end == MessageReader::Result::Garbage || at == size) return messages;
        const size_t piece = std::min(size - at, pieces[i % pieces.size()]);
        reader.feed(data + at, piece);
        at += piece;
    }
}

}  // namespace

void runSocketInput(const uint8_t *data, size_t size) {
    // Arriving in pieces changes nothing of what is taken.
    MessageReader::Result whole, pieced;
    const auto once = messagesOf(data, size, {size + 1}, whole);
    const auto inPieces = messagesOf(data, size, {1, 3, 7, 4096}, pieced);
    if (once != inPieces || whole != pieced) std::abort();

    // The stream as a client sends it, to a served controller of its own.
    serve::ServedController controller;
    serve::ServeOptions options;
    std::string error;
    if (!controller.start(options, error)) std::abort();
    serve::SocketServer server(controller);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    std::thread serving([&] {
        server.serveConnection(ends[1]);
        ::shutdown(ends[1], SHUT_RDWR);
    });
    // Sent while the replies are read, so that neither side waits for the other.
    std::thread sending([&] {
        serve::sendAll(ends[0], data, size);
        ::shutdown(ends[0], SHUT_WR);
    });
    char replies[4096];
    for (ssize_t n = 1; n > 0 || (n < 0 && errno == EINTR);) n = ::recv(ends[0], replies, sizeof replies, 0);
    sending.join();
    serving.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace kivo::fuzz
