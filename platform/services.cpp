// The controller board's own services: watchdogs, board EEPROM, MAC, serial
// number, kernel version and flash areas, each one cell-form request that the
// platform gives its meaning; and the version texts and tick counter, which
// come from the operating system.
#include <cstdint>

#include "kivo_board.h"
#include "platform_calls.h"
#include "platform_table.h"
#include "request.h"
#include "wide_text.h"

namespace kivo::services {
namespace {

// Cell-form request with only the 32-bit parameter; the call result.
int parameterOnly(uint32_t command, uint32_t parameter) {
    return sendCell(command, nullptr, parameter, nullptr, 0).accepted;
}

// 0 when the platform accepted the request, 1 when it refused.
int status(const CellResult &result) { return result.accepted != 0 ? 0 : 1; }

uint32_t eepromLocation(uint32_t block, uint32_t address) { return (block << 16) | address; }

// The flash writes pass their four arguments in place, one pointer-sized word
// each (32 bits on the controller), so that the output pointer a3 survives.
uint32_t flashWrite(uint32_t command, uintptr_t a1, uint32_t a2, void *a3, uint32_t a4) {
    const uintptr_t arguments[4] = {a1, a2, reinterpret_cast<uintptr_t>(a3), a4};
    return sendCell(command, arguments, a2, a3, a4).cell;
}

constexpr char16_t kSdkVersion[] = u"Kivo SDK 1.0.1";
constexpr char16_t kOsVersionFallback[] = u"OS Version unable to confirm";
constexpr char16_t kVersionKey[] = u"QARVEN";
constexpr char16_t kVersionValue[] = u"OSVersion";
constexpr uint32_t kKeyRead = 0x20019;   // KEY_READ: the value is only read
constexpr uint32_t kRegistryString = 1;  // REG_SZ
constexpr uint32_t kVersionChars = 100;  // value buffer: 200 bytes

// Copies at most size - 1 characters of source, and the terminator, into text.
void copyBounded(char16_t *text, uint32_t size, const char16_t *source) {
    if (text == nullptr || size == 0) return;
    copyWide(text, source, size - 1);
}

}  // namespace
}  // namespace kivo::services

using kivo::sendCell;
using kivo::services::parameterOnly;
using kivo::services::status;

