// kivo replay: the recorded world started again, the program run on it as
// kivo run runs one, each outside change applied where it landed, and each
// request held against the recording as it arrives. kivo trace FILE and kivo
// info FILE show a recording.
#include <cstdint>
#include <ostream>
#include <thread>
#include <unistd.h>

#include "commands.h"
#include "modules.h"
#include "recording.h"
#include "replay_check.h"
#include "replay_world.h"
#include "serve_commands.h"
#include "socket_server.h"

namespace kivo::tool {
namespace {

bool openRecording(const std::string &path, serve::RecordingReader &reader, const char *command, std::ostream &err) {
    std::string error;
    if (reader.open(path, error)) return true;
    err << "kivo " << command << ": " << error << "\n";
    return false;
}

// The call as it came, then what the controller's trace made of it.
void printCall(const char *label, const std::vector<uint8_t> &body, const std::vector<DecodedLine> &lines,
               std::ostream &out) {
    out << label << serve::describeCall(body) << "\n";
    for (const DecodedLine &line : lines) out << "            " << line.text << "\n";
}

// The recorded request and the one made, each decoded on the world as it was
// just before it.
void printDeparture(serve::RecordingReader &reader, const serve::ReplayOutcome &o, std::ostream &out) {
    const bool real = reader.world().clock == serve::ClockMode::Real;
    out << "kivo replay: the program departs from the recording at request " << o.request << " (virtual time "
        << formatTime(o.timeUs) << ")\n";
    const auto decodeAt = [&](const std::vector<uint8_t> &body) {
        serve::ReplayWorld world;
        std::string error;
        if (!serve::worldBefore(reader, o.request, world, error)) return std::vector<DecodedLine>{{0, "(" + error + ")"}};
        return world.controller().withSim([&](KivoSim *sim) { return serve::decodedCall(sim, body, real); });
    };
    if (o.recordingEnded)
        out << "  recorded: nothing: the recording ends after request " << o.matched << "\n";
    else
        printCall("  recorded: ", o.recorded, decodeAt(o.recorded), out);
    if (o.programEnded)
        out << "  now:      nothing: the program ended after request " << o.matched << "\n";
    else
        printCall("  now:      ", o.made, decodeAt(o.made), out);
    if (o.programThreads > 1 && o.laterInRecording)
        out << "  The program runs " << o.programThreads
            << " threads, and the recording has this request a little later: its threads reached the controller "
               "in another order than in the recorded run. That is the program's own nondeterminism, not a fault "
               "of the replay.\n";
    else if (o.programThreads > 1)
        out << "  The program runs " << o.programThreads
            << " threads: where they reach the controller in another order than in the recorded run, that is the "
               "program's own nondeterminism, not a fault of the replay.\n";
}

}  // namespace

int runReplay(const ReplayOptions &options, std::ostream &out, std::ostream &err) {
    serve::RecordingReader reader;
    if (!openRecording(options.recording, reader, "replay", err)) return kExitUsage;
    if (options.program.empty()) {
        err << "kivo replay: name the program to run after --\n";
        return kExitUsage;
    }
    std::string error;
    const std::string library = connectLibrary(error);
    if (library.empty()) {
        err << "kivo replay: " << error << "\n";
        return kExitUsage;
    }
    serve::ReplayWorld world;
    if (!world.start(reader.world(), error)) {
        err << "kivo replay: " << error << "\n";
        return kExitUsage;
    }
    const std::string folder = runFolder(error);
    if (folder.empty()) {
        err << "kivo replay: " << error << "\n";
        return kExitUsage;
    }
    const std::string socket = folder + "/sim.sock";
    serve::ReplayCheck check(reader);
    int status = -1;
    {
        serve::SocketServer server(world.controller());
        server.setTap(&check);
        if (!server.listen(socket, error)) {
            err << "kivo replay: " << error << "\n";
            ::rmdir(folder.c_str());
            return kExitUsage;
        }
        std::thread serving([&] { server.run(); });
        status = runProgram(options.program, socket, library, error);
        server.stop();
        serving.join();
    }
    ::rmdir(folder.c_str());
    if (status < 0) {
        err << "kivo replay: " << error << "\n";
        return kExitUsage;
    }
    world.controller().withSim([&](KivoSim *sim) { check.programEnded(sim); });
    const serve::ReplayOutcome &o = check.outcome();
    if (!o.damage.empty()) {
        err << "kivo replay: " << o.damage << " (after request " << o.matched << ")\n";
        return kExitUsage;
    }
    if (o.departed) {
        printDeparture(reader, o, out);
        return kExitFailed;
    }
    out << "identical: " << o.matched << " requests\n";
    if (reader.cutOff())
        out << "kivo replay: the recording was cut off (" << reader.cutOffNote() << "): it replays up to its last "
            << "whole chunk" << (o.unchecked ? "; the program's requests after it were not checked" : "") << "\n";
    return kExitOk;
}

int runRecordingTrace(const RecordingViewOptions &options, std::ostream &out, std::ostream &err) {
    serve::RecordingReader reader;
    if (!openRecording(options.recording, reader, "trace", err)) return kExitUsage;
    serve::ReplayWorld world;
    std::string error;
    if (!world.start(reader.world(), error)) {
        err << "kivo trace: " << error << "\n";
        return kExitUsage;
    }
    const bool real = reader.world().clock == serve::ClockMode::Real;
    const uint64_t last = options.count == 0 || options.count > UINT64_MAX - options.from
                              ? UINT64_MAX
                              : options.from + options.count - 1;
    world.controller().withSim([&](KivoSim *sim) {
        serve::Record record;
        TraceDecoder decoder(kivosim_module_name(sim));
        const auto print = [&](uint64_t request, const std::vector<DecodedLine> &lines) {
            for (const DecodedLine &line : lines)
                out << "#" << request << "\t" << formatTime(line.timeUs) << "  " << line.text << "\n";
        };
        uint64_t lastShown = 0;
        while (reader.next(record, error)) {
            const bool shown = record.index >= options.from && record.index <= last;
            if (record.kind == serve::Record::Kind::Request) {
                if (record.index > last) break;
                if (!shown) {
                    kivosim_trace_enable(sim, 0);
                    serve::playRecord(sim, record, real);
                    kivosim_trace_enable(sim, 1);
                    continue;
                }
                if (!options.vcd.empty() && record.index == options.from) kivosim_record_lines(sim, 1);
                print(record.index, serve::decodedCall(sim, record.body, real, &decoder));
                lastShown = record.index;
                continue;
            }
            serve::playRecord(sim, record, real);
            const bool nextShown = record.index + 1 >= options.from && record.index + 1 <= last;
            if (record.kind == serve::Record::Kind::Signal && nextShown)
                out << "outside\t" << formatTime(kivosim_now_us(sim)) << "  " << record.name << " = " << record.value
                    << "\n";
            else if (record.kind == serve::Record::Kind::Call && nextShown)
                out << "outside\t" << formatTime(kivosim_now_us(sim)) << "  another client: "
                    << serve::describeCall(record.body) << "\n";
        }
        decoder.finish();
        print(lastShown, decoder.takeLines());
        if (!options.vcd.empty() && error.empty() && !kivosim_write_vcd(sim, options.vcd.c_str()))
            error = "cannot write " + options.vcd + " (or no request was shown)";
    });
    if (!error.empty()) {
        err << "kivo trace: " << error << "\n";
        return kExitUsage;
    }
    if (reader.cutOff()) err << "kivo trace: the recording was cut off (" << reader.cutOffNote() << ")\n";
    return kExitOk;
}

int runRecordingInfo(const RecordingViewOptions &options, std::ostream &out, std::ostream &err) {
    serve::RecordingReader reader;
    if (!openRecording(options.recording, reader, "info", err)) return kExitUsage;
    const serve::RecordedWorld &w = reader.world();
    const ModuleChoice *module = findModule(w.module.empty() ? kDefaultModule : w.module);
    out << "recording of library " << w.libraryVersion << ", simulator " << w.simulatorVersion << "\n"
        << "  module       "
        << (w.module.empty() && !w.scenarioText.empty() ? std::string("the scenario's")
            : module != nullptr                         ? displayName(*module)
                                                        : w.module)
        << "\n"
        << "  scenario     " << (w.scenarioText.empty() ? "none" : std::to_string(w.scenarioText.size()) + " bytes")
        << "\n"
        << "  state file   "
        << (!w.hasStateFile        ? std::string("none")
            : w.stateFileExisted   ? std::to_string(w.stateFile.size()) + " bytes at the start"
                                   : std::string("new (not there at the start)"))
        << "\n"
        << "  clock        " << (w.clock == serve::ClockMode::Real ? "real, speed " + std::to_string(w.speed) +
                                                                        " (replayed on the virtual clock)"
                                                                  : std::string("virtual"))
        << "\n"
        << "  requests     " << reader.requests()
        << (reader.cutOff() ? " (cut off: " + reader.cutOffNote() + ")" : std::string()) << "\n";
    serve::Record record;
    std::string error;
    uint64_t outside = 0;
    while (reader.next(record, error)) {
        if (record.kind == serve::Record::Kind::Signal) {
            ++outside;
            out << "  outside      after request " << record.index << ": " << record.name << " = " << record.value
                << "\n";
        } else if (record.kind == serve::Record::Kind::Call) {
            ++outside;
            if (outside <= 1000)
                out << "  outside      after request " << record.index << ": another client: "
                    << serve::describeCall(record.body) << "\n";
        }
    }
    if (!error.empty()) {
        err << "kivo info: " << error << "\n";
        return kExitUsage;
    }
    out << "  changes      " << outside << " from outside the program\n";
    return kExitOk;
}

}  // namespace kivo::tool
