// The port read and write of IoReadByte and IoWriteByte, inline for the
// library's own byte loops (the motion card's handshake): the same requests
// and debug lines as the exported functions, without a call per byte.
#pragma once

#include <cstdint>

#include "kivo_protocol.h"
#include "platform_table.h"
#include "request.h"

namespace kivo {

// One port read in record form, followed by the follow-up call; no debug line.
inline int readPortQuietly(uint32_t address) {
    PlatformRequest request{};
    request.command = KIVO_CMD_IO_READ_BYTE;
    request.longValue = address;
    const RecordResult result = sendRecord(request, FollowUp::yes);
    return static_cast<int>(result.reply.byteResult & 0xFFu);
}

// The debug line "IoReadByte %x\r\n", then the read. Out of line, so that a
// read without debug output carries no line buffer.
int readPortWithDebugLine(uint32_t address);

inline int readPort(uint32_t address) {
    if (__builtin_expect(activePlatform.debugPrint != nullptr, 0)) return readPortWithDebugLine(address);
    return readPortQuietly(address);
}

inline void writePort(uint32_t address, int value) {
    PlatformRequest request{};
    request.command = KIVO_CMD_IO_WRITE_BYTE;
    request.byteValue = static_cast<uint32_t>(value) & 0xFFu;
    request.longValue = address;
    sendRecord(request, FollowUp::yes);
}

}  // namespace kivo
