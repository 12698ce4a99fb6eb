/*
 * The workload of the panel benchmark: an unmodified application that runs one
 * circle of the radius given (pulses) on the motion card, as `kivo run` runs
 * it against a served controller.
 */
#include <stdlib.h>

#include "KivoSDK.h"

int main(int argc, char **argv) {
    const int radius = argc > 1 ? atoi(argv[1]) : 20000;
    if (!i6546_REGISTRATION(0, 1)) return 1;
    i6546_INTP_CIRCLE02(0, radius, 0, 1, 100, 0);
    while (i6546_INTP_STOP()) {
    }
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    return 0;
}
