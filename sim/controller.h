// The simulated controller: a platform layer behind the KivoPlatform table. It
// decodes both request forms, routes port accesses by address (the slot 1
// window to the module in the slot, the board port to the board, anything else
// to an empty bus), keeps the virtual clock and records the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "board.h"
#include "clock.h"
#include "kivo_platform.h"
#include "module.h"
#include "sim_mutex.h"
#include "state_file.h"
#include "trace.h"
#include "waveform.h"

namespace kivo::sim {

inline constexpr uint32_t kSlotBase = 0xBCA00000u;
inline constexpr uint32_t kSlotWindow = 64;  // bytes of the slot 1 port window
inline constexpr uint32_t kBoardPort = 0xABB00700u;
inline constexpr uint8_t kEmptyBus = 0xFF;   // pulled-up data lines

struct ControllerOptions {
    uint64_t startUs = 1000000;  // one second after power-on
    uint32_t requestCostUs = 10; // virtual time of one platform request or tick count read
};

class Controller {
public:
    explicit Controller(ControllerOptions options = {});
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // The platform table of this controller (context = this), for KivoSetPlatform.
    KivoPlatform platform();

    // Puts a module into the slot, replacing any other; the controller owns it.
    template <typename M, typename... Args>
    M &insert(Args &&...args) {
        auto module = std::make_unique<M>(std::forward<Args>(args)...);
        M &ref = *module;
        insertModule(std::move(module));
        return ref;
    }
    void insertModule(std::unique_ptr<Module> module);
    void removeModule();  // the slot is empty: reads give 0xFF
    // Puts a module into the slot as it is (its memories not loaded again) and
    // hands back the one it replaces, as it was: a change that may yet be
    // refused keeps the module it took out, to put it back.
    std::unique_ptr<Module> exchangeModule(std::unique_ptr<Module> module);
    Module *module() { return module_.get(); }
    const Module *module() const { return module_.get(); }

    // Replaces the board services model (the default refuses every command).
    template <typename B, typename... Args>
    B &installBoard(Args &&...args) {
        auto board = std::make_unique<B>(std::forward<Args>(args)...);
        B &ref = *board;
        setBoard(std::move(board));
        return ref;
    }
    void setBoard(std::unique_ptr<Board> board);
    Board &board() { return *board_; }
    const Board &board() const { return *board_; }

    // Virtual time. Each request call and each tick count read costs the
    // request cost; a sleep costs its own length; the debug line and the
    // follow-up call, which only a traced run makes, cost nothing.
    uint64_t nowUs() const { return clock_.nowUs(); }
    void advance(uint64_t us);
    void setRequestCost(uint32_t us) { requestCostUs_ = us; }
    uint32_t requestCost() const { return requestCostUs_; }
    // Request calls taken since the controller was made, of either form, refused ones too.
    uint64_t requests() const { return requests_; }

    // Restart of the whole controller (a watchdog that expired): module and
    // volatile board state return to power-on; memories stay.
    void restart();
    uint32_t restarts() const { return restarts_; }

    Trace &trace() { return trace_; }
    const Trace &trace() const { return trace_; }

    // Waveforms: from now on the lines of the module in the slot (and of a
    // module inserted later, which starts a new recording) and the board port
    // are sampled after every port access. Off: the recording is dropped.
    void recordLines(bool on);
    const Waveform *waveform() const { return waveform_.get(); }

    // Non-volatile state (board EEPROM, flash, MAC; module memories) in a file.
    // saveState writes the board's and the module's blocks, and keeps blocks
    // loaded earlier for modules not in the slot now. loadState refuses a
    // damaged file and then changes nothing; otherwise the board and the module
    // take their blocks, and a module inserted later takes its own.
    StateResult saveState(const std::string &path);
    StateResult loadState(const std::string &path);
    // Takes the file (a missing one is created) and loads it, and from then on
    // saves it after every request that changed non-volatile data. The file is
    // held locked: another simulator is refused it. A refused file is not used,
    // and the file in use before stays in use.
    StateResult setStateFile(const char *path);
    StateResult setStateFile(const std::string &path) { return setStateFile(path.c_str()); }
    // Saves the state file now if non-volatile data changed since the last save
    // (for changes made outside a request). True when the file holds the whole
    // non-volatile state, or no state file is in use; false when the save
    // failed, the reason in stateError() (tried again at the next change).
    bool syncStateFile();
    const std::string &stateError() const { return stateError_; }

    // Serialises every platform call and every use of the C API: the simulator
    // may be called from several threads.
    SimMutex &mutex() { return mutex_; }

    // Faults. While refusing, every request call returns 0 and leaves the reply
    // as the library passed it (zeroed), as a platform layer without the service.
    void setRefuseRequests(bool refuse) {
        SimMutex::Hold hold(mutex_);
        refuseRequests_ = refuse;
        updatePlainModule();
    }
    bool refusesRequests() const { return refuseRequests_; }
    // Runs `action` when virtual time reaches `timeUs` (for instance to pull
    // the module out in the middle of an operation): a step of the clock over
    // that time stops there, with the models advanced to it, for the action.
    // Actions due at the same time run in the order they were given.
    void at(uint64_t timeUs, std::function<void(Controller &)> action);

