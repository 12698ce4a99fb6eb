// Port and scan requests, and the library's two example exports.
#include "kivo_board.h"
#include "platform_table.h"
#include "port_access.h"
#include "request.h"
#include "wide_text.h"

namespace kivo {

// Calls debugPrint unchecked, so the caller must have found it non-null, as readPort does.
[[gnu::noinline, gnu::cold]] int readPortWithDebugLine(uint32_t address) {
    const KivoPlatform &platform = activePlatform;
    // The longest line is 11 characters of text, 8 hex digits and 2 line-end characters, 21 in
    // all, leaving room for a terminator.
    char16_t line[32];
    WideWriter writer(line, sizeof line / sizeof line[0]);
    writer.put(u"IoReadByte ");
    writer.putHex(address);
    writer.put(u"\r\n");  // lower-case hexadecimal without prefix
    platform.debugPrint(platform.context, line);
    return readPortQuietly(address);
}

}  // namespace kivo

extern "C" {

KIVO_API_DATA int nKivoSDK = 0;

// The two port functions begin on a 64-byte line: placed wherever the linker
// put them, a port access to a cheap platform cost some per cent more or less
// from one build of the library to the next.
[[gnu::aligned(64)]] KIVO_API int IoReadByte(uint32_t address) { return kivo::readPort(address); }

[[gnu::aligned(64)]] KIVO_API void IoWriteByte(uint32_t address, int value) { kivo::writePort(address, value); }

KIVO_API void AutoScan(uint32_t first, uint32_t second, int value) {
    PlatformRequest request{};
    request.command = KIVO_CMD_AUTO_SCAN;
    // Only the low byte is sent: -1 goes out as 0xFF and 256 as 0.
    request.byteValue = static_cast<uint32_t>(value) & 0xFFu;
    request.wordValue = first;
    request.longValue = second;
    // The result is dropped, so the caller cannot tell that the platform refused the scan.
    kivo::sendRecord(request, kivo::FollowUp::yes);
}

KIVO_API int fnKivoSDK(void) { return 42; }

}  // extern "C"
