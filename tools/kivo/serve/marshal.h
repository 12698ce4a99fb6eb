// Platform calls as messages: what of a call's buffers goes over the socket,
// from the board command table, on the client's side and on the server's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_commands.h"
#include "kivo_platform.h"
#include "protocol.h"

namespace kivo::serve {

// What a platform call carries, the same on both sides.
struct CallLayout {
    enum class Kind { Other, Record, Cell } kind = Kind::Other;
    const sim::BoardCommand *command = nullptr;  // Cell
    size_t inBytes = 0;       // bytes of the input carried to the server
    size_t outBytes = 0;      // bytes of the output carried to the server
    bool outComesBack = false;  // the server's output bytes are copied back
};
CallLayout layoutOf(uint32_t code, uint8_t shape, uint32_t cell, uint32_t inSize, uint32_t outSize);

// Client: the message of one ioControl call.
void encodeIoControl(Writer &message, uint32_t code, const void *in, uint32_t inSize, const void *out,
                     uint32_t outSize, const uint32_t *returned);
// Client: takes the reply into the caller's buffers; the call result.
int decodeIoControlReply(Reader &reply, uint32_t code, const void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned);

// Server: decodes the call, makes it on `platform` with buffers of its own and
// writes the reply.
void serveIoControl(const KivoPlatform &platform, Reader &request, Writer &reply);

}  // namespace kivo::serve
