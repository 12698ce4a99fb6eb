/*
 * Moves whole messages over a stream socket, where one send or recv may handle just part of the
 * data; receiveMessage reads the length first and then exactly that many bytes.
 */
#include "protocol.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::serve {

bool sendAll(int fd, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void *data, size_t size) {
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveMessage(int fd, std::vector<uint8_t> &body) {
    uint8_t header[4];
    if (!receiveAll(fd, header, sizeof header)) return false;
    const uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                            uint32_t(header[3]) << 24;
    // Checked before the resize, so a garbage length allocates nothing. Zero is refused because a
    // body has at least its type byte.
    if (length == 0 || length > kMaxBody) return false;
    body.resize(length);
    return receiveAll(fd, body.data(), length);
}

}  // namespace kivo::serve
