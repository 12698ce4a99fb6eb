/*
 * Passes a command with caller-owned input and output buffers to the platform's ioControl and
 * returns its verdict together with the 32-bit cell it may have written.
 */
#include "request.h"

#include "platform_table.h"

namespace kivo {

static_assert(sizeof(PlatformRequest) == 20, "request record is five 32-bit words");
static_assert(sizeof(PlatformReply) == 12, "reply record is three 32-bit words");

CellResult sendCell(uint32_t command, const void *in, uint32_t inSize, void *out,
                    uint32_t outSize) {
    const KivoPlatform &platform = activePlatform;
    // The cell starts as the command number, so a handler that leaves it untouched, like the
    // default refusal, hands that number back.
    CellResult result{0, command};
    result.accepted = platform.ioControl(platform.context, KIVO_IOCTL_CODE,
                                         const_cast<void *>(in), inSize, out, outSize,
                                         &result.cell);
    return result;
}

}  // namespace kivo
