/*
 * Encoder module on the simulated controller: an axis turning at 50000 counts
 * a second wraps its 16-bit counter many times; accumulating ten times a
 * second gives the 32-bit position.
 */
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    int64_t position = 0;
    int32_t total;
    int i;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_encoder(sim);

    if (!i6535_REGISTRATION(0, 1)) return 1;
    i6535_INIT_CARD(0, 0, 0, 0);
    i6535_RESET_ENCODER32(0, 1);

    kivosim_encoder_set_speed(sim, 1, 50000);
    for (i = 0; i < 30; ++i) { /* three seconds */
        kivosim_advance_us(sim, 100000);
        i6535_ENCODER32_ISR(0);
    }
    kivosim_encoder_set_speed(sim, 1, 0);
    total = i6535_GET_ENCODER32(0, 1);
    kivosim_encoder_get_position(sim, 1, &position);
    printf("axis 1 at %lld counts: 32-bit total %d, 16-bit counter %u\n", (long long)position, total,
           i6535_GET_ENCODER(0, 1));

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return total == position ? 0 : 1;
}