extern "C" {

KIVO_API int EnableWDT(uint32_t value) { return parameterOnly(KIVO_CMD_ENABLE_WDT, value); }
KIVO_API int DisableWDT(void) { return parameterOnly(KIVO_CMD_DISABLE_WDT, 0); }
KIVO_API int WatchDogReset(void) { return parameterOnly(KIVO_CMD_WDT_RESET, 0); }
KIVO_API int EnableOSWDT(uint32_t value) { return parameterOnly(KIVO_CMD_ENABLE_OS_WDT, value); }
KIVO_API int DisableOSWDT(void) { return parameterOnly(KIVO_CMD_DISABLE_OS_WDT, 0); }

KIVO_API uint32_t WatchDogSWEven(void) {
    uint32_t event = 0;  // stays 0 when the request is refused
    sendCell(KIVO_CMD_WDT_SW_EVENT, nullptr, 0, &event, 0);
    return event;
}

KIVO_API int ClearWDTSWEven(void) { return parameterOnly(KIVO_CMD_CLEAR_WDT_SW_EVENT, 0); }
KIVO_API int WatchDogTimeOutType(uint32_t value) {
    return parameterOnly(KIVO_CMD_WDT_TIMEOUT_TYPE, value);
}

// Restarts the controller through the board watchdog; does not wait for it.
KIVO_API int reboot(void) { return EnableWDT(1); }

KIVO_API int ReadEEP(uint32_t block, uint32_t address) {
    uint8_t byte = 0;  // stays 0 when the request is refused
    sendCell(KIVO_CMD_READ_EEP, nullptr, kivo::services::eepromLocation(block, address), &byte, 1);
    return byte;
}

KIVO_API int WriteEEP(uint32_t block, uint32_t address, uint32_t value) {
    return sendCell(KIVO_CMD_WRITE_EEP, &value, kivo::services::eepromLocation(block, address),
                    nullptr, 0)
        .accepted;
}

KIVO_API int ProgramMAC(uint32_t n, const void *data) {
    return status(sendCell(KIVO_CMD_PROGRAM_MAC, data, n, nullptr, 0));
}

KIVO_API int ReadMAC(uint32_t n, void *buffer) {
    return status(sendCell(KIVO_CMD_READ_MAC, nullptr, n, buffer, 4));
}

KIVO_API int GetSystemSerialNumber(void *buffer) {
    return status(sendCell(KIVO_CMD_SERIAL_NUMBER, nullptr, 0, buffer, 4));
}

KIVO_API int GetKernelVersion(void *buffer) {
    return status(sendCell(KIVO_CMD_KERNEL_VERSION, nullptr, 0, buffer, 4));
}

KIVO_API uint32_t FlashWriteString_Img(uintptr_t a1, uint32_t a2, void *a3, uint32_t a4) {
    return kivo::services::flashWrite(KIVO_CMD_FLASH_WRITE_IMG, a1, a2, a3, a4);
}

KIVO_API uint32_t FlashWriteString_Reg(uintptr_t a1, uint32_t a2, void *a3, uint32_t a4) {
    return kivo::services::flashWrite(KIVO_CMD_FLASH_WRITE_REG, a1, a2, a3, a4);
}

KIVO_API int FlashErase_Img(uint32_t value) {
    return parameterOnly(KIVO_CMD_FLASH_ERASE_IMG, value);
}
KIVO_API int FlashErase_Reg(uint32_t value) {
    return parameterOnly(KIVO_CMD_FLASH_ERASE_REG, value);
}

KIVO_API uint32_t GetFlashSize_Img(void *buffer) {
    return sendCell(KIVO_CMD_FLASH_SIZE_IMG, nullptr, 0, buffer, 4).cell;
}

KIVO_API uint32_t WRITE_BYTE_Img(uint32_t value) {
    return sendCell(KIVO_CMD_WRITE_BYTE_IMG, nullptr, value, nullptr, 0).cell;
}

KIVO_API uint32_t READ_BYTE_Img(void *pointer) {
    return sendCell(KIVO_CMD_READ_BYTE_IMG, nullptr, 0, pointer, 0).cell;
}

KIVO_API void GetOSversionEx(char16_t *text, uint32_t size) {
    using namespace kivo::services;
    const KivoPlatform &platform = kivo::activePlatform;
    char16_t value[kVersionChars] = {};
    uintptr_t key = 0;
    if (platform.regOpenKey(platform.context, KIVO_ROOT_LOCAL_MACHINE, kVersionKey, 0, kKeyRead,
                            &key) != 0) {
        copyBounded(text, size, kOsVersionFallback);
        return;
    }
    uint32_t type = kRegistryString;
    uint32_t bytes = sizeof value;
    const long query = platform.regQueryValue(platform.context, key, kVersionValue, &type,
                                              reinterpret_cast<uint8_t *>(value), &bytes);
    platform.regCloseKey(platform.context, key);
    if (query != 0) {
        copyBounded(text, size, kOsVersionFallback);
        return;
    }
    // A value that fills the whole buffer has no terminator: the last
    // character gives way to it.
    value[kVersionChars - 1] = 0;
    copyBounded(text, size, value);
}

KIVO_API void GetOSversion(char16_t *text) { GetOSversionEx(text, kivo::services::kVersionChars); }

KIVO_API void GetSDKversionEx(char16_t *text, uint32_t size) {
    kivo::services::copyBounded(text, size, kivo::services::kSdkVersion);
}

KIVO_API void GetSDKversion(char16_t *text) {
    GetSDKversionEx(text, sizeof kivo::services::kSdkVersion / sizeof(char16_t));
}

KIVO_API uint32_t GetTimeTicks(void) { return kivo::platformTickCount(); }

}  // extern "C"
