// The tool's commands as functions: each prints to `out`, reports bad input on
// `err` and returns the exit status (0 done, 1 a step disagreed or a file could
// not be written, 2 bad command line or a state that could not be saved, 3 the
// library waited on hardware for ever).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kivo::tool {

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitHung = 3 };

// The simulated world of a command: the state file and the scenario that set
// it up, or the served controller it uses instead of one of its own.
struct WorldOptions {
    std::string stateFile;  // --state FILE: EEPROM, flash and module memories across runs
    std::string scenario;   // --scenario FILE
    std::string connect;    // --connect SOCKET
};

struct SlotOptions {
    std::string module;  // --module NAME; empty: the command's default
    int plainId = -1;    // --id N for the plain module; -1: the default
};

struct DetectOptions {
    SlotOptions slot;
    WorldOptions world;
    bool json = false;
    bool all = false;  // every slot number 0..7, not only slot 1
    bool signalsMarkdown = false;  // info: print the page of every signal and stop
};

struct CallOptions {
    SlotOptions slot;
    WorldOptions world;
    bool json = false;
    bool trace = false;
    bool list = false;
    bool raw = false;   // plain values: no units, rounding or hex
    std::string vcd;                 // --vcd FILE: the lines as a Value Change Dump
    std::vector<std::string> words;  // FUNCTION ARGS... [, FUNCTION ARGS...]
};

struct TourOptions {
    WorldOptions world;
    std::string outDir = "kivo-tour";
    bool json = false;
    std::vector<std::string> sections;  // --section NAME...; empty: all
    bool list = false;                  // --list: name the sections only
};

struct MoveOptions {
    WorldOptions world;
    std::string shape;        // line, circle, arc
    long x = 0, y = 0;        // line: distance; circle: centre; arc: end point
    long radius = 0;          // arc: signed radius
    int direction = 1;        // circle and arc: 0 clockwise, 1 counter-clockwise
    unsigned long speed = 100;
    bool constSpeed = false;
    std::string svg, csv;
    double pulsesPerMm = 0;   // > 0: the plot's axes also in millimetres
    bool json = false;
    bool progress = false;    // draw the bar (stdout is a terminal)
};

// kivo set / get / watch: signals of the simulated hardware by name.
struct SignalOptions {
    WorldOptions world;
    SlotOptions slot;
    std::vector<std::string> items;  // set: NAME=VALUE; get, watch: NAME
    bool json = false;
    long count = 0;      // watch: stop after this many changes (0: until interrupted)
    long intervalMs = 0; // watch: at most one line per signal in this much virtual time
    std::string svg;     // watch: the values over virtual time as a strip chart
    bool rising = false;  // watch: of digital signals only the changes from 0 to 1
    bool falling = false; // watch: of digital signals only the changes from 1 to 0
};

int runSet(const SignalOptions &options, std::ostream &out, std::ostream &err);
int runGet(const SignalOptions &options, std::ostream &out, std::ostream &err);
int runWatch(const SignalOptions &options, std::ostream &out, std::ostream &err);

int runDetect(const DetectOptions &options, std::ostream &out, std::ostream &err);
int runInfo(const DetectOptions &options, std::ostream &out, std::ostream &err);
int runCall(const CallOptions &options, std::ostream &out, std::ostream &err);
int runTour(const TourOptions &options, std::ostream &out, std::ostream &err);
int runMove(const MoveOptions &options, std::ostream &out, std::ostream &err);

// The whole command line: parses argv and runs the command.
int runKivo(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool interactive);

// "Kivo SDK 1.0.1", from the library.
std::string libraryVersion();

}  // namespace kivo::tool
