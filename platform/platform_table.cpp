// KivoSetPlatform and the table in force.
#include "platform_table.h"

#include "default_platform.h"

namespace kivo {
namespace {

// Entry is deduced from both arguments, so an entry and its fallback must have the same function
// pointer type.
template <typename Entry>
void fill(Entry &entry, Entry fallback) {
    if (entry == nullptr) entry = fallback;
}

KivoPlatform resolve(const KivoPlatform *platform) {
    const KivoPlatform defaults = defaultPlatform();
    if (platform == nullptr) return defaults;
    // The struct is copied, but context and the functions it points to must outlive their use.
    // Context gets no default: default entries receive the caller's context too.
    KivoPlatform table = *platform;
    fill(table.ioControl, defaults.ioControl);
    fill(table.afterRequest, defaults.afterRequest);
    fill(table.sleep, defaults.sleep);
    fill(table.tickCount, defaults.tickCount);
    fill(table.debugPrint, defaults.debugPrint);
    fill(table.regOpenKey, defaults.regOpenKey);
    fill(table.regQueryValue, defaults.regQueryValue);
    fill(table.regCloseKey, defaults.regCloseKey);
    fill(table.messageBox, defaults.messageBox);
    return table;
}

}  // namespace

// Set by dynamic initialisation, so static constructors in other source files may run before the
// entries are filled.
KivoPlatform activePlatform = resolve(nullptr);

}  // namespace kivo

extern "C" KIVO_API void KivoSetPlatform(const KivoPlatform *platform) {
    // Replaces the whole table: entries from an earlier call are not kept, and NULL restores the
    // defaults.
    kivo::activePlatform = kivo::resolve(platform);
}
