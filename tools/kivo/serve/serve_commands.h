// The commands around a served controller: kivo serve, kivo run, and the
// signal commands kivo set, get and watch.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "panel_options.h"
#include "served_controller.h"

namespace kivo::tool {

struct ServeCommandOptions {
    std::string socket;     // --socket PATH; empty: the default path
    std::string module;     // --module NAME
    std::string scenario;   // --scenario FILE
    std::string stateFile;  // --state FILE
    std::string clock = "virtual";
    double speed = 1.0;
    panel::PanelCommandLine panel;  // kivo serve --http ...
    std::string tcp;                // kivo serve --tcp [ADDR:]PORT; empty: the Unix socket only
};

struct RunOptions {
    ServeCommandOptions serve;
    std::string connect;  // --connect SOCKET: a server that runs already
    std::string svg;      // --svg FILE: the motion path
    std::string json;     // --json FILE: the report as JSON ("-": standard error)
    std::vector<std::string> program;  // PROGRAM ARGS...
};

// ServeOptions and the socket path from the command line; false with a message.
bool resolveServe(const ServeCommandOptions &options, serve::ServeOptions &serveOptions, std::string &socket,
                  std::ostream &err);

int runServe(const ServeCommandOptions &options, std::ostream &out, std::ostream &err);
int runRun(const RunOptions &options, std::ostream &out, std::ostream &err);

}  // namespace kivo::tool
