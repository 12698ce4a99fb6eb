// Built-in platform of a Windows build: the operating system's own calls.
// On Windows CE (UNDER_CE) the kernel's I/O control call comes from coredll;
// elsewhere a DLL named coredll.dll that exports it is looked up once, and
// without one every request is refused, as on a desktop without the
// controller's platform layer, and a notice says so once.
#include "default_platform.h"

#include <windows.h>

#include "kivo_protocol.h"

namespace kivo {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 on Windows");
static_assert(sizeof(DWORD) == sizeof(uint32_t), "DWORD is a 32-bit word");

using KernelIoControlCall = BOOL(WINAPI *)(DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                           DWORD outSize, LPDWORD returned);

#ifdef UNDER_CE
}  // namespace
}  // namespace kivo

// The kernel's I/O control call into the OEM layer, and its debug output.
extern "C" BOOL KernelIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned);
extern "C" void WINAPIV NKDbgPrintfW(LPCWSTR format, ...);

namespace kivo {
namespace {

KernelIoControlCall kernelIoControl() { return KernelIoControl; }

void debugOutput(const wchar_t *line) { NKDbgPrintfW(L"%s", line); }
#else
void debugOutput(const wchar_t *line) { OutputDebugStringW(line); }

// Said once, on the debug output and on the standard error (written to its
// handle, past the C runtime's buffers), when a desktop has no kernel.
void noticeNoController() {
    static const char notice[] =
        "KivoSDK: no controller: coredll.dll (KernelIoControl) not found, every request is refused; "
        "set KIVO_SIM to reach a simulated controller served by `kivo serve`\n";
    wchar_t wideNotice[sizeof notice];
    for (size_t i = 0; i < sizeof notice; ++i) wideNotice[i] = static_cast<wchar_t>(notice[i]);
    OutputDebugStringW(wideNotice);
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(standardError, notice, sizeof notice - 1, &written, nullptr);
    }
}

// Looked up on the first request, not while the library loads: the loader
// lock is held then. The DLL stays loaded for the life of the process.
KernelIoControlCall kernelIoControl() {
    static const KernelIoControlCall call = [] {
        const HMODULE kernel = LoadLibraryW(L"coredll.dll");
        const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "KernelIoControl") : nullptr;
        if (found == nullptr) noticeNoController();
        return reinterpret_cast<KernelIoControlCall>(reinterpret_cast<void (*)()>(found));
    }();
    return call;
}
#endif

const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// The interface passes HKEY_LOCAL_MACHINE as the 32-bit value 0x80000002; on
// a 64-bit Windows the predefined key is that value sign-extended. Any other
// root is a key that regOpenKey handed out.
HKEY registryKey(uintptr_t key) {
    return key == KIVO_ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

int ioControl(void *, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
              uint32_t *returned) {
    const KernelIoControlCall call = kernelIoControl();
    if (call == nullptr) return 0;
    return call(code, in, inSize, out, outSize, reinterpret_cast<LPDWORD>(returned)) ? 1 : 0;
}

void sleep(void *, uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t tickCount(void *) { return GetTickCount(); }

void debugPrint(void *, const char16_t *line) { debugOutput(wide(line)); }

long regOpenKey(void *, uintptr_t root, const char16_t *subKey, uint32_t options, uint32_t access,
                uintptr_t *key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExW(registryKey(root), wide(subKey), options, access, &opened);
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<uintptr_t>(opened);
    return result;
}

long regQueryValue(void *, uintptr_t key, const char16_t *name, uint32_t *type, uint8_t *data,
                   uint32_t *size) {
    return RegQueryValueExW(registryKey(key), wide(name), nullptr, reinterpret_cast<LPDWORD>(type),
                            data, reinterpret_cast<LPDWORD>(size));
}

long regCloseKey(void *, uintptr_t key) { return RegCloseKey(registryKey(key)); }

int messageBox(void *, const char16_t *text, const char16_t *caption, uint32_t style) {
    return MessageBoxW(nullptr, wide(text), wide(caption), style);
}

}  // namespace

KivoPlatform defaultPlatform() {
    KivoPlatform table{};
    table.ioControl = ioControl;
    // The follow-up call after each port request (argument 4) is left to the
    // platform layer's implementer: the kernel's I/O control call completes the
    // port access itself, so there is nothing to order or flush.
    table.afterRequest = nullptr;
    table.sleep = sleep;
    table.tickCount = tickCount;
    table.debugPrint = debugPrint;
    table.regOpenKey = regOpenKey;
    table.regQueryValue = regQueryValue;
    table.regCloseKey = regCloseKey;
    table.messageBox = messageBox;
    return table;
}

}  // namespace kivo
