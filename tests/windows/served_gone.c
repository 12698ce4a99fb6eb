/*
 * A Windows program on a served controller whose server goes away between two
 * requests: the first is answered; then it waits for a line on its standard
 * input (the test stops the server meanwhile), and the second request ends it
 * through the connector with status 2 and the reason. Reaching the end fails.
 */
#include <stdio.h>

#include "KivoSDK.h"

int main(void) {
    char line[16];
    printf("module type in slot 1: %d\n", GetModuleType(1));
    fflush(stdout);
    if (fgets(line, sizeof line, stdin) == NULL) return 3;
    GetModuleType(1);
    printf("the request after the server had gone returned\n");
    return 1;
}
