// kivo: the library on the simulated controller, from the command line.
#include <cstdio>
#include <cstring>

#include "kivo_board.h"
#include "kivosim.h"

namespace {

struct Known {
    uint8_t id;
    const char *what;
};

constexpr Known kModules[] = {
    {97, "counter/frequency module"},
    {13, "encoder module"},
    {14, "motion control module"},
};

// Identifies the module in slot 1 and prints it; true when the class is as expected.
bool detect(int expectedClass) {
    char text[16];
    const int id = IoReadByte(GetSlotAddr(1));
    const int moduleClass = GetModuleType(1);
    const int catalogue = GetNameOfModuleEx(1, text, sizeof text);
    const bool ok = expectedClass < 0 || moduleClass == expectedClass;
    std::printf("  %s slot 1: id %3d  class 0x%02x  catalogue %3d  \"%s\"\n", ok ? "\u2713" : "\u2717", id,
                moduleClass, catalogue, text);
    return ok;
}

int tour(KivoSim *sim) {
    int failures = 0;
    std::printf("module identification\n");
    for (const Known &m : kModules) {
        kivosim_insert_plain(sim, m.id);
        std::printf("  %s\n", m.what);
        if (!detect(0x80)) ++failures;
    }
    kivosim_remove_module(sim);
    std::printf("  empty slot\n");
    if (!detect(0)) ++failures;
    std::printf("%s\n", failures == 0 ? "every step checked" : "some steps disagree");
    return failures == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: kivo tour | kivo detect\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return usage();
    KivoSim *sim = kivosim_create();
    if (sim == nullptr) return 1;
    KivoPlatform platform;
    kivosim_get_platform(sim, &platform);
    KivoSetPlatform(&platform);
    int status = 2;
    if (std::strcmp(argv[1], "tour") == 0) {
        status = tour(sim);
    } else if (std::strcmp(argv[1], "detect") == 0) {
        kivosim_insert_plain(sim, 97);
        status = detect(-1) ? 0 : 1;
    } else {
        status = usage();
    }
    KivoSetPlatform(nullptr);
    kivosim_destroy(sim);
    return status;
}
