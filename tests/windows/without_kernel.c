/*
 * KivoSDK.dll with its built-in Windows platform and no coredll.dll to be
 * found: every request is refused, as on a desktop without the controller's
 * platform layer, and the library gives the results of refused requests. The
 * last line says that every check was made, so that a program that never ran
 * cannot pass.
 */
#include <stdio.h>

#include "KivoSDK.h"

static int failures = 0;

static void expect(const char *what, long got, long wanted) {
    if (got == wanted) return;
    printf("%s gave %ld, expected %ld\n", what, got, wanted);
    ++failures;
}

int main(void) {
    uint32_t serial = 0;
    expect("IoReadByte", IoReadByte(GetSlotAddr(1)), 0);
    expect("GetModuleType", GetModuleType(1), 0);
    expect("GetSystemSerialNumber", GetSystemSerialNumber(&serial), 1);
    expect("WriteEEP", WriteEEP(0, 0, 1), 0);
    expect("ReadEEP", ReadEEP(0, 0), 0);
    expect("EnableWDT", EnableWDT(1000), 0);
    if (failures != 0) return 1;
    printf("every request refused\n");
    return 0;
}
