/*
 * An unmodified controller application for the panel's browser test: a circle,
 * then it holds until a line comes on standard input (so the test sees the
 * path drawn while the program still runs), then a second circle and a line
 * that ends away from the start.
 */
#include <stdio.h>

#include "KivoSDK.h"

static void run_move(void) {
    while (i6546_INTP_STOP()) {
    }
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
}

int main(void) {
    char line[16];
    if (!i6546_REGISTRATION(0, 1)) return 1;
    i6546_INTP_CIRCLE02(0, -2000, 0, 1, 100, 0);
    run_move();
    printf("first circle done\n");
    fflush(stdout);
    if (fgets(line, sizeof line, stdin) == NULL) return 1;
    i6546_INTP_CIRCLE02(0, 0, 1500, 0, 100, 0);
    run_move();
    i6546_INTP_LINE02(0, 3000, 1000, 100, 0);
    run_move();
    printf("done\n");
    return 0;
}
