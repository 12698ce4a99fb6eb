// A stand-in for the controller's Windows CE kernel, for running Windows
// builds under wine: coredll.dll with the kernel's I/O control call and debug
// print, and the simulator's C API so that a program can set up the simulated
// world. Every request of KernelIoControl goes, arguments unchanged, to the
// simulated controller created last (and not yet destroyed); without one the
// kernel refuses it, as a kernel without the OEM layer's handler would.
//
// The kernel's calls are written with plain types of the same layout: BOOL is
// int, DWORD a 32-bit word, wide text UTF-16.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cwchar>

#include "kivosim.h"

namespace {

std::atomic<KivoSim *> controller{nullptr};

}  // namespace

extern "C" {

int KernelIoControl(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                    uint32_t *returned) {
    KivoSim *sim = controller.load();
    if (sim == nullptr) return 0;
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    return platform.ioControl(platform.context, code, in, inSize, out, outSize, returned);
}

// Formats as the kernel does (%s takes wide text) and hands the line to the
// controller's debug output.
void NKDbgPrintfW(const wchar_t *format, ...) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16");
    KivoSim *sim = controller.load();
    if (sim == nullptr) return;
    wchar_t line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = vswprintf(line, sizeof line / sizeof line[0], format, arguments);
    va_end(arguments);
    if (length < 0) line[sizeof line / sizeof line[0] - 1] = 0;  // cut to fit
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    if (platform.debugPrint != nullptr)
        platform.debugPrint(platform.context, reinterpret_cast<const char16_t *>(line));
}

// Exported as kivosim_create: the new simulator is the controller behind the kernel.
KivoSim *kernelSimulatorCreate(void) {
    KivoSim *sim = kivosim_create();
    if (sim != nullptr) controller.store(sim);
    return sim;
}

// Exported as kivosim_destroy.
void kernelSimulatorDestroy(KivoSim *sim) {
    KivoSim *current = sim;
    controller.compare_exchange_strong(current, nullptr);
    kivosim_destroy(sim);
}

// Exported as kivosim_get_platform: the requests of the kernel's controller
// arrive through KernelIoControl, which the library's own platform layer
// calls, so its table leaves that entry to the library.
void kernelSimulatorPlatform(KivoSim *sim, KivoPlatform *platform) {
    kivosim_get_platform(sim, platform);
    if (platform != nullptr && sim != nullptr && sim == controller.load())
        platform->ioControl = nullptr;
}

}  // extern "C"
