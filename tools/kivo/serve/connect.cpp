// libkivosim_connect.so: loaded with LD_PRELOAD into a program linked against
// libkivosdk.so, it connects to the served controller that KIVO_SIM names (a
// socket path, or tcp://HOST:PORT with the token of KIVO_SIM_TOKEN) and
// installs its platform table before main, so the unmodified program's
// hardware is the simulator's. Without a server the program does not start:
// it ends with status 2 and says why; a server that goes away mid-run ends it
// the same way.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "kivo_platform.h"
#include "kivosim_client.h"

namespace {

// Open for the life of the program: exit handlers may still call the library.
KivoSimClient *connected = nullptr;

void lost(void *, const char *reason) {
    std::fprintf(stderr, "kivosim_connect: %s\n", reason);
    std::fflush(stderr);
    ::_exit(2);
}

__attribute__((constructor)) void connectToSimulator() {
    const char *address = std::getenv("KIVO_SIM");
    if (address == nullptr || address[0] == 0) {
        std::fprintf(stderr, "kivosim_connect: KIVO_SIM names no served simulator (a socket path or tcp://HOST:PORT "
                             "of kivo serve)\n");
        ::_exit(2);
    }
    char error[512];
    connected = kivosim_client_open(address, error, sizeof error);
    KivoSimClient *client = connected;
    if (client == nullptr) {
        std::fprintf(stderr, "kivosim_connect: %s\n", error);
        ::_exit(2);
    }
    kivosim_client_on_lost(client, lost, nullptr);
    KivoPlatform table;
    kivosim_client_get_platform(client, &table);
    KivoSetPlatform(&table);
}

}  // namespace
