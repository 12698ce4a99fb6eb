// One simulated controller installed as the library's platform for the life of
// the object; the default platform comes back when it ends.
//
// The tool puts its own table in front of the simulator's: every entry goes on
// to the simulator unchanged, and the requests and virtual time spent since the
// last arm() are counted. A library call that waits on hardware which never
// answers (a handshake on a module without that card) would otherwise keep the
// tool busy for ever. Past the budget the session gives up: the module leaves
// the slot, and from then on the bus reads as empty (every bit high) and the
// platform refuses requests (every read 0) in turns, so each wait of the
// library sees what ends it and the call returns. check() then reports the
// give-up with HardwareWait; no exception passes through the library.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "kivosim.h"
#include "modules.h"

namespace kivo::serve {
class Client;
}

namespace kivo::tool {

struct HardwareWait : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Session {
public:
    // Budget of one armed call: requests and virtual microseconds. The
    // requests are well above the longest finite wait of the library (the
    // counter EEPROM's 327670 ready polls of three requests each).
    static constexpr uint64_t kRequestBudget = 2000000;
    static constexpr uint64_t kTimeBudgetUs = 3600ull * 1000000ull;
    // A smaller budget for the sessions made from now on (tests), 0: the default.
    static void setRequestBudget(uint64_t requests);

    Session();
    // A session on the controller served at `socket` (kivo serve) instead of a
    // simulator of its own; ok() is false when it cannot connect (reason on err).
    Session(const std::string &socket, std::ostream &err);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // nullptr for a session on a served controller.
    KivoSim *sim() const { return sim_; }
    bool ok() const { return sim_ != nullptr || client_ != nullptr; }
    serve::Client *client() const { return client_.get(); }

    // Puts the chosen module into the slot; false when the simulator has no
    // model of it (message on stderr).
    bool insert(const ModuleChoice &choice, uint8_t plainId = kDefaultPlainId);

    // Loads the state file and then the scenario of the command line (the
    // scenario may put another module into the slot). false: refused, the
    // reason on err, nothing of the scenario applied.
    bool prepareWorld(const WorldOptions &world, std::ostream &err);
    // Starts the budget of the next library call, named in the message.
    void arm(const std::string &what);

    // After a library call: throws HardwareWait once the session has given up
    // (it stays given up: the module is gone).
    void check() const;
    bool gaveUp() const { return !gaveUp_.empty(); }

    // Virtual time goes on by this much (a served controller sleeps).
    void advanceMs(uint32_t milliseconds);

    // Virtual time in seconds, for reports (0 on a served controller).
    double seconds() const;
    uint64_t nowUs() const;

    // The end of a command: saves what its state file has not got yet. The
    // command's status, or 2 with the reason on `err` when the state could not
    // be saved (a change would be lost without a word). Without a state file
    // the status as it is. On a served controller: 2 when the server has gone.
    int finish(int status, std::ostream &err);

private:
    void installTable();
    static Session &self(void *context) { return *static_cast<Session *>(context); }
    void spend();
    void giveUp(uint64_t spentUs);
    void endWaits();
    bool refusingTurn() const;

    KivoSim *sim_;
    std::unique_ptr<serve::Client> client_;
    KivoPlatform inner_{};
    std::string armedFor_;
    uint64_t armedAtUs_ = 0;
    uint64_t requests_ = 0;
    uint64_t budget_;
    std::string gaveUp_;            // the give-up's message; empty while within budget
    uint64_t requestsGivenUp_ = 0;  // requests since the give-up
};

}  // namespace kivo::tool
