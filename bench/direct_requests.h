// A port access built by hand and sent straight to a platform table, as the
// library's own must be: the record, a zeroed reply, the follow-up call when
// the table has one (the library allows it to be NULL). Inline, as the
// library's motion handshake sends its requests; bench/direct_floor.h calls
// the same code through a shared library, as applications call IoReadByte.
#pragma once

#include <cstdint>

#include "kivo_platform.h"
#include "kivo_protocol.h"

namespace kivo::bench {

inline void sendDirect(const KivoPlatform &platform, PlatformRequest &request, PlatformReply &reply) {
    platform.ioControl(platform.context, KIVO_IOCTL_CODE, &request, sizeof request, &reply,
                       sizeof reply, nullptr);
    if (platform.afterRequest != nullptr)
        platform.afterRequest(platform.context, KIVO_AFTER_REQUEST_ARGUMENT);
}

inline int readDirect(const KivoPlatform &platform, uint32_t address) {
    PlatformRequest request{KIVO_CMD_IO_READ_BYTE, 0, 0, 0, address};
    PlatformReply reply{};
    sendDirect(platform, request, reply);
    return static_cast<int>(reply.byteResult & 0xFFu);
}

inline void writeDirect(const KivoPlatform &platform, uint32_t address, uint8_t value) {
    PlatformRequest request{KIVO_CMD_IO_WRITE_BYTE, 0, value, 0, address};
    PlatformReply reply{};
    sendDirect(platform, request, reply);
}

}  // namespace kivo::bench
