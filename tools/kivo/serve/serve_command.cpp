// kivo serve: one simulated controller for every client of a Unix-domain
// socket (and of a TCP port with --tcp), until SIGINT or SIGTERM; then the
// state file is saved and the socket removed.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "commands.h"
#include "http_access.h"
#include "http_panel.h"
#include "modules.h"
#include "run_recorder.h"
#include "serve_commands.h"
#include "socket_server.h"
#include "socket_io.h"

namespace kivo::tool {
namespace {

// Set before the handlers are installed and cleared after they are taken out, so onSignal finds
// either a live server or null.
serve::SocketServer *running = nullptr;

// The panel reaches the served simulator as a client does: one turn at a time.
class PanelAccess : public panel::ServedSimulator {
public:
    explicit PanelAccess(serve::ServedController &controller) : controller_(controller) {}
    void withSim(const std::function<void(KivoSim *)> &use) override {
        // Going through withSim rather than readSim means that panel uses queue with the socket
        // clients and are announced to the change listeners.
        controller_.withSim([&](KivoSim *sim) { use(sim); });
    }

private:
    serve::ServedController &controller_;
};

// Asks the server to stop and nothing more; runServe does the closing and saving on its own thread
// once run() has returned.
void onSignal(int) {
    if (running != nullptr) running->stop();
}

// --tcp [ADDR:]PORT; the token comes from the environment, which the process
// list does not show to other users.
bool listenTcp(serve::SocketServer &server, const std::string &text, std::ostream &err) {
    panel::HttpAddress address;
    std::string error;
    if (!panel::parseHttpAddress(text, address, error)) {
        err << "kivo serve: --tcp " << text << ": " << error << "\n";
        return false;
    }
    const char *token = std::getenv(serve::kTokenVariable);
    if (!server.listenTcp(address.host, address.port, token != nullptr ? token : "", error)) {
        err << "kivo serve: " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace

bool resolveServe(const ServeCommandOptions &options, serve::ServeOptions &serveOptions, std::string &socket,
                  std::ostream &err) {
    serveOptions.module = options.module;
    serveOptions.scenario = options.scenario;
    serveOptions.stateFile = options.stateFile;
    // Only "real" is assigned. "virtual" relies on the caller passing a fresh ServeOptions, whose
    // clock starts as Virtual, and any other word is refused.
    if (options.clock == "real") {
        serveOptions.clock = serve::ClockMode::Real;
    } else if (options.clock != "virtual") {
        err << "kivo: --clock is virtual or real, not '" << options.clock << "'\n";
        return false;
    }
    serveOptions.speed = options.speed;
    socket = options.socket;
    if (socket.empty()) {
        std::string error;
        socket = serve::defaultSocketPath(error);
        // An empty path is how the default lookup reports failure, with its reason in `error`.
        if (socket.empty()) {
            err << "kivo: " << error << "; name a socket with --socket PATH\n";
            return false;
        }
    }
    return true;
}

// The locals are declared in the order they depend on each other, so any return destroys the panel
// first, then its access object, then the server, and the controller last.
int runServe(const ServeCommandOptions &options, std::ostream &out, std::ostream &err) {
    serve::ServeOptions serveOptions;
    std::string socket;
    if (!resolveServe(options, serveOptions, socket, err)) return kExitUsage;
    panel::HttpPanelOptions panelOptions;
    bool withPanel = false;
    if (!panel::panelOptions(options.panel, panelOptions, withPanel, err)) return kExitUsage;
    serve::ServedController controller;
    serve::RunRecorder recorder;
    const bool recording = !options.record.empty();
    std::string error;
    // The order matters: prepare() must read the state file before the controller can change it,
    // and open() needs the started controller for its final clock, speed and virtual time. The
    // first step that fails skips the rest and leaves its message in `error`.
    if ((recording && !recorder.prepare(serveOptions, error)) || !controller.start(serveOptions, error) ||
        (recording && !recorder.open(options.record, controller, error))) {
        err << "kivo serve: " << error << "\n";
        return kExitUsage;
    }
    serve::SocketServer server(controller);
    // The tap is in place before the server listens, so the first client's first call is recorded
    // too.
    if (recording) server.setTap(&recorder);
    if (!server.listen(socket, error)) {
        err << "kivo serve: " << error << "\n";
        return kExitUsage;
    }
    if (!options.tcp.empty() && !listenTcp(server, options.tcp, err)) return kExitUsage;
    PanelAccess panelAccess(controller);
    std::unique_ptr<panel::HttpPanel> frontPanel;
    if (withPanel) {
        panelOptions.tokenFile = server.path() + ".http-token";  // a token the panel makes is kept beside the socket
        frontPanel = std::make_unique<panel::HttpPanel>(panelAccess, panelOptions);
        if (!frontPanel->start(error)) {
            err << "kivo serve: " << error << "\n";
            return kExitUsage;
        }
    }
    // Module and clock are read back from the controller, because a scenario can decide either
    // one. A name that findModule does not know is printed as it stands.
    const ModuleChoice *served = findModule(controller.moduleName());
    out << "kivo serve: " << (served != nullptr ? displayName(*served) : controller.moduleName()) << " in the slot, "
        << (controller.options().clock == serve::ClockMode::Real ? "real" : "virtual") << " clock, listening on "
        << server.path() << "\n"
        << "  export KIVO_SIM=" << server.path() << "\n";
    if (!server.tcpAddress().empty()) out << "  over TCP: export KIVO_SIM=" << server.tcpAddress() << "\n";
    if (frontPanel)
        out << "  panel: " << frontPanel->url() << (frontPanel->readOnly() ? " (read only)" : "") << "\n";
    // run() blocks until the server stops, so without the flush a script reading this output
    // through a pipe might wait for the export line.
    out.flush();
    running = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The previous actions are kept so that they can be put back after serving.
    struct sigaction oldInt{}, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    server.run();
    // From here a second signal acts as it did before runServe, so it can interrupt the closing
    // steps below.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    running = nullptr;
    // The panel can still change the simulator, so it stops before the recording gets its end and
    // the state is saved.
    if (frontPanel) frontPanel->stop();
    out << "kivo serve: stopped after " << server.requests() << " platform requests\n";
    if (recording && !recorder.close(controller, error)) {
        err << "kivo serve: " << error << "\n";
        return kExitUsage;
    }
    if (recording) out << "kivo serve: recorded " << recorder.requests() << " requests of the program in " << options.record << "\n";
    // Saving comes last so that the file holds what the clients and the panel did up to the end.
    if (!controller.saveState(error)) {
        err << "kivo serve: the state could not be saved: " << error << "\n";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace kivo::tool
