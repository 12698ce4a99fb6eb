// kivosim_connect.dll: a served controller for KivoSDK.dll on a Windows PC.
// With no coredll.dll and KIVO_SIM set, KivoSDK.dll's platform layer loads it
// from its own folder and takes its platform table: every entry is a message
// to the server that KIVO_SIM names (tcp://HOST:PORT, with the token of
// KIVO_SIM_TOKEN when that is set). Without a server the program ends with
// status 2 and says why; a server that goes away mid-run ends it the same
// way, as libkivosim_connect.so does.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "client.h"
#include "kivo_platform.h"

namespace {

// Open for the life of the program: exit handlers may still call the library.
kivo::serve::Client *connected = nullptr;

// On the standard error's handle, past the C runtime's buffers, then the end.
[[noreturn]] void endProgram(const std::string &reason) {
    const std::string line = "kivosim_connect: " + reason + "\n";
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(standardError, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    std::_Exit(2);
}

}  // namespace

// Connects once and fills `out` with the connection's platform table: 1.
// Ends the program when it cannot.
extern "C" __declspec(dllexport) int KivoSimConnectPlatform(KivoPlatform *out) {
    if (out == nullptr) return 0;
    if (connected == nullptr) {
        const char *address = std::getenv("KIVO_SIM");
        if (address == nullptr || address[0] == 0)
            endProgram("KIVO_SIM names no served simulator (tcp://HOST:PORT of kivo serve --tcp)");
        std::string error;
        std::unique_ptr<kivo::serve::Client> client;
        try {
            client = kivo::serve::Client::connect(address, error);
        } catch (const std::exception &e) {
            error = e.what();
        }
        if (!client) endProgram(error);
        client->onLost([](const std::string &reason) { endProgram(reason); });
        connected = client.release();
    }
    *out = connected->platform();
    return 1;
}
