// The two request forms of the platform channel. Every hardware access of the
// library is one of these calls; no other code builds a request.
#pragma once

#include <cstdint>

#include "kivo_protocol.h"
#include "platform_table.h"

namespace kivo {

struct RecordResult {
    int accepted;        // the request call's boolean
    PlatformReply reply; // zeroed before the call
};

enum class FollowUp : bool { no = false, yes = true };

// Record form: the request as given (callers start from a zeroed record), a
// zeroed reply, input size 20, output size 12, no returned-size pointer. Port and
// scan requests are followed by the platform's follow-up call with argument 4.
//
// Inline, and the platform reads the caller's record in place: copying a record
// just built, or returning the reply through registers, stalls on the stores
// that built it and costs more than a cheap platform's whole request.
inline RecordResult sendRecord(PlatformRequest &request, FollowUp followUp) {
    const KivoPlatform &platform = activePlatform;
    PlatformReply reply{};
    const int accepted = platform.ioControl(platform.context, KIVO_IOCTL_CODE, &request,
                                            sizeof request, &reply, sizeof reply, nullptr);
    if (followUp == FollowUp::yes && platform.afterRequest != nullptr) {
        platform.afterRequest(platform.context, KIVO_AFTER_REQUEST_ARGUMENT);
    }
    return RecordResult{accepted, reply};
}

struct CellResult {
    int accepted;  // the request call's boolean
    uint32_t cell; // the command cell after the call
};

// Cell form: the command number in a command cell whose address is passed as
// the returned-size pointer; inSize carries the command's 32-bit parameter.
CellResult sendCell(uint32_t command, const void *in, uint32_t inSize, void *out,
                    uint32_t outSize);

}  // namespace kivo
