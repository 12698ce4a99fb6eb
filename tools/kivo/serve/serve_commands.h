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
    std::string record;             // kivo serve --record FILE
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

// What kivo run and kivo replay share: the connect library, a private folder
// for a socket, and the program started with both (its exit status, 128 +
// signal, or -1 with the reason).
std::string connectLibrary(std::string &error);
std::string runFolder(std::string &error);
int runProgram(const std::vector<std::string> &program, const std::string &socket, const std::string &library,
               std::string &error);

struct ReplayOptions {
    std::string recording;
    std::vector<std::string> program;  // PROGRAM ARGS...
};
struct RecordingViewOptions {
    std::string recording;
    uint64_t from = 1;      // --from N: the first request shown
    uint64_t count = 0;     // --count M; 0: all
    std::string vcd;        // --vcd OUT: the module's lines over the requests shown
};

int runServe(const ServeCommandOptions &options, std::ostream &out, std::ostream &err);
int runRun(const RunOptions &options, std::ostream &out, std::ostream &err);
// kivo replay FILE -- PROGRAM ARGS; kivo trace FILE; kivo info FILE.
int runReplay(const ReplayOptions &options, std::ostream &out, std::ostream &err);
int runRecordingTrace(const RecordingViewOptions &options, std::ostream &out, std::ostream &err);
int runRecordingInfo(const RecordingViewOptions &options, std::ostream &out, std::ostream &err);

}  // namespace kivo::tool
