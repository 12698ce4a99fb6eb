/*
 * Motion card on the simulated controller: a pulse move on X, then a circle
 * interpolated by the library, driven by calling i6546_INTP_STOP until it
 * returns 0, as an application's main loop would.
 */
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    KivoSimMotionState before, after;
    int calls = 0, failures = 0;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_motion_card(sim, 0);
    if (!i6546_REGISTRATION(0, 1)) return 1;

    kivosim_motion_state(sim, &before);
    i6546_HSP_PULSE_MOVE(0, 1, 5000);
    i6546_WAIT_X(0);
    kivosim_motion_state(sim, &after);
    printf("pulse move: X went from %lld to %lld\n", (long long)before.x, (long long)after.x);
    if (after.x - before.x != 5000) ++failures;

    i6546_INTP_CIRCLE02(0, -2000, 0, 1, 100, 0); /* centre 2000 pulses to the left */
    while (i6546_INTP_STOP()) ++calls;
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);
    kivosim_motion_state(sim, &before);
    printf("circle: %d more calls, back at (%lld, %lld)\n", calls, (long long)before.x, (long long)before.y);
    if (before.x != after.x || before.y != after.y) ++failures;

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return failures == 0 ? 0 : 1;
}
