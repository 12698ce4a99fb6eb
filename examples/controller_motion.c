/*
 * A program written for the controller itself: it uses only the library, no
 * simulator. On a desktop it runs on a served simulated controller:
 *   kivo run --module 6546 -- example_controller_motion
 * A pulse move on X, then a circle interpolated by the library, driven by
 * calling i6546_INTP_STOP until it returns 0.
 */
#include <stdio.h>

#include "KivoSDK.h"

int main(void) {
    int calls = 0;
    char name[16] = {0};

    GetNameOfModuleEx(1, name, sizeof name);
    printf("slot 1: module %s\n", name);
    if (!i6546_REGISTRATION(0, 1)) {
        printf("no motion card in slot 1\n");
        return 1;
    }
    i6546_HSP_PULSE_MOVE(0, 1, 5000);
    i6546_WAIT_X(0);
    i6546_INTP_CIRCLE02(0, -2000, 0, 1, 100, 0); /* centre 2000 pulses to the left */
    while (i6546_INTP_STOP()) ++calls;
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    printf("circle done after %d calls of i6546_INTP_STOP\n", calls);
    return 0;
}
