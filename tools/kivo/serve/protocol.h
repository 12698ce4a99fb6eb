// The messages between a served controller and its clients on the Unix-domain
// socket. Each message is a 32-bit little-endian body length, then the body:
// one type byte and the fields of that type, integers little-endian, texts and
// byte strings as a 32-bit length and the bytes. Every request gets one reply,
// except AfterRequest and DebugPrint, which have no answer (a connection's
// messages are served in order, so nothing overtakes them).
//
// A session starts with the client's first message. A server that listens on
// TCP with a token takes nothing there before a Hello that carries the token;
// any other first message, or another token, is Refused.
//
// A platform call carries the bytes its pointers point at, never the pointers:
// the record and reply of a record-form request, and for a cell-form command
// the buffers that the board command table names, with their lengths (an
// argument block goes as its words, the output pointer in it as 0).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "socket_io.h"

namespace kivo::serve {

enum class Message : uint8_t {
    IoControl = 1,     // u32 code, u8 shape, u32 inSize, u32 outSize, u32 cell, bytes in, bytes out
                       // -> i32 accepted, u32 cell, bytes out
    AfterRequest = 2,  // u32 argument (no reply)
    Sleep = 3,         // u32 milliseconds -> (empty)
    TickCount = 4,     // -> u32 ticks
    DebugPrint = 5,    // text16 line (no reply)
    RegOpenKey = 6,    // u64 root, u8 has, text16 subKey, u32 options, u32 access -> i64 result, u64 key
    RegQueryValue = 7, // u64 key, u8 has, text16 name, u8 pointers, u32 type, u32 size
                       // -> i64 result, u32 type, u32 size, bytes data
    RegCloseKey = 8,   // u64 key -> i64 result
    MessageBox = 9,    // u8 has, text16 text, u8 has, text16 caption, u32 style -> i32 result
    Hello = 10,        // text token -> (empty)
    SignalGet = 20,    // text name -> u8 ok, f64 value | text error
    SignalSet = 21,    // text name, f64 value -> u8 ok, text error
    SignalList = 22,   // -> u32 n, n x (text name, text type, text unit, f64 min, f64 max, u8 ro, text description)
    Watch = 23,        // u32 n, n x text name, u32 interval ms -> stream of Change; the connection stays a watch
    Change = 24,       // (server to client) u64 time us, text name, f64 value
    Report = 25,       // -> text JSON: what the hardware saw
    Refused = 30,      // (server to client) text reason; the server then drops the connection
};

// Bits of IoControl's shape byte: which pointers the caller passed.
inline constexpr uint8_t kShapeIn = 0x01;
inline constexpr uint8_t kShapeOut = 0x02;
inline constexpr uint8_t kShapeCell = 0x04;

// Bits of RegQueryValue's pointer byte.
inline constexpr uint8_t kQueryType = 0x01;
inline constexpr uint8_t kQueryData = 0x02;
inline constexpr uint8_t kQuerySize = 0x04;

// The largest body either side accepts; a longer one is garbage. A flash
// write carries as many source bytes as its caller passes, and texts go whole,
// so the cap is a ceiling on those, not the size of any one record.
inline constexpr uint32_t kMaxBody = 1u << 20;
// Registry values larger than this are not carried.
inline constexpr uint32_t kMaxRegistryData = 64 * 1024;

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    explicit Writer(Message type) {
        bytes_.resize(4);
        bytes_.push_back(static_cast<uint8_t>(type));
    }
    // Fields alone, without a message's length and type (a recording's records).
    Writer() = default;
    const std::vector<uint8_t> &fields() const { return bytes_; }
    void clear() { bytes_.clear(); }
    Writer &u8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Writer &u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Writer &u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Writer &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer &i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    Writer &f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u64(bits);
    }
    Writer &bytes(const void *data, size_t n) {
        u32(static_cast<uint32_t>(n));
        const auto *p = static_cast<const uint8_t *>(data);
        if (n != 0) bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    Writer &text(const std::string &s) { return bytes(s.data(), s.size()); }
    Writer &text16(const char16_t *s) {
        size_t n = 0;
        if (s != nullptr)
            while (s[n] != 0 && n < kMaxBody / 4) ++n;
        return bytes(s, n * sizeof(char16_t));
    }
    // The whole message with its length in front.
    const std::vector<uint8_t> &finish() {
        const uint32_t body = static_cast<uint32_t>(bytes_.size() - 4);
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<uint8_t>(body >> (8 * i));
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Reads the fields of one body; a body that ends too early is a ProtocolError.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    explicit Reader(const std::vector<uint8_t> &body) : Reader(body.data(), body.size()) {}

    Message type() { return static_cast<Message>(u8()); }
    uint8_t u8() { return *take(1); }
    uint32_t u32() {
        const uint8_t *b = take(4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() {
        const uint64_t low = u32();
        return low | uint64_t(u32()) << 32;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64() {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::vector<uint8_t> bytes() {
        const uint32_t n = u32();
        const uint8_t *b = take(n);
        return {b, b + n};
    }
    std::string text() {
        const uint32_t n = u32();
        const uint8_t *b = take(n);
        return {reinterpret_cast<const char *>(b), n};
    }
    // A UTF-16 text with its terminator added.
    std::u16string text16() {
        const uint32_t n = u32();
        if (n % 2 != 0) throw ProtocolError("a wide text of an odd number of bytes");
        const uint8_t *b = take(n);
        std::u16string s(n / 2, u'\0');
        if (n != 0) std::memcpy(s.data(), b, n);
        return s;
    }
    bool atEnd() const { return p_ == end_; }

private:
    const uint8_t *take(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) throw ProtocolError("a message that ends too early");
        const uint8_t *at = p_;
        p_ += n;
        return at;
    }
    const uint8_t *p_;
    const uint8_t *end_;
};

// The messages arriving on one stream: each receive takes as many bytes as
// have arrived, and every whole message among them is taken before the next
// receive. The buffer grows only with bytes that arrived, never with what a
// length field announces.
class MessageReader {
public:
    enum class Result { Message, NeedMore, Ended, Garbage };

    // The next whole message body, from what has arrived; the body stays
    // valid until the next call. NeedMore when it has not arrived whole yet;
    // Garbage for a length of 0 or beyond kMaxBody.
    Result take(const uint8_t *&body, size_t &size);
    // Receives what has arrived (waiting for at least one byte) until a whole
    // message is there: Message, Ended when the other side has gone, Garbage.
    Result next(SocketHandle socket, const uint8_t *&body, size_t &size);
    // Adds bytes as if they had arrived (for tests and the fuzz target).
    void feed(const uint8_t *data, size_t size);
    // Bytes received and not yet taken.
    size_t pending() const { return filled_ - start_; }
    // Bytes of room held for arriving bytes.
    size_t room() const { return buffer_.size(); }

private:
    // Room for at least one more byte behind those not yet taken.
    void makeRoom();

    std::vector<uint8_t> buffer_;
    size_t start_ = 0;   // first byte not yet taken
    size_t filled_ = 0;  // end of the bytes received
};

}  // namespace kivo::serve
