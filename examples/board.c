/*
 * The controller board's services on the simulated controller: the library's
 * version, a byte in the board EEPROM, and a watchdog that is fed.
 */
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    char16_t version[32];
    char text[32];
    int i, failures = 0;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);

    GetSDKversionEx(version, 32);
    for (i = 0; i < 31 && version[i] != 0; ++i) text[i] = (char)version[i]; /* the text is ASCII */
    text[i] = 0;
    printf("library: %s\n", text);

    WriteEEP(0, 10, 0x5A);
    printf("board EEPROM block 0 byte 10: 0x%02x\n", ReadEEP(0, 10));
    if (ReadEEP(0, 10) != 0x5A) ++failures;

    EnableWDT(1000); /* milliseconds */
    for (i = 0; i < 10; ++i) {
        kivosim_advance_us(sim, 500000); /* the application's other work */
        WatchDogReset();
    }
    DisableWDT();
    printf("watchdog fed for 5 s: %u restarts\n", kivosim_restart_count(sim));
    if (kivosim_restart_count(sim) != 0) ++failures;

    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return failures == 0 ? 0 : 1;
}