    // Platform entries, also callable directly.
    int ioControl(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                  uint32_t *returned);
    void afterRequest(uint32_t argument);
    void sleep(uint32_t milliseconds);
    uint32_t tickCount();
    void debugPrint(const char16_t *line);
    long regOpenKey(uintptr_t root, const char16_t *subKey, uint32_t options, uint32_t access,
                    uintptr_t *key);
    long regQueryValue(uintptr_t key, const char16_t *name, uint32_t *type, uint8_t *data,
                       uint32_t *size);
    long regCloseKey(uintptr_t key);
    int messageBox(const char16_t *text, const char16_t *caption, uint32_t style);

private:
    // A port access in record form, the lock not yet taken: the module's
    // access with the trace off (portRequest) or on (tracedPortRequest);
    // anything else, under their lock, otherPortRequest.
    int portRequest(const PlatformRequest &request, PlatformReply &reply);
    int tracedPortRequest(const PlatformRequest &request, PlatformReply &reply);
    int otherPortRequest(const PlatformRequest &request, PlatformReply &reply);
    // Any other request: the lock, then anyRequest.
    int lockedRequest(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                      uint32_t *returned);
    // Any request, under the lock: decoded whole, then the state file kept.
    int anyRequest(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                   uint32_t *returned);
    int decodeRequest(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                      uint32_t *returned);
    NonVolatile gatherNonVolatile() const;
    StateResult checkBlockSizes(const std::string &path, const NonVolatile &blocks) const;
    bool moduleBlocksStored() const;
    int handleRecord(const PlatformRequest &request, PlatformReply &reply);
    int handleCell(CellCall &call);
    uint8_t portRead(uint32_t address);
    void portWrite(uint32_t address, uint8_t value);
    // With the mutex held. Most steps have nothing due in them (a sleep of
    // a scan loop, say): the clock and the module move, inline.
    void advanceLocked(uint64_t us) {
        const uint64_t target = clock_.nowUs() + us;
        if (__builtin_expect(nothingDueBefore(target), 1)) {
            clock_.advance(us);
            if (module_) module_->advanceTo(target);
        } else {
            advanceThroughDue(target);
        }
    }
    void advanceThroughDue(uint64_t target);  // the step with actions or board work in it
    bool nothingDueBefore(uint64_t target) const {
        return actions_.empty() && target < board_->dueUs();
    }
    void moveClockTo(uint64_t timeUs);  // clock and models, no actions
    void spendRequest();
    // The fast path's step of one request: true when only the clock had to
    // move (no action and no board work due); the module is then behind and
    // is advanced by the access itself (readAtNow for any address).
    bool quickStep();
    // A plain port access while the trace is on: 1, or -1 when the request is
    // not one (it is then decoded whole).
    int tracePortAccess(const PlatformRequest &request, PlatformReply &reply);
    uint8_t readAtNow(uint32_t address);
    // Whether an access at `address` reaches the module in the slot at a port
    // that it does not decode (asked for the trace only).
    bool undecoded(bool write, uint32_t address) const {
        const uint32_t offset = address - kSlotBase;
        return offset < kSlotWindow && ((decodedPorts_[write ? 1 : 0] >> offset) & 1u) == 0;
    }
    void noteDecodedPorts();  // decodedPorts_ of the module now in the slot
    void syncBoard();  // the board advanced to now, before one of its commands
    void record(Event event);
    void runDueActions();
    void sampleLines();

    // What every port access reads comes first and together: the lock, the
    // clock, the module, the board, the actions, the trace's switch (the
    // first field of trace_).
    SimMutex mutex_;
    VirtualClock clock_;
    uint32_t requestCostUs_;
    uint64_t requests_ = 0;
    std::unique_ptr<Module> module_;
    std::unique_ptr<Board> board_;
    // The module in the slot while its accesses need nothing else (no
    // refusals, no state file, no waveform), else nullptr: the fast path's
    // one test of all of these, kept by every change of them.
    Module *plainModule_ = nullptr;
    // Bit k: the module in the slot decodes offset k, for reads [0] and
    // writes [1] (Module::decodes, asked when the module is put in); all set
    // for an empty slot.
    uint64_t decodedPorts_[2] = {~uint64_t{0}, ~uint64_t{0}};
    static_assert(kSlotWindow <= 64, "a bit for each offset of the slot window");
    bool runningActions_ = false;
    bool refuseRequests_ = false;
    std::multimap<uint64_t, std::function<void(Controller &)>> actions_;
    Trace trace_;
    HeldStateFile stateFile_;  // none held: no automatic saving
    NonVolatile stored_;     // the blocks last loaded or saved
    uint64_t storedBoardRevision_ = Board::kUnknownRevision;  // board revision of stored_
    std::string stateError_;
    std::unique_ptr<Waveform> waveform_;  // null while lines are not recorded
    uint32_t restarts_ = 0;
    void updatePlainModule() {
        plainModule_ = !refuseRequests_ && !stateFile_.held() && !waveform_ ? module_.get() : nullptr;
    }
};

}  // namespace kivo::sim
