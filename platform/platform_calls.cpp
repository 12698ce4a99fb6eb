/*
 * Forwards sleep, tick and message box calls through activePlatform without null checks, relying
 * on resolve having filled those entries.
 */
#include "platform_calls.h"

#include "platform_table.h"

namespace kivo {

void platformSleep(uint32_t milliseconds) {
    activePlatform.sleep(activePlatform.context, milliseconds);
}

uint32_t platformTickCount() { return activePlatform.tickCount(activePlatform.context); }

int platformMessageBox(const char16_t *text, const char16_t *caption) {
    return activePlatform.messageBox(activePlatform.context, text, caption, 0);
}

}  // namespace kivo
