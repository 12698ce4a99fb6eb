// The command line: CLI11 subcommands over the command functions.
#include <algorithm>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "modules.h"
#include "panel_options.h"
#include "serve/serve_commands.h"

namespace kivo::tool {

namespace {

// Help of a command whose words after the options are its own (kivo call):
// the usage line names them.
class WordsFormatter : public CLI::Formatter {
public:
    // The words are kept as given and go into the usage line only; nothing is parsed from them.
    explicit WordsFormatter(std::string words) : words_(std::move(words)) {}
    // Extends the usage line the base formatter builds instead of replacing it, so options and the
    // command name still come from CLI11. The trailing newlines are cut first, so that the words
    // land on the same line, and one newline is put back. If the base text were empty or only
    // newlines, find_last_not_of would give npos, end + 1 would wrap to 0 and the result would be
    // just the words.
    std::string make_usage(const CLI::App *app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        const size_t end = usage.find_last_not_of('\n');
        return usage.substr(0, end + 1) + " " + words_ + "\n";
    }

private:
    std::string words_;
};

// The module a command uses when none is named, for the help texts.
std::string byDefault() { return std::string(" (default: ") + kDefaultModule + ")"; }

// The default text is an argument because not every command falls back to kDefaultModule; kivo
// call passes its own. The text only reaches the help: when --module is absent, slot.module stays
// empty and the command itself chooses. CLI11 holds a reference to slot, so the caller's struct
// must live until parsing is over.
void slotOptions(CLI::App *command, SlotOptions &slot, const std::string &defaultText = byDefault()) {
    // A validator returns an empty string for "accepted" and a message for "refused". An explicit
    // empty name is refused because an empty slot.module already means that no module was named.
    // Whether a name that is not empty exists is not checked here.
    command->add_option("--module", slot.module, "module in the simulated slot" + defaultText + ": " + moduleNames())
        ->check(CLI::Validator(
            [](std::string &name) { return name.empty() ? std::string("an empty module name") : std::string(); },
            "NAME"));
    // The range keeps a typed value apart from the -1 that plainId starts with: -1 cannot be
    // entered, so it still means that --id was not given.
    command->add_option("--id", slot.plainId, "identification byte of the plain module (0 to 255)")
        ->check(CLI::Range(0, 255));
}

// --state and --scenario; --connect where the command can use a served controller.
void worldOptions(CLI::App *command, WorldOptions &world, bool connect) {
    command->add_option("--state", world.stateFile,
                        "keep the board EEPROM, flash and module memories in this file across runs");
    command->add_option("--scenario", world.scenario, "set up the simulated world from this TOML file");
    // Without connect the option is not registered at all, so typing --connect to such a command
    // (tour, the shapes of move) is a usage error and world.connect stays empty.
    if (connect)
        command->add_option("--connect", world.connect,
                            "use the controller served on this socket or tcp://HOST:PORT (kivo serve) instead of "
                            "one of its own "
                            "(default: $KIVO_SIM when set)");
}

}  // namespace

// Works in four stages whose order matters: register every command and bind its options to local
// structs, check the first words for misspelt names, split off a program's own words and parse the
// rest, then run the one command that was parsed. The run functions get `out` and `err` handed on,
// and their result is returned unchanged as the exit status.
int runKivo(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool interactive) {
    CLI::App app{"kivo: the KivoSDK library on a simulated controller, from the command line"};
    app.name("kivo");
    // Given as a function, so the library is asked for its version only when the flag is used.
    // CLI11 then leaves parse by an exception, which the catch below turns into kExitOk.
    app.set_version_flag("--version", [] { return libraryVersion(); }, "print the library version");
    // Exactly one command per run. A bare `kivo` fails in parse, and the chain of ifs at the end
    // can take the first command that tests true, because no second one can be set.
    app.require_subcommand(1);

    // This struct and the ones like it below are written by the parser through references. They
    // have to stay in the scope of this function, not in an inner block, until the command has
    // run. A field whose option is not typed keeps its initial value from commands.h.
    DetectOptions detect;
    CLI::App *detectCmd = app.add_subcommand("detect", "list the module in the slot as the library identifies it");
    slotOptions(detectCmd, detect.slot);
    worldOptions(detectCmd, detect.world, true);
    detectCmd->add_flag("--json", detect.json, "JSON output");
    detectCmd->add_flag("--all", detect.all, "every slot number 0 to 7, not only slot 1");
    detectCmd->footer("Without --module, --id, --state or --scenario it describes the controller served at "
                      "$KIVO_SIM when that is set.\nExample: kivo detect --module 6535 --all");

    // The same struct type as detect, but a separate object, so that the options of the two
    // commands do not write into each other. --all is not offered here, and --signals-markdown is
    // offered only here.
    DetectOptions info;
    CLI::App *infoCmd = app.add_subcommand("info", "the module in the slot, its catalogue entry (channels, ranges, units, resolution, ports, lines, signals) and the board's versions and identity");
    slotOptions(infoCmd, info.slot);
    worldOptions(infoCmd, info.world, true);
    infoCmd->add_flag("--json", info.json, "JSON output");
    infoCmd->add_flag("--signals-markdown", info.signalsMarkdown,
                      "print the page of every signal of every module (docs/signals.md)");
    infoCmd->footer("Without --module, --id, --state or --scenario it describes the controller served at "
                    "$KIVO_SIM when that is set.\nExample: kivo info --module 6546 --json");

    CallOptions call;
    CLI::App *callCmd = app.add_subcommand(
        "call", "call exported functions by name, one after another, on one simulated controller");
    // The default depends on the functions called, which are not known until the words have been
    // parsed, so the help describes the rule instead of naming one module.
    slotOptions(callCmd, call.slot,
                std::string(" (default: the module of the first function, for the board's functions ") +
                    kDefaultModule + ")");
    worldOptions(callCmd, call.world, true);
    callCmd->add_flag("--json", call.json, "JSON output");
    callCmd->add_flag("--trace", call.trace, "print the port trace, decoded");
    callCmd->add_flag("--list", call.list, "list the functions and their arguments");
    callCmd->add_flag("--raw", call.raw, "plain values: no units, no rounding, integers in decimal");
    callCmd->add_option("--vcd", call.vcd,
                        "write the lines of the module and the board over virtual time into this Value Change "
                        "Dump file (GTKWave, PulseView, sigrok-cli)");
    callCmd->prefix_command();  // everything from FUNCTION on is the call's, negative numbers included
    // The words behind the options are not registered with CLI11, so its own usage line could not
    // mention them.
    callCmd->formatter(std::make_shared<WordsFormatter>("FUNCTION ARGS... [, FUNCTION ARGS...]"));
    callCmd->footer("Options go before FUNCTION. Integers in decimal or 0x hex (results then come back in hex); "
                    "arrays as comma-separated lists. Results carry the unit of their quantity, rounded to its "
                    "resolution; --raw gives them plain. Without --module or --connect, the slot holds the "
                    "module of the first function's family, named on standard error.\n"
                    "Example: kivo call --trace WriteEEP 3 200 0xa5 , ReadEEP 3 200");

    TourOptions tour;
    CLI::App *tourCmd = app.add_subcommand("tour", "go through every module on a fresh simulated controller");
    // capture_default_str copies the value the field holds at this moment into the help, here
    // "kivo-tour". A default has to be in place before this call to be shown.
    tourCmd->add_option("--out", tour.outDir, "folder for the SVG plots of the paths")->capture_default_str();
    tourCmd->add_flag("--json", tour.json, "JSON output");
    worldOptions(tourCmd, tour.world, false);
    // The option is bound to a vector, so repeated uses add up: `--section a --section b` gives
    // two entries. With none, the vector stays empty, which stands for all sections.
    tourCmd->add_option("--section", tour.sections, "run only this section (repeatable; --list names them)");
    tourCmd->add_flag("--list", tour.list, "list the sections and stop");
    tourCmd->footer("Example: kivo tour --section counter --out plots");

    MoveOptions move;
    CLI::App *moveCmd = app.add_subcommand("move", "one interpolated move on the simulated motion card");
    // One shape is compulsory. The choice of move.shape at the end relies on it, as it tests line
    // and circle and takes arc for granted.
    moveCmd->require_subcommand(1);
    // What the two durations of every move's report are.
    const std::string durations =
        "Two durations: the time of motion is one 1 ms tick of the card for each burst the library sends (the "
        "time axis of --csv and --svg); the virtual time runs from the call until both axes stood, and is longer "
        "by the ticks in which the card waited for bursts while the library's handshake slept.\n";
    moveCmd->footer(durations + "Example: kivo move circle -1500 800 --direction 0 --speed 80 --svg circle.svg");
    // Adds the options that all three shapes share. They are registered on the shape and not on
    // move, so they are typed after the shape's name. All shapes bind to the same `move` object,
    // which works because only one shape is parsed in a run.
    const auto moveCommon = [&move](CLI::App *shape) {
        // A speed outside 1 to 2040 is refused while parsing, so runMove is not entered: `--speed
        // 0` ends with kExitUsage.
        shape->add_option("--speed", move.speed, "speed in pulses per tick (1 to 2040)")
            ->check(CLI::Range(1, 2040))
            ->capture_default_str();
        shape->add_flag("--constant", move.constSpeed, "constant speed instead of the trapezoid profile");
        shape->add_option("--svg", move.svg, "draw the path over the ideal curve into this SVG file");
        shape->add_option("--csv", move.csv, "write the bursts into this CSV file");
        // Only values above 0 are accepted, because 0 is the field's initial value and means that
        // the axes are not also scaled in millimetres.
        shape->add_option("--pulses-per-mm", move.pulsesPerMm, "also scale the plot's axes in millimetres")
            ->check(CLI::PositiveNumber);
        shape->add_flag("--json", move.json, "JSON output");
        worldOptions(shape, move.world, false);
    };
    CLI::App *line = moveCmd->add_subcommand("line", "straight line by DX DY pulses");
    line->footer(durations + "Example: kivo move line 3000 4000 --speed 120 --svg line.svg --csv line.csv");
    // x and y serve all three shapes with different meanings: the distance for a line, the centre
    // for a circle, the end point for an arc. Only move.shape tells runMove which one applies.
    line->add_option("dx", move.x, "X distance in pulses")->required();
    line->add_option("dy", move.y, "Y distance in pulses")->required();
    moveCommon(line);
    CLI::App *circle = moveCmd->add_subcommand("circle", "full circle around the centre CX CY (relative)");
    circle->add_option("cx", move.x, "X of the centre, relative to the start")->required();
    circle->add_option("cy", move.y, "Y of the centre, relative to the start")->required();
    circle->add_option("--direction", move.direction, "0 clockwise, 1 counter-clockwise")
        ->check(CLI::Range(0, 1))
        ->capture_default_str();
    moveCommon(circle);
    circle->footer(durations + "Example: kivo move circle -1500 800 --direction 0 --speed 80 --svg circle.svg");
    CLI::App *arc = moveCmd->add_subcommand("arc", "arc to the end point EX EY with a signed radius");
    arc->add_option("ex", move.x, "X of the end point, relative to the start")->required();
    arc->add_option("ey", move.y, "Y of the end point, relative to the start")->required();
    arc->add_option("radius", move.radius, "radius; negative for the long way round")->required();
    arc->add_option("--direction", move.direction, "0 clockwise, 1 counter-clockwise")
        ->check(CLI::Range(0, 1))
        ->capture_default_str();
    moveCommon(arc);
    arc->footer(durations + "Example: kivo move arc 2000 0 1500 --direction 0 --constant --speed 50 --svg arc.svg");

    // The served controller.
    const auto serveOptions = [](CLI::App *command, ServeCommandOptions &o) {
        // These options are registered for both serve and run, on different structs: `serve`
        // itself and the `serve` member inside `run`. An option added here appears in both
        // commands; one for serve alone, like the panel's or --tcp, is added after the call.
        command->add_option("--socket", o.socket, "the socket to listen on (default: under $XDG_RUNTIME_DIR)");
        command->add_option("--module", o.module,
                            "module in the simulated slot (default: the scenario's, else " +
                                std::string(kDefaultModule) + "): " + moduleNames());
        command->add_option("--scenario", o.scenario, "set up the simulated world from this TOML file");
        command->add_option("--state", o.stateFile, "keep the EEPROM, flash and module memories in this file");
        command->add_option("--clock", o.clock, "virtual (time moves with requests and sleeps) or real")
            ->capture_default_str();
        command->add_option("--speed", o.speed, "real clock: virtual seconds per wall second")->capture_default_str();
        command->add_option("--record", o.record,
                            "record the run into this file: the world, the program's requests and every change from "
                            "outside it (kivo replay, kivo trace FILE, kivo info FILE)");
    };
    ServeCommandOptions serve;
    CLI::App *serveCmd = app.add_subcommand("serve", "one simulated controller for many programs, on a Unix socket (and TCP with --tcp)");
    serveOptions(serveCmd, serve);
    panel::addPanelOptions(*serveCmd, serve.panel);
    serveCmd->add_option("--tcp", serve.tcp,
                         "serve the same protocol on TCP as well, [ADDR:]PORT (address 127.0.0.1 unless given; "
                         "port 0: any free port); with KIVO_SIM_TOKEN in the environment clients must give that "
                         "token, and another address than loopback needs one");
    serveCmd->footer("Example: kivo serve --module 6253a --state board.state   (then: kivo set ai.3=4.2)");

    RunOptions run;
    CLI::App *runCmd = app.add_subcommand("run", "run an unmodified program on a served simulated controller: "
                                                 "kivo run [options] -- PROGRAM ARGS...");
    serveOptions(runCmd, run.serve);
    runCmd->add_option("--connect", run.connect, "use the controller served on this socket (or tcp://HOST:PORT)");
    runCmd->add_option("--svg", run.svg, "draw the motion path into this SVG file");
    runCmd->add_option("--json", run.json,
                       "write the report as JSON into this file (- for standard error), apart from the program's "
                       "own output");
    // Stops the parser at the first word that is not run's own, for the form without `--`. With
    // `--`, the program's words have already been removed before parsing and never reach CLI11.
    runCmd->prefix_command();  // PROGRAM and every word after it are the program's, untouched
    runCmd->formatter(std::make_shared<WordsFormatter>("-- PROGRAM ARGS..."));
    runCmd->footer("The program gets exactly the words after --. The report counts what the controller saw "
                   "from the program's start to its end (requests, virtual time, frames, the path it drew); kivo "
                   "run warns on stderr when the program made no request (a program that makes its own "
                   "simulator).\n"
                   "Example: kivo run --module 6546 --svg path.svg -- ./my_program --its-options");

    // Recordings.
    ReplayOptions replay;
    CLI::App *replayCmd = app.add_subcommand("replay", "run a program on a recorded world and name the first request "
                                                       "where it departs from the recording: kivo replay FILE -- "
                                                       "PROGRAM ARGS...");
    replayCmd->add_option("recording", replay.recording, "the recording (kivo serve --record, kivo run --record)")
        ->required();
    // The recording is a registered positional and takes the first free word; what follows it is
    // left in remaining(). So `kivo replay FILE PROGRAM ARGS` works as well as the form with `--`.
    replayCmd->prefix_command();
    replayCmd->formatter(std::make_shared<WordsFormatter>("-- PROGRAM ARGS..."));
    replayCmd->footer("Prints 'identical: N requests' and exits 0 when every request matches the recording, else "
                      "the first that differs, recorded and now, and exits 1.\n"
                      "Example: kivo replay run.kivorec -- ./my_program");
    // infoView is filled by the optional positional of kivo info, and only its recording field is
    // bound to an option; the request range and --vcd belong to trace.
    RecordingViewOptions traceView, infoView;
    CLI::App *traceCmd = app.add_subcommand("trace", "a recording's requests, decoded: kivo trace FILE");
    traceCmd->add_option("recording", traceView.recording, "the recording")->required();
    traceCmd->add_option("--from", traceView.from, "the first request shown (1 the first)")->capture_default_str();
    traceCmd->add_option("--count", traceView.count, "show this many requests (default: all)");
    traceCmd->add_option("--vcd", traceView.vcd,
                         "write the module's lines over the requests shown into this Value Change Dump file");
    traceCmd->footer("Example: kivo trace run.kivorec --from 1000 --count 20");
    // Not required, so that `kivo info` alone still describes a module. Whether this field is
    // empty decides between runInfo and runRecordingInfo below.
    infoCmd->add_option("recording", infoView.recording, "a recording: its world and the changes from outside");

    SignalOptions set, get, watch;
    // Builds what set, get and watch have in common and returns the command so that more options
    // can be added. `own` tells whether the command may also run on a simulator of its own; watch
    // passes false and so has no --module, --state or --scenario. Each call needs its own
    // SignalOptions, which must outlive the parsing, since the options are bound to it.
    const auto signalCommand = [&](const char *name, const char *what, SignalOptions &o, bool own) {
        CLI::App *command = app.add_subcommand(name, what);
        command->add_option("--connect", o.world.connect, "the served controller's socket or tcp://HOST:PORT (default: $KIVO_SIM, "
                                                          "else kivo serve's default socket)");
        if (own) {
            command->add_option("--module", o.slot.module, "a simulator of the command's own, with this module" +
                                                               byDefault());
            command->add_option("--state", o.world.stateFile, "a simulator of the command's own, with this state file");
            command->add_option("--scenario", o.world.scenario, "a simulator of the command's own, set up from this file");
        }
        command->add_flag("--json", o.json, "JSON output");
        // Not marked as required, so an empty list passes the parser and reaches the command's run
        // function.
        command->add_option("signals", o.items, own && std::string(name) == "set" ? "SIGNAL=VALUE..." : "SIGNAL...");
        return command;
    };
    CLI::App *setCmd = signalCommand("set", "set signals of the simulated hardware: SIGNAL=VALUE...", set, true);
    CLI::App *getCmd = signalCommand("get", "read signals of the simulated hardware: SIGNAL...", get, true);
    CLI::App *watchCmd = signalCommand("watch", "a line for every change of the signals, with virtual time", watch, false);
    watchCmd->add_option("--count", watch.count, "stop after this many lines");
    watchCmd->add_option("--interval", watch.intervalMs, "at most one line per signal in this many ms of virtual time");
    watchCmd->add_option("--svg", watch.svg,
                         "draw the values over virtual time into this SVG file (with --count): each digital signal "
                         "in a lane of its own, as steps from its value at the start");
    watchCmd->add_flag("--rising", watch.rising, "of digital signals, show only changes from 0 to 1");
    watchCmd->add_flag("--falling", watch.falling,
                       "of digital signals, show only changes from 1 to 0 (both flags: every change)");
    setCmd->footer("Example: kivo set ai.3=4.2 di.5=1");
    getCmd->footer("Example: kivo get ai.3 clock.us --json");
    watchCmd->footer("--count counts the lines shown: with --rising or --falling, the edges that pass; the SVG "
                     "still draws every change.\n"
                     "Example: kivo watch do.0 do.1 --count 10 --json");

    // Compares with every registered command: with an empty filter, get_subcommands lists them
    // all, while the call without an argument would give only the parsed ones, of which there are
    // none yet.
    const auto known = [&app](const std::string &name) {
        for (const CLI::App *sub : app.get_subcommands({}))
            if (sub->get_name() == name) return true;
        return false;
    };
    // Runs before the parser so that the message can name the wrong word and list the commands. A
    // first word starting with '-' is let through, since it may be --help or --version, and so are
    // an empty command line and an empty word, which are left to CLI11.
    if (!args.empty() && !args.front().empty() && args.front()[0] != '-' && !known(args.front())) {
        // The list is written out by hand, unlike the check above, which follows the registered
        // commands. A new command has to be added to this text too.
        err << "kivo: no command '" << args.front() << "' (commands: detect, info, call, tour, move, serve, run, replay, trace, set, get, watch; kivo --help)\n";
        return kExitUsage;
    }
    // A shape of move that does not exist is named, as an unknown command is.
    if (args.size() > 1 && args[0] == "move" && !args[1].empty() && args[1][0] != '-' &&
        args[1] != "line" && args[1] != "circle" && args[1] != "arc") {
        err << "kivo move: no shape '" << args[1] << "' (shapes: line, circle, arc; kivo move --help)\n";
        return kExitUsage;
    }
    // kivo run: the words after the first -- are the program's, as they are
    // (the option parser would take them apart).
    std::vector<std::string> parsed = args;
    // Stays empty for the other commands and when there is no `--`; parsed is then the whole
    // command line.
    std::vector<std::string> program;
    if (!args.empty() && (args.front() == "run" || args.front() == "replay")) {
        // The search starts behind the command's name and stops at the first `--`; later ones
        // belong to the program. For `run --svg p.svg -- ./prog -- x`, parsed becomes `run --svg
        // p.svg` and program becomes `./prog -- x`. The separator itself goes into neither.
        const auto separator = std::find(args.begin() + 1, args.end(), std::string("--"));
        if (separator != args.end()) {
            program.assign(separator + 1, args.end());
            parsed.assign(args.begin(), separator);
        }
    }
    // CLI11's parse for a vector takes the words from the back, so they must be in reverse order
    // and without the program's name: `get ai.3 --json` is handed over as `--json ai.3 get`.
    // Passed in the normal order, the last word would be read as the command.
    std::vector<std::string> reversed(parsed.rbegin(), parsed.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        // Help and version requests arrive here as exceptions too. exit prints them to `out` and
        // returns 0, and prints real errors to `err` with one of CLI11's own codes; all of those
        // become kExitUsage, to keep to the statuses in commands.h.
        const int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }

    // A subcommand converts to true when it was parsed.
    if (*detectCmd) return runDetect(detect, out, err);
    // Has to stand before the plain info test, which is also true when a recording was named and
    // would ignore the file.
    if (*infoCmd && !infoView.recording.empty()) return runRecordingInfo(infoView, out, err);
    if (*infoCmd) return runInfo(info, out, err);
    if (*traceCmd) return runRecordingTrace(traceView, out, err);
    if (*replayCmd) {
        const bool separated = std::find(args.begin(), args.end(), std::string("--")) != args.end();
        replay.program = replayCmd->remaining();
        // Puts back a `--` that stood behind the program's name and was taken out by the split.
        // For `replay FILE ./prog a -- b`, remaining() is `./prog a` and program is `b`, so the
        // result is `./prog a -- b`. For `replay FILE -- ./prog a`, remaining() is empty: the `--`
        // was kivo's own separator and is dropped.
        if (separated && !replay.program.empty()) replay.program.push_back("--");
        replay.program.insert(replay.program.end(), program.begin(), program.end());
        return runReplay(replay, out, err);
    }
    if (*callCmd) {
        // prefix_command leaves the function names, their arguments and the separating commas here
        // in the order typed; runCall splits them into calls.
        call.words = callCmd->remaining();
        return runCall(call, out, err);
    }
    if (*tourCmd) return runTour(tour, out, err);
    if (*serveCmd) return runServe(serve, out, err);
    if (*runCmd) {
        // PROGRAM ARGS without a --; a -- after PROGRAM is the program's own.
        const bool separated = std::find(args.begin(), args.end(), std::string("--")) != args.end();
        run.program = runCmd->remaining();
        // Rebuilds the program's words in the same way as for replay. The test for an empty list
        // tells the two uses apart: only when words of the program came before the `--` does it
        // belong to the program.
        if (separated && !run.program.empty()) run.program.push_back("--");
        run.program.insert(run.program.end(), program.begin(), program.end());
        return runRun(run, out, err);
    }
    if (*setCmd) return runSet(set, out, err);
    if (*getCmd) return runGet(get, out, err);
    if (*watchCmd) return runWatch(watch, out, err);
    if (*moveCmd) {
        // Exactly one shape was parsed, so what is neither line nor circle is an arc. A further
        // shape needs a test of its own here, and its name in the check and the message near the
        // top of the argument handling.
        move.shape = *line ? "line" : *circle ? "circle" : "arc";
        // The bar needs a terminal, which the caller reports through `interactive`, and it is left
        // out with --json so that it does not mix with the JSON output.
        move.progress = interactive && !move.json;
        return runMove(move, out, err);
    }
    // Not reached while each registered command has its branch above, because parse fails when no
    // command is given. A command registered without a branch would end here, with a usage status
    // and no message.
    return kExitUsage;
}

}  // namespace kivo::tool
