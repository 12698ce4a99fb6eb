/*
 * A workload of the served controller's benchmark: an unmodified application
 * that reads a port of the slot the given number of times, as `kivo run` runs
 * it against a served controller.
 */
#include <stdlib.h>

#include "KivoSDK.h"

int main(int argc, char **argv) {
    const long reads = argc > 1 ? atol(argv[1]) : 1000;
    int sum = 0;
    for (long i = 0; i < reads; ++i) sum += IoReadByte(0xBCA00000u);
    return sum < 0;
}
