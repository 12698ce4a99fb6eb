/*
 * Declares the panel's command line options and turns what was parsed into HttpPanelOptions. CLI11
 * writes into the PanelCommandLine bound by addPanelOptions, so that object must live until
 * parsing is done, and panelOptions comes after it.
 */
#include "panel_options.h"

#include <cstdlib>
#include <ostream>

#include <CLI/CLI.hpp>

namespace kivo::panel {

void addPanelOptions(CLI::App &command, PanelCommandLine &line) {
    CLI::Option *http = command.add_option(
        "--http", line.http,
        "serve the front panel on [ADDR:]PORT (address 127.0.0.1 unless given; port 0: any free port)");
    command.add_flag("--http-allow-remote", line.allowRemote,
                     "let the panel listen on an address other machines reach (read only without a token)")
        ->needs(http);
    command.add_option("--http-token", line.token,
                       "changes through the panel need this token (Authorization: Bearer TOKEN); "
                       "KIVO_HTTP_TOKEN in the environment does the same. Without one, a loopback panel "
                       "makes a random token, prints the page's address with it and keeps it in SOCKET.http-token")
        ->needs(http);
}

bool panelOptions(const PanelCommandLine &line, HttpPanelOptions &options, bool &wanted, std::ostream &err) {
    wanted = !line.http.empty();
    // Without --http this succeeds and leaves `options` untouched.
    if (!wanted) return true;
    std::string error;
    if (!parseHttpAddress(line.http, options.address, error)) {
        err << "kivo serve: --http " << line.http << ": " << error << "\n";
        return false;
    }
    options.allowRemote = line.allowRemote;
    // The option wins over the environment, which is read only when the option is missing or
    // empty.
    options.token = line.token;
    if (options.token.empty())
        if (const char *fromEnvironment = std::getenv("KIVO_HTTP_TOKEN")) options.token = fromEnvironment;
    // This check comes last because it weighs the address, allowRemote and the token as finally
    // set.
    if (!checkHttpOptions(options, error)) {
        err << "kivo serve: " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace kivo::panel
