// The operating-system calls that module code makes besides port access:
// sleeps, the tick counter and the message box, each through the platform table.
#pragma once

#include <cstdint>

namespace kivo {

void platformSleep(uint32_t milliseconds);
uint32_t platformTickCount();
// A plain message box with an OK button (style 0) and no owner window.
int platformMessageBox(const char16_t *text, const char16_t *caption);

}  // namespace kivo
