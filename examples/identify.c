/*
 * Puts a few modules into the simulated slot and lets the library identify
 * them: the identification byte, the class and the catalogue text.
 */
#include <stdio.h>
#include <string.h>

#include "KivoSDK.h"
#include "kivosim.h"

/* Installs the simulator as the library's platform, passes each table row through slot 1 and
   compares the library's answers with it; the exit code is 0 only if no check failed. */
int main(void) {
    static const struct {
        uint8_t id;
        const char *text;
    } modules[] = {{97, "6472"}, {13, "6535"}, {14, "6546"}};
    KivoSim *sim = kivosim_create();
    KivoPlatform platform;
    char text[16];
    int failures = 0;
    size_t i;

    if (sim == NULL) return 1;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);

    for (i = 0; i < sizeof modules / sizeof modules[0]; ++i) {
        int moduleClass, catalogue;
        /* No removal comes between rows, so each insert has to take the previous module's place. */
        kivosim_insert_plain(sim, modules[i].id);
        moduleClass = GetModuleType(1);
        catalogue = GetNameOfModuleEx(1, text, sizeof text);
        printf("identification byte %3d: class 0x%02x, catalogue %3d, \"%s\"\n", modules[i].id, moduleClass,
               catalogue, text);
        /* A row counts as one failure even if class and text both differ; the catalogue number is
           only printed. */
        if (moduleClass != 0x80 || strcmp(text, modules[i].text) != 0) ++failures;
    }
    kivosim_remove_module(sim);
    printf("empty slot: class %d\n", GetModuleType(1));
    if (GetModuleType(1) != 0) ++failures;

    /* The platform was filled from sim, so the library drops it before sim is destroyed. */
    KivoSetPlatform(NULL);
    kivosim_destroy(sim);
    return failures == 0 ? 0 : 1;
}
