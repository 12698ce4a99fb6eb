/*
 * Digital I/O module on the simulated controller: outputs written as one
 * 32-bit value and bit by bit, inputs read active-low.
 */
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    uint32_t outputs = 0, inputs;
    int failures = 0;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_digital(sim);

    DO_32(1, 0x000000F0);
    DO_32_BW(1, 31, 1); /* one more output: read back, set the bit, write all */
    kivosim_digital_outputs(sim, &outputs);
    printf("outputs 0x%08x, read back 0x%08x\n", outputs, DO_32_RB(1));
    if (outputs != 0x800000F0 || DO_32_RB(1) != 0x800000F0) ++failures;

    kivosim_set_digital_inputs(sim, 0x00010003); /* inputs 0, 1 and 16 active */
    inputs = DI_32(1);
    printf("inputs 0x%08x, input 16 %d\n", inputs, DI_32_BW(1, 16));
    if (inputs != 0x00010003 || DI_32_BW(1, 16) != 1) ++failures;

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return failures == 0 ? 0 : 1;
}
