// kivo run: an unmodified program on a served controller. The program's
// platform calls go through libkivosim_connect.so (LD_PRELOAD) to the socket
// that KIVO_SIM names: a server of kivo run's own, or one given by --connect.
// At the end: what the hardware saw, and the program's exit status.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "client.h"
#include "commands.h"
#include "hardware_report.h"
#include "modules.h"
#include "path_writers.h"
#include "run_recorder.h"
#include "serve_commands.h"
#include "socket_server.h"

extern char **environ;

namespace kivo::tool {
namespace {

// "/usr/bin/kivo" gives "/usr/bin", and a name without a slash gives the current folder.
std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool isFile(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// libkivosim_connect.so: KIVO_CONNECT_LIBRARY, or beside the kivo program
// (../lib in a build, the library folder of an installed tree).
std::string connectLibrary(std::string &error) {
    // When the variable is set it decides alone: a wrong path is an error and the search beside
    // the program is not tried.
    if (const char *named = std::getenv("KIVO_CONNECT_LIBRARY")) {
        if (isFile(named)) return named;
        error = std::string("KIVO_CONNECT_LIBRARY names no file: ") + named;
        return "";
    }
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written
    // below.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        const std::string bin = folderOf(self);
#ifdef KIVO_BIN_TO_LIB
        const std::string installed = bin + "/" KIVO_BIN_TO_LIB "/libkivosim_connect.so";
#else
        const std::string installed = bin + "/../lib/libkivosim_connect.so";
#endif
        // The build tree's place is tried before the installed one. Without KIVO_BIN_TO_LIB the
        // two are the same path.
        for (const std::string &candidate : {bin + "/../lib/libkivosim_connect.so", installed}) {
            if (isFile(candidate)) return candidate;
        }
    }
    error = "libkivosim_connect.so not found beside the kivo program (set KIVO_CONNECT_LIBRARY)";
    return "";
}

// A private folder for the socket of kivo run's own server.
std::string runFolder(std::string &error) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp") + "/kivo-run-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so pattern is the real folder name
    // afterwards. It creates the folder with access for its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::string("cannot make a folder for the socket: ") + std::strerror(errno);
        return "";
    }
    return pattern;
}

// Starts the program with the connect library and the socket in its
// environment; its exit status (128 + signal when a signal ended it), or -1.
int runProgram(const std::vector<std::string> &program, const std::string &socket, const std::string &library,
               std::string &error) {
    std::vector<std::string> environment;
    std::string preload = library;
    std::string sanitizer;
    // Copies the environment but holds back three variables, which are added again below. Leaving
    // the old entries in would give the program duplicates, and a lookup may then find the old
    // value.
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("KIVO_SIM=", 0) == 0) continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer = entry.substr(13);
            continue;
        }
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            // The connect library stays in front of libraries that were already preloaded:
            // "old.so" becomes "<library>:old.so".
            preload += ":" + entry.substr(11);
            continue;
        }
        environment.push_back(entry);
    }
    environment.push_back("KIVO_SIM=" + socket);
    environment.push_back("LD_PRELOAD=" + preload);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build: the connect library brings the sanitizer's runtime along.
    sanitizer += std::string(sanitizer.empty() ? "" : ":") + "verify_asan_link_order=0";
#endif
    // Options the user had set are handed on in an ordinary build as well; an empty value is
    // dropped.
    if (!sanitizer.empty()) environment.push_back("ASAN_OPTIONS=" + sanitizer);
    std::vector<char *> argv, envp;
    // argv and envp hold pointers into the strings of program and environment, so neither vector
    // may change between here and the spawn.
    for (const std::string &a : program) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : environment) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH for a name without a slash. Failure comes back as the return
    // value, not in errno, hence strerror(spawned).
    const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        error = "cannot start " + program.front() + ": " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    // A signal handled by kivo can interrupt the wait while the program still runs, so EINTR waits
    // again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("lost the program: ") + std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a program ended by signal 11 gives 139.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

