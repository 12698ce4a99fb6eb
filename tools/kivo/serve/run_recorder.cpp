/*
 * Turns a served run's platform calls, outside signal changes and real-clock steps into records
 * passed to one writer. The world is described before the controller starts, and the writer and
 * signal observer are set up after it. Records are then added inside the serving turns until the
 * observer is removed and the writer closed. One record object is reused throughout, so each path
 * sets the fields of its own kind, and any clock record goes in before the event it dates.
 */
#include "run_recorder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "capi_internal.h"
#include "commands.h"
#include "modules.h"
#include "scenario.h"

namespace kivo::serve {
namespace {

// The file's bytes; false when it cannot be read (`exists` false when it is not there).
bool readWhole(const std::string &path, std::string &bytes, bool &exists, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!in) {
        // A missing file is a success with no bytes and `exists` false, so a state file that does
        // not exist yet can still be described; other open failures are reported.
        if (errno == ENOENT) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

bool RunRecorder::prepare(const ServeOptions &options, std::string &error) {
    world_.libraryVersion = tool::libraryVersion();
    world_.simulatorVersion = simulatorVersion();
    world_.module = options.module;
    std::string stateFile = options.stateFile;
    if (!options.scenario.empty()) {
        bool exists = false;
        if (!readWhole(options.scenario, world_.scenarioText, exists, error)) return false;
        // The state file the scenario names takes the place of --state, as it does when the world starts.
        const tool::ModuleChoice *entry = tool::findModule(options.module.empty() ? tool::kDefaultModule : options.module);
        sim::Scenario scenario;
        if (exists && entry != nullptr && sim::readScenario(options.scenario, entry->model, scenario, error) &&
            !scenario.stateFile.empty())
            stateFile = scenario.stateFile;
        error.clear();  // a scenario that does not read is refused when the world starts
    }
    if (!stateFile.empty()) {
        world_.hasStateFile = true;
        if (!readWhole(stateFile, world_.stateFile, world_.stateFileExisted, error)) return false;
    }
    return true;
}

bool RunRecorder::open(const std::string &path, ServedController &controller, std::string &error) {
    // Taken from the controller rather than the command line, because a scenario may have changed
    // both during start.
    world_.clock = controller.options().clock;
    world_.speed = controller.options().speed;
    if (!writer_.open(path, world_, error)) return false;
    controller.withSim([&](KivoSim *sim) {
        sim_ = sim;
        // The baseline for clock(): no time record is written until virtual time differs from
        // this.
        lastUs_ = kivosim_now_us(sim);
        sim::observeSignalSets(sim, &RunRecorder::signalSet, this);
    });
    return true;
}

bool RunRecorder::close(ServedController &controller, std::string &error) {
    controller.withSim([&](KivoSim *sim) { sim::observeSignalSets(sim, nullptr, nullptr); });
    return writer_.close(error);
}

void RunRecorder::clock(KivoSim *sim) {
    if (world_.clock != ClockMode::Real) return;
    const uint64_t now = kivosim_now_us(sim);
    // Events at the same virtual time share one clock record.
    if (now == lastUs_) return;
    lastUs_ = now;
    record_.kind = Record::Kind::Clock;
    record_.timeUs = now;
    writer_.add(record_);
}

CallTap::Verdict RunRecorder::platformCall(uint64_t connection, int, const uint8_t *body, size_t size, KivoSim *sim,
                                           std::string &) {
    // The first connection to call keeps this role for the whole recording, even after it ends.
    if (program_ == 0) program_ = connection;
    clock(sim);
    record_.kind = connection == program_ ? Record::Kind::Request : Record::Kind::Call;
    // The request count before this record is added places an outside call between the program's
    // requests.
    record_.index = writer_.requests();
    record_.body = comparableCall(body, size);
    writer_.add(record_);
    return Verdict::Serve;
}

void RunRecorder::connectionEnded(uint64_t, KivoSim *) {}

void RunRecorder::signalSet(void *context, const char *name, double value) {
    auto *self = static_cast<RunRecorder *>(context);
    // The callback is given no simulator, so the one kept by open() supplies the time.
    self->clock(self->sim_);
    self->record_.kind = Record::Kind::Signal;
    self->record_.index = self->writer_.requests();
    self->record_.name = name;
    self->record_.value = value;
    self->writer_.add(self->record_);
}

}  // namespace kivo::serve
