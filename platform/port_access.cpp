// Port and scan requests, and the library's two example exports.
#include "kivo_board.h"
#include "platform_table.h"
#include "request.h"
#include "wide_text.h"

namespace {

// "IoReadByte %x\r\n": lower-case hexadecimal without prefix. Kept out of line
// so that a read without debug output carries no line buffer.
[[gnu::noinline]] void printReadLine(const KivoPlatform &platform, uint32_t address) {
    char16_t line[32];
    kivo::WideWriter writer(line, sizeof line / sizeof line[0]);
    writer.put(u"IoReadByte ");
    writer.putHex(address);
    writer.put(u"\r\n");
    platform.debugPrint(platform.context, line);
}

}  // namespace

extern "C" {

KIVO_API int nKivoSDK = 0;

KIVO_API int IoReadByte(uint32_t address) {
    const KivoPlatform &platform = kivo::activePlatform;
    if (platform.debugPrint != nullptr) printReadLine(platform, address);
    PlatformRequest request{};
    request.command = KIVO_CMD_IO_READ_BYTE;
    request.longValue = address;
    const kivo::RecordResult result = kivo::sendRecord(request, kivo::FollowUp::yes);
    return static_cast<int>(result.reply.byteResult & 0xFFu);
}

KIVO_API void IoWriteByte(uint32_t address, int value) {
    PlatformRequest request{};
    request.command = KIVO_CMD_IO_WRITE_BYTE;
    request.byteValue = static_cast<uint32_t>(value) & 0xFFu;
    request.longValue = address;
    kivo::sendRecord(request, kivo::FollowUp::yes);
}

KIVO_API void AutoScan(uint32_t first, uint32_t second, int value) {
    PlatformRequest request{};
    request.command = KIVO_CMD_AUTO_SCAN;
    request.byteValue = static_cast<uint32_t>(value) & 0xFFu;
    request.wordValue = first;
    request.longValue = second;
    kivo::sendRecord(request, kivo::FollowUp::yes);
}

KIVO_API int fnKivoSDK(void) { return 42; }

}  // extern "C"
