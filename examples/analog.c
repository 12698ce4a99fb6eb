/*
 * Analog modules on the simulated controller: a voltage set on an input of the
 * 6253A reads back through the library in volts, and a voltage asked of the
 * 6361 appears on its output.
 */
#include <math.h>
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    float volts;
    double driven = 0;
    int failures = 0;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);

    /* Input: channel 3 on the 10 V range. */
    kivosim_insert_6253a(sim);
    Init_6253A(1); /* reads the calibration words */
    kivosim_6253a_set_volts(sim, 3, 4.2);
    Set_6253A_Channel_Gain_Mode(1, 3, 0, 0);
    volts = Get_AD_FValue(0);
    printf("6253A input 3 at 4.2 V reads %.4f V\n", volts);
    if (fabs(volts - 4.2) > 4 * 10.0 / 32768) ++failures;

    /* Output: channel 1 to -3.3 V. */
    kivosim_insert_6361(sim);
    I6361_Initial(1);
    I6361_VoltageOut(1, 1, -3.3f);
    kivosim_6361_get_output(sim, 1, &driven, NULL, NULL);
    printf("6361 output 1 asked for -3.3 V drives %.4f V\n", driven);
    if (fabs(driven + 3.3) > 0.002) ++failures;

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return failures == 0 ? 0 : 1;
}
