/* Uses the installed headers and libraries: the library against the simulator. */
#include <stdio.h>

#include "KivoSDK.h"
#include "kivosim.h"

int main(void) {
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    char text[16];
    int catalogue;
    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    kivosim_insert_plain(sim, 14);
    catalogue = GetNameOfModuleEx(1, text, sizeof text);
    printf("slot 1: catalogue %d \"%s\", fnKivoSDK %d\n", catalogue, text, fnKivoSDK());
    /* Detached before the simulator is destroyed, so the library no longer holds a platform that
       leads to it. */
    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    /* Identification 14 must give catalogue 136. Calling fnKivoSDK again checks that it answers 42
       without the simulator. */
    return catalogue == 136 && fnKivoSDK() == 42 ? 0 : 1;
}