namespace {

std::string pathOfReport(const nlohmann::json &report, const std::string &title) {
    PathRecord record;
    record.title = title;
    record.idealCurve = false;  // a program's path has no curve to hold it against
    if (report.contains("path"))
        for (const auto &p : report["path"]) record.path.push_back({p[1].get<double>(), p[2].get<double>()});
    return pathSvg(record);
}

// The served controller's report now: of kivo run's own server, or of the one
// given by --connect. false with the reason.
bool servedReport(serve::ServedController *controller, serve::SocketServer *server, const std::string &socket,
                  nlohmann::json &report, std::string &error) {
    if (controller != nullptr) {
        report = controller->withSim([&](KivoSim *sim) { return serve::hardwareReport(sim, server->requests()); });
        return true;
    }
    std::string json;
    auto client = serve::Client::connect(socket, error);
    if (!client || !client->report(json, error)) return false;
    report = nlohmann::json::parse(json, nullptr, false);
    if (report.is_object()) return true;
    error = "the report is not JSON";
    return false;
}

uint64_t counted(const nlohmann::json &j, const char *key) {
    return j.contains(key) && j[key].is_number_unsigned() ? j[key].get<uint64_t>() : 0;
}

// The program's share of what the controller saw: the requests, virtual time
// and frames from its start to its end, and the path it drew (the points added
// since its start). A served controller keeps counting for every client.
nlohmann::json programShare(const nlohmann::json &before, const nlohmann::json &after) {
    nlohmann::json share = after;
    share["requests"] = counted(after, "requests") - counted(before, "requests");
    share["virtual_us"] = counted(after, "virtual_us") - counted(before, "virtual_us");
    share["started_at_us"] = counted(before, "virtual_us");
    if (after.contains("frames") && before.contains("frames"))
        for (auto &[key, value] : share["frames"].items()) value = counted(after["frames"], key.c_str()) -
                                                                   counted(before["frames"], key.c_str());
    if (after.contains("path")) {
        const size_t first = before.contains("path") ? before["path"].size() : 0;
        nlohmann::json path = nlohmann::json::array();
        for (size_t i = first; i < after["path"].size(); ++i) path.push_back(after["path"][i]);
        share["path"] = path;
    }
    return share;
}

// Where moves ended: a point that the card stayed at (the next point is at the
// same place) or the last one.
std::vector<std::pair<int64_t, int64_t>> endPoints(const nlohmann::json &path) {
    std::vector<std::pair<int64_t, int64_t>> ends;
    const auto at = [&](size_t i) { return std::make_pair(path[i][1].get<int64_t>(), path[i][2].get<int64_t>()); };
    for (size_t i = 0; i < path.size(); ++i) {
        const bool stayed = i + 1 == path.size() || at(i + 1) == at(i);
        const bool repeat = i > 0 && at(i - 1) == at(i);
        if (stayed && !repeat) ends.push_back(at(i));
    }
    return ends;
}

// The module as a person reads it: the simulator's name, and the library's beside it.
std::string shownModule(const std::string &model) {
    const ModuleChoice *module = findModule(model);
    return module != nullptr ? displayName(*module) : model;
}

void printReport(const nlohmann::json &r, int status, const std::string &program, std::ostream &out) {
    out << "kivo run: " << program << " exited with status " << status << "\n"
        << "  module       " << shownModule(r.value("module", std::string("?"))) << "\n"
        << "  requests     " << counted(r, "requests") << " platform requests\n"
        << "  time         " << static_cast<double>(counted(r, "virtual_us")) / 1e6 << " s of virtual time\n";
    if (r.contains("frames")) {
        const auto &f = r["frames"];
        out << "  frames       " << f["good"] << " good, " << f["bad"] << " bad, " << f["repeated"] << " repeated, "
            << f["overflowed"] << " overflowed, " << f["rejected"] << " rejected\n";
        const auto &path = r["path"];
        if (!path.empty()) {
            out << "  path         " << path.size() << " corners from (" << path.front()[1] << ", " << path.front()[2]
                << ") to (" << path.back()[1] << ", " << path.back()[2] << ")\n";
            const auto ends = endPoints(path);
            constexpr size_t kShown = 12;
            out << "  end points  ";
            for (size_t i = ends.size() > kShown ? ends.size() - kShown : 0; i < ends.size(); ++i)
                out << " (" << ends[i].first << ", " << ends[i].second << ")";
            out << (ends.size() > kShown ? " (the last " + std::to_string(kShown) + " of " +
                                               std::to_string(ends.size()) + ")\n"
                                         : std::string("\n"));
        }
        if (r.contains("position")) out << "  position     (" << r["position"][0] << ", " << r["position"][1] << ")\n";
    }
}

}  // namespace

