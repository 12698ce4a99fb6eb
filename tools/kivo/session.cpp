/*
 * Puts a counting table between the library and a controller, which is either a simulator owned by
 * the session or one reached through a client. Requests and sleeps pass through spend(), which
 * compares them and the virtual time with the budget set by the last arm(). Once the budget is
 * exceeded, the session stays given up and alternates between two kinds of answer so that the
 * library's waits end. Callers arm before a library call and check afterwards; finish() settles
 * the command's exit status.
 */
#include "session.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "kivo_protocol.h"
#include "serve/client.h"

namespace kivo::tool {

namespace {
// Shared by the whole process but copied into budget_ by each constructor, so a change does not
// touch sessions that already exist.
uint64_t requestBudget = Session::kRequestBudget;
}

void Session::setRequestBudget(uint64_t requests) { requestBudget = requests == 0 ? kRequestBudget : requests; }

Session::Session() : sim_(kivosim_create()), budget_(requestBudget) {
    // Without a simulator no table is installed, ok() stays false and the destructor leaves the
    // library's platform alone.
    if (sim_ == nullptr) return;
    kivosim_get_platform(sim_, &inner_);
    installTable();
}

Session::Session(const std::string &socket, std::ostream &err) : sim_(nullptr), budget_(requestBudget) {
    std::string error;
    client_ = serve::Client::connect(socket, error);
    if (!client_) {
        err << "kivo: " << error << "\n";
        return;
    }
    inner_ = client_->platform();
    installTable();
}

void Session::installTable() {
    // Starts as a copy of the inner table, then replaces the entries. The lambdas capture nothing
    // and find the session through context, so the object must stay at its address while the table
    // is installed.
    KivoPlatform table = inner_;
    table.context = this;
    table.ioControl = [](void *c, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
        Session &s = self(c);
        // Counted before it is passed on, so the request that exceeds the budget already gets the
        // given-up behaviour.
        s.spend();
        if (s.client_ != nullptr && s.gaveUp()) {
            // The served controller is left as it is: this side answers in turns
            // as the empty bus (every bit high) and a refusing platform do.
            if (s.refusingTurn() || returned != nullptr || out == nullptr || outSize != sizeof(PlatformReply))
                return 0;
            PlatformReply reply{};
            reply.byteResult = 0xFF;
            std::memcpy(out, &reply, sizeof reply);
            return 1;
        }
        return s.inner_.ioControl(s.inner_.context, code, in, inSize, out, outSize, returned);
    };
    table.sleep = [](void *c, uint32_t ms) {
        Session &s = self(c);
        s.inner_.sleep(s.inner_.context, ms);
        // Counted after the sleep, so the virtual time it took is already part of the comparison.
        // A sleep also counts as one request.
        s.spend();
    };
    // The other entries have nothing to wait for; they go to the simulator as they are.
    table.afterRequest = [](void *c, uint32_t argument) {
        self(c).inner_.afterRequest(self(c).inner_.context, argument);
    };
    table.tickCount = [](void *c) { return self(c).inner_.tickCount(self(c).inner_.context); };
    table.debugPrint = [](void *c, const char16_t *line) {
        self(c).inner_.debugPrint(self(c).inner_.context, line);
    };
    table.regOpenKey = [](void *c, uintptr_t root, const char16_t *subKey, uint32_t options,
                          uint32_t access, uintptr_t *key) {
        return self(c).inner_.regOpenKey(self(c).inner_.context, root, subKey, options, access, key);
    };
    table.regQueryValue = [](void *c, uintptr_t key, const char16_t *name, uint32_t *type,
                             uint8_t *data, uint32_t *size) {
        return self(c).inner_.regQueryValue(self(c).inner_.context, key, name, type, data, size);
    };
    table.regCloseKey = [](void *c, uintptr_t key) {
        return self(c).inner_.regCloseKey(self(c).inner_.context, key);
    };
    table.messageBox = [](void *c, const char16_t *text, const char16_t *caption, uint32_t style) {
        return self(c).inner_.messageBox(self(c).inner_.context, text, caption, style);
    };
    // An entry the simulator leaves empty stays empty: the library's default.
    if (inner_.afterRequest == nullptr) table.afterRequest = nullptr;
    // These tests look at inner_, because the forwarding lambdas in table are never null and would
    // call through a null pointer.
    if (inner_.tickCount == nullptr) table.tickCount = nullptr;
    if (inner_.debugPrint == nullptr) table.debugPrint = nullptr;
    if (inner_.regOpenKey == nullptr) table.regOpenKey = nullptr;
    if (inner_.regQueryValue == nullptr) table.regQueryValue = nullptr;
    if (inner_.regCloseKey == nullptr) table.regCloseKey = nullptr;
    if (inner_.messageBox == nullptr) table.messageBox = nullptr;
    KivoSetPlatform(&table);
    // Gives whatever the library asks before the caller's first arm() a fresh budget and a name
    // for the message.
    arm("the set-up");
}

Session::~Session() {
    if (!ok()) return;
    // The library lets go of the table before the simulator behind it is destroyed.
    KivoSetPlatform(nullptr);
    if (sim_ != nullptr) kivosim_destroy(sim_);
}

bool Session::insert(const ModuleChoice &choice, uint8_t plainId) {
    if (client_ != nullptr) return true;  // the served controller's slot is kivo serve's
    return kivosim_insert_module(sim_, choice.name, plainId) != 0;
}

bool Session::prepareWorld(const WorldOptions &world, std::ostream &err) {
    if (client_ != nullptr) {
        // A served session accepts empty options, so callers need not tell the two kinds apart.
        if (world.stateFile.empty() && world.scenario.empty()) return true;
        err << "kivo: --state and --scenario belong to kivo serve; a served controller has its own\n";
        return false;
    }
    if (!world.stateFile.empty()) {
        if (!kivosim_set_state_file(sim_, world.stateFile.c_str())) {
            err << "kivo: " << kivosim_state_error(sim_) << "\n";
            return false;
        }
    }
    if (!world.scenario.empty() && !kivosim_load_scenario(sim_, world.scenario.c_str())) {
        err << "kivo: " << kivosim_last_error(sim_) << "\n";
        return false;
    }
    return true;
}

int Session::finish(int status, std::ostream &err) {
    // A lost server overrides the given status, even a successful one, since the command's later
    // calls may not have reached the controller.
    if (client_ != nullptr && client_->gone()) {
        err << "kivo: " << serve::goneReason(client_->path()) << "\n";
        return kExitUsage;
    }
    // The null test comes first, so a served session returns its status without a save.
    if (sim_ == nullptr || kivosim_save_state(sim_)) return status;
    err << "kivo: the state could not be saved: " << kivosim_state_error(sim_) << "\n";
    return kExitUsage;
}

// Resets the counters but not the give-up: a session that has given up remains so under the new
// name. On a served controller the start time is 0.
void Session::arm(const std::string &what) {
    armedFor_ = what;
    armedAtUs_ = nowUs();
    requests_ = 0;
}

void Session::spend() {
    ++requests_;
    // After the give-up the budget no longer matters; each further request only moves the turns
    // on.
    if (gaveUp()) {
        endWaits();
        return;
    }
    const uint64_t spentUs = nowUs() - armedAtUs_;
    // Both limits are inclusive: with a budget of 2000000, request 2000000 still passes and the
    // next one gives up. On a served controller spentUs is always 0, so only the number of
    // requests counts there.
    if (requests_ <= budget_ && spentUs <= kTimeBudgetUs) return;
    giveUp(spentUs);
}

// Reached once per session, as spend() returns earlier from then on. The stored message doubles as
// the flag behind gaveUp(), and snprintf cuts it to the buffer if the armed name is long.
void Session::giveUp(uint64_t spentUs) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s still waits on the hardware after %llu requests and %.3f s of virtual time; "
                  "given up (another module in the slot, or a motion that never ends?)",
                  armedFor_.c_str(), static_cast<unsigned long long>(requests_),
                  static_cast<double>(spentUs) / 1e6);
    gaveUp_ = text;
    kivosim_remove_module(sim_);
    endWaits();
}

