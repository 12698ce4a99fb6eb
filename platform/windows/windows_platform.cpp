// Built-in platform of a Windows build: the operating system's own calls.
// On Windows CE (UNDER_CE) the kernel's I/O control call comes from coredll.
// Elsewhere a DLL named coredll.dll that exports it is looked up once; without
// one, and with KIVO_SIM set, the connector kivosim_connect.dll beside this DLL
// gives the platform table of a served simulated controller, which every entry
// then uses. With neither every request is refused, as on a desktop without
// the controller's platform layer, and a notice says so once.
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
// Said once, on the debug output and on the standard error (written to its
// handle, past the C runtime's buffers), when a desktop has no kernel.
template <size_t N>
void noticeNoController(const char (&notice)[N]) {
    wchar_t wideNotice[N];
    for (size_t i = 0; i < N; ++i) wideNotice[i] = static_cast<wchar_t>(notice[i]);
    OutputDebugStringW(wideNotice);
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(standardError, notice, N - 1, &written, nullptr);
    }
}

using ConnectPlatformCall = int (*)(KivoPlatform *out);

constexpr wchar_t kConnectorName[] = L"kivosim_connect.dll";

// The connector from this DLL's own folder, never from the search path (a
// file of that name in the current folder is not taken). nullptr when absent.
HMODULE loadConnector() {
    static const char anchor = 0;  // an address inside this DLL
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &self))
        return nullptr;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;  // none, or cut short
    DWORD folder = length;
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
    const DWORD nameLength = sizeof kConnectorName / sizeof kConnectorName[0];  // with the terminator
    if (folder == 0 || folder + nameLength > MAX_PATH) return nullptr;
    for (DWORD i = 0; i < nameLength; ++i) path[folder + i] = kConnectorName[i];
    return LoadLibraryW(path);
}

// What a desktop's entries use, found on the first call of any of them (not
// while the library loads: the loader lock is held then). The DLLs stay
// loaded for the life of the process.
struct Desktop {
    KernelIoControlCall kernel = nullptr;
    bool served = false;  // the connector's table below is in use
    KivoPlatform connector{};
};

const Desktop &desktop() {
    static const Desktop found = [] {
        Desktop d;
        const HMODULE kernel = LoadLibraryW(L"coredll.dll");
        const FARPROC call = kernel != nullptr ? GetProcAddress(kernel, "KernelIoControl") : nullptr;
        d.kernel = reinterpret_cast<KernelIoControlCall>(reinterpret_cast<void (*)()>(call));
        if (d.kernel != nullptr) return d;
        if (GetEnvironmentVariableW(L"KIVO_SIM", nullptr, 0) == 0) {
            noticeNoController("KivoSDK: no controller: coredll.dll (KernelIoControl) not found, every request is "
                               "refused; set KIVO_SIM=tcp://HOST:PORT to reach a simulated controller served by "
                               "`kivo serve --tcp`, through kivosim_connect.dll beside KivoSDK.dll\n");
            return d;
        }
        const HMODULE connector = loadConnector();
        const FARPROC connect = connector != nullptr ? GetProcAddress(connector, "KivoSimConnectPlatform") : nullptr;
        const auto take = reinterpret_cast<ConnectPlatformCall>(reinterpret_cast<void (*)()>(connect));
        if (take == nullptr || take(&d.connector) == 0 || d.connector.ioControl == nullptr) {
            noticeNoController("KivoSDK: no controller: coredll.dll (KernelIoControl) not found and KIVO_SIM is set, "
                               "but no kivosim_connect.dll (KivoSimConnectPlatform) beside KivoSDK.dll; every "
                               "request is refused\n");
            d.connector = KivoPlatform{};
            return d;
        }
        d.served = true;
        return d;
    }();
    return found;
}

// The connector's entry when a served controller is in use, else nullptr.
template <typename Entry>
Entry served(Entry KivoPlatform::*entry) {
    const Desktop &d = desktop();
    return d.served ? d.connector.*entry : nullptr;
}
void *servedContext() { return desktop().connector.context; }

KernelIoControlCall kernelIoControl() { return desktop().kernel; }

void debugOutput(const wchar_t *line) { OutputDebugStringW(line); }
#endif

const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// The interface passes HKEY_LOCAL_MACHINE as the 32-bit value 0x80000002; on
// a 64-bit Windows the predefined key is that value sign-extended. Any other
// root is a key that regOpenKey handed out.
HKEY registryKey(uintptr_t key) {
    return key == KIVO_ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

#ifdef UNDER_CE
// The controller's own calls, always.
template <typename Entry>
Entry served(Entry KivoPlatform::*) {
    return nullptr;
}
void *servedContext() { return nullptr; }
#endif

int ioControl(void *, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
              uint32_t *returned) {
    if (const auto call = served(&KivoPlatform::ioControl))
        return call(servedContext(), code, in, inSize, out, outSize, returned);
    const KernelIoControlCall call = kernelIoControl();
    if (call == nullptr) return 0;
    return call(code, in, inSize, out, outSize, reinterpret_cast<LPDWORD>(returned)) ? 1 : 0;
}

#ifndef UNDER_CE
void afterRequest(void *, uint32_t argument) {
    if (const auto call = served(&KivoPlatform::afterRequest)) call(servedContext(), argument);
}
#endif

void sleep(void *, uint32_t milliseconds) {
    if (const auto call = served(&KivoPlatform::sleep)) return call(servedContext(), milliseconds);
    Sleep(milliseconds);
}

uint32_t tickCount(void *) {
    if (const auto call = served(&KivoPlatform::tickCount)) return call(servedContext());
    return GetTickCount();
}

void debugPrint(void *, const char16_t *line) {
    if (const auto call = served(&KivoPlatform::debugPrint)) return call(servedContext(), line);
    debugOutput(wide(line));
}

long regOpenKey(void *, uintptr_t root, const char16_t *subKey, uint32_t options, uint32_t access,
                uintptr_t *key) {
    if (const auto call = served(&KivoPlatform::regOpenKey))
        return call(servedContext(), root, subKey, options, access, key);
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExW(registryKey(root), wide(subKey), options, access, &opened);
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<uintptr_t>(opened);
    return result;
}

long regQueryValue(void *, uintptr_t key, const char16_t *name, uint32_t *type, uint8_t *data,
                   uint32_t *size) {
    if (const auto call = served(&KivoPlatform::regQueryValue))
        return call(servedContext(), key, name, type, data, size);
    return RegQueryValueExW(registryKey(key), wide(name), nullptr, reinterpret_cast<LPDWORD>(type),
                            data, reinterpret_cast<LPDWORD>(size));
}

long regCloseKey(void *, uintptr_t key) {
    if (const auto call = served(&KivoPlatform::regCloseKey)) return call(servedContext(), key);
    return RegCloseKey(registryKey(key));
}

int messageBox(void *, const char16_t *text, const char16_t *caption, uint32_t style) {
    if (const auto call = served(&KivoPlatform::messageBox)) return call(servedContext(), text, caption, style);
    return MessageBoxW(nullptr, wide(text), wide(caption), style);
}

}  // namespace

KivoPlatform defaultPlatform() {
    KivoPlatform table{};
    table.ioControl = ioControl;
    // The follow-up call after each port request (argument 4) is left to the
    // platform layer's implementer: the kernel's I/O control call completes the
    // port access itself, so there is nothing to order or flush. A desktop
    // passes it on to a served controller, which records it as the Linux
    // connector's does.
#ifdef UNDER_CE
    table.afterRequest = nullptr;
#else
    table.afterRequest = afterRequest;
#endif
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
