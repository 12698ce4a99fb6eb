#include "KivoSDK.h"
#include "call_table.h"
#include "commands.h"

namespace kivo::tool {

// The library's own version text; it needs no platform.
std::string libraryVersion() {
    char16_t text[64] = {};
    GetSDKversionEx(text, sizeof text / sizeof text[0]);
    return detail::utf16ToUtf8(text, sizeof text / sizeof text[0]);
}

}  // namespace kivo::tool