// The library waits for a status bit to show (a ready bit) or to clear (busy
// and moving bits), for a few reads in a row. The empty bus shows every bit,
// a refused request none; taking turns every few requests ends both kinds.
void Session::endWaits() {
    // The turn is worked out before the counter goes up, so the simulator answers as an empty bus
    // for requests 0 to 15 and refuses 16 to 31.
    kivosim_refuse_requests(sim_, refusingTurn());
    ++requestsGivenUp_;
}

bool Session::refusingTurn() const {
    constexpr uint64_t kTurnRequests = 16;
    // Integer division numbers the blocks of 16, and odd blocks refuse: 15 / 16 is 0, 16 / 16 is 1
    // and 32 / 16 is 2.
    return (requestsGivenUp_ / kTurnRequests) % 2 == 1;
}

void Session::check() const {
    if (gaveUp()) throw HardwareWait(gaveUp_);
}

// Goes past the counting table, so it is not counted as a request. With a simulator of its own,
// though, the time still falls within the current budget until the next arm().
void Session::advanceMs(uint32_t milliseconds) {
    if (sim_ != nullptr) {
        kivosim_advance_us(sim_, uint64_t{milliseconds} * 1000u);
    } else {
        inner_.sleep(inner_.context, milliseconds);
    }
}

uint64_t Session::nowUs() const { return sim_ != nullptr ? kivosim_now_us(sim_) : 0; }

double Session::seconds() const { return static_cast<double>(nowUs()) / 1e6; }

}  // namespace kivo::tool
