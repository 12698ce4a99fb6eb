// The panel's options of `kivo serve`: --http [ADDR:]PORT, --http-allow-remote,
// --http-token TOKEN (or KIVO_HTTP_TOKEN in the environment, which the process
// list does not show to other users).
#pragma once

#include <iosfwd>
#include <string>

#include "http_panel.h"

namespace CLI {
class App;
}

namespace kivo::panel {

struct PanelCommandLine {
    std::string http;  // empty: no panel
    bool allowRemote = false;
    std::string token;
};

void addPanelOptions(CLI::App &command, PanelCommandLine &line);

// The panel's options from the command line and the environment; false with
// the reason on `err` (for exit status 2). `wanted` is false without --http.
bool panelOptions(const PanelCommandLine &line, HttpPanelOptions &options, bool &wanted, std::ostream &err);

}  // namespace kivo::panel