int runRun(const RunOptions &options, std::ostream &out, std::ostream &err) {
    if (options.program.empty()) {
        err << "kivo run: name the program to run after --\n";
        return kExitUsage;
    }
    std::string error;
    for (const std::string &file : {options.svg, options.json == "-" ? std::string() : options.json}) {
        if (!file.empty() && !canWriteFile(file, error)) {
            err << "kivo run: " << error << "\n";
            return kExitUsage;
        }
    }
    const std::string library = connectLibrary(error);
    if (library.empty()) {
        err << "kivo run: " << error << "\n";
        return kExitUsage;
    }

    std::unique_ptr<serve::ServedController> controller;
    serve::RunRecorder recorder;
    std::unique_ptr<serve::SocketServer> server;
    std::thread serving;
    std::string folder, socket = options.connect;
    if (socket.empty()) {
        serve::ServeOptions serveOptions;
        std::string ignored;
        ServeCommandOptions own = options.serve;
        if (own.socket.empty()) {
            folder = runFolder(error);
            if (folder.empty()) {
                err << "kivo run: " << error << "\n";
                return kExitUsage;
            }
            own.socket = folder + "/sim.sock";
        }
        if (!resolveServe(own, serveOptions, socket, err)) return kExitUsage;
        controller = std::make_unique<serve::ServedController>();
        const bool recording = !options.serve.record.empty();
        if ((recording && !recorder.prepare(serveOptions, error)) || !controller->start(serveOptions, error) ||
            (recording && !recorder.open(options.serve.record, *controller, error))) {
            err << "kivo run: " << error << "\n";
            if (!folder.empty()) ::rmdir(folder.c_str());
            return kExitUsage;
        }
        server = std::make_unique<serve::SocketServer>(*controller);
        if (recording) server->setTap(&recorder);
        if (!server->listen(socket, error)) {
            err << "kivo run: " << error << "\n";
            if (!folder.empty()) ::rmdir(folder.c_str());
            return kExitUsage;
        }
        serving = std::thread([&] { server->run(); });
    } else if (!options.serve.module.empty() || !options.serve.scenario.empty() || !options.serve.stateFile.empty() ||
               !options.serve.record.empty()) {
        err << "kivo run: --module, --scenario, --state and --record set up a server of kivo run's own, not one "
               "given by --connect (record that server with kivo serve --record)\n";
        return kExitUsage;
    }

    nlohmann::json before, report;
    if (!servedReport(controller.get(), server.get(), socket, before, error)) {
        err << "kivo run: no report from " << socket << ": " << error << "\n";
        return kExitUsage;
    }
    const int status = runProgram(options.program, socket, library, error);
    const std::string runError = error;
    int result = status;
    const bool reported = servedReport(controller.get(), server.get(), socket, report, error);
    if (controller) {
        server->stop();
        serving.join();
        server.reset();
        std::string saveError;
        if (!options.serve.record.empty() && !recorder.close(*controller, saveError)) {
            err << "kivo run: " << saveError << "\n";
            result = kExitUsage;
        }
        if (!controller->saveState(saveError)) {
            err << "kivo run: the state could not be saved: " << saveError << "\n";
            result = kExitUsage;
        }
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
    if (!reported) {
        err << "kivo run: no report from " << socket << ": " << error << "\n";
        return status < 0 ? kExitUsage : status;
    }
    if (status < 0) {
        err << "kivo run: " << runError << "\n";
        return kExitUsage;
    }
    report = programShare(before, report);
    if (counted(report, "requests") == 0)
        err << "kivo run: warning: " << options.program.front()
            << " made no request to the served controller (does it make a simulator of its own, or not use the "
               "library?)\n";
    if (!options.json.empty()) {
        report["exit_status"] = status;
        const std::string json = report.dump(2) + "\n";
        if (options.json == "-") {
            err << json;
        } else if (!writeFile(options.json, json, error)) {
            err << "kivo run: " << error << "\n";
            return kExitUsage;
        }
    } else {
        printReport(report, status, options.program.front(), out);
    }
    if (!options.svg.empty()) {
        if (!writeFile(options.svg, pathOfReport(report, options.program.front()), error)) {
            err << "kivo run: " << error << "\n";
            return kExitUsage;
        }
        if (options.json.empty()) out << "  svg          " << options.svg << "\n";
    }
    return result;
}

}  // namespace kivo::tool
