/* What a program sees with no controller and no simulator: the library's
   results on the built-in platform, which refuses every request. */
#include <stdio.h>

#include "KivoSDK.h"

int main(void) {
    char name[16];
    printf("slot 1: type %d\n", GetModuleType(1));
    GetNameOfModuleEx(1, name, sizeof name);
    printf("name: %s\n", name);
    for (int i = 0; i < 3; ++i) printf("port: %d\n", IoReadByte(GetSlotAddr(1)));
    return 0;
}
