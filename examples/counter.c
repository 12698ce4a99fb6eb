/*
 * Counter module on the simulated controller: a 2 kHz pulse source on channel
 * 4 measured by the periodic scan, and pulses counted past the 16-bit counter.
 */
#include <math.h>
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    float hz = 0;
    uint32_t count = 0;
    uint16_t high = 0;
    int ms, i;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_counter(sim);
    if (i6472_InitDriver(1) != 0) return 1;

    i6472_SetChannelMode(1, 4, 0x02); /* frequency, threshold pair 0 */
    i6472_SetChannelMode(1, 5, 0x01); /* counting */
    /* Pulses half-way between the scans, which a 1 ms timer wakes. */
    kivosim_advance_us(sim, 1500 - kivosim_now_us(sim) % 1000);
    kivosim_counter_set_frequency(sim, 4, 2000.0);
    for (ms = 0; ms < 2000; ++ms) {
        kivosim_advance_us(sim, 1000 - kivosim_now_us(sim) % 1000);
        if (ms % 10 == 0) kivosim_counter_pulses(sim, 5, 500);
        i6472_AutoScan();
    }
    for (i = 0; i < 8; ++i) i6472_AutoScan();
    i6472_ReadFreq(1, 4, &hz);
    i6472_ReadCntUp(1, 5, &count, &high);
    printf("channel 4: %.1f Hz; channel 5: %u pulses counted\n", hz, count);

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return fabs(hz - 2000.0) < 2.0 && count == 100000 ? 0 : 1;
}
