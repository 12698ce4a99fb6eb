#include "protocol.h"

#include <algorithm>
#include <cstring>

namespace kivo::serve {

namespace {

constexpr size_t kFirstRoom = 4096;

uint32_t lengthAt(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

MessageReader::Result MessageReader::take(const uint8_t *&body, size_t &size) {
    const size_t available = filled_ - start_;
    if (available < 4) return Result::NeedMore;
    const uint32_t length = lengthAt(buffer_.data() + start_);
    if (length == 0 || length > kMaxBody) return Result::Garbage;
    if (available - 4 < length) return Result::NeedMore;
    body = buffer_.data() + start_ + 4;
    size = length;
    start_ += 4 + size_t{length};
    if (start_ == filled_) start_ = filled_ = 0;  // nothing left: the next bytes go to the front
    return Result::Message;
}

void MessageReader::makeRoom() {
    if (start_ > 0) {
        // Bodies taken before are no longer in use: what is left moves to the front.
        std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
        filled_ -= start_;
        start_ = 0;
    }
    if (filled_ == 0 && buffer_.size() > kFirstRoom * 16) buffer_.assign(kFirstRoom, 0);  // a large message has gone
    if (filled_ < buffer_.size()) return;
    // Full of bytes that arrived: twice the room, up to one message of the largest size.
    const size_t most = size_t{kMaxBody} + 4;
    buffer_.resize(buffer_.empty() ? kFirstRoom : std::min(buffer_.size() * 2, std::max(most, buffer_.size())));
}

MessageReader::Result MessageReader::next(SocketHandle socket, const uint8_t *&body, size_t &size) {
    for (;;) {
        const Result result = take(body, size);
        if (result != Result::NeedMore) return result;
        makeRoom();
        const size_t n = receiveSome(socket, buffer_.data() + filled_, buffer_.size() - filled_);
        if (n == 0) return Result::Ended;
        filled_ += n;
    }
}

void MessageReader::feed(const uint8_t *data, size_t size) {
    while (size > 0) {
        makeRoom();
        const size_t n = std::min(size, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, data, n);
        filled_ += n;
        data += n;
        size -= n;
    }
}

}  // namespace kivo::serve
