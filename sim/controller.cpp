#include "controller.h"

#include <algorithm>
#include <cstring>

#include "board_commands.h"

namespace kivo::sim {
namespace {

Controller &self(void *context) { return *static_cast<Controller *>(context); }

bool alignedForWords(const void *record) {
    return reinterpret_cast<uintptr_t>(record) % alignof(uint32_t) == 0;
}

}  // namespace

Controller::Controller(ControllerOptions options)
    : clock_(options.startUs), requestCostUs_(options.requestCostUs),
      board_(std::make_unique<Board>(false)) {
    board_->attach(*this);
}

Controller::~Controller() = default;

KivoPlatform Controller::platform() {
    KivoPlatform table{};
    table.context = this;
    table.ioControl = [](void *c, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
        return self(c).ioControl(code, in, inSize, out, outSize, returned);
    };
    table.afterRequest = [](void *c, uint32_t argument) { self(c).afterRequest(argument); };
    table.sleep = [](void *c, uint32_t ms) { self(c).sleep(ms); };
    table.tickCount = [](void *c) { return self(c).tickCount(); };
    table.debugPrint = [](void *c, const char16_t *line) { self(c).debugPrint(line); };
    table.regOpenKey = [](void *c, uintptr_t root, const char16_t *subKey, uint32_t options,
                          uint32_t access, uintptr_t *key) {
        return self(c).regOpenKey(root, subKey, options, access, key);
    };
    table.regQueryValue = [](void *c, uintptr_t key, const char16_t *name, uint32_t *type,
                             uint8_t *data, uint32_t *size) {
        return self(c).regQueryValue(key, name, type, data, size);
    };
    table.regCloseKey = [](void *c, uintptr_t key) { return self(c).regCloseKey(key); };
    table.messageBox = [](void *c, const char16_t *text, const char16_t *caption,
                          uint32_t style) { return self(c).messageBox(text, caption, style); };
    return table;
}

void Controller::insertModule(std::unique_ptr<Module> module) {
    SimMutex::Hold hold(mutex_);
    module_ = std::move(module);
    if (module_) {
        module_->loadNonVolatile(stored_);
        module_->advanceTo(clock_.nowUs());
    }
    if (waveform_) recordLines(true);
    noteDecodedPorts();
    updatePlainModule();
}

void Controller::removeModule() {
    SimMutex::Hold hold(mutex_);
    module_.reset();
    if (waveform_) recordLines(true);
    noteDecodedPorts();
    updatePlainModule();
}

std::unique_ptr<Module> Controller::exchangeModule(std::unique_ptr<Module> module) {
    SimMutex::Hold hold(mutex_);
    module_.swap(module);
    if (module_) module_->advanceTo(clock_.nowUs());
    if (waveform_) recordLines(true);
    noteDecodedPorts();
    updatePlainModule();
    return module;
}

void Controller::noteDecodedPorts() {
    for (int side = 0; side < 2; ++side) {
        uint64_t bits = ~uint64_t{0};
        for (uint32_t offset = 0; module_ && offset < kSlotWindow; ++offset)
            if (!module_->decodes(side == 1, offset)) bits &= ~(uint64_t{1} << offset);
        decodedPorts_[side] = bits;
    }
}

void Controller::recordLines(bool on) {
    SimMutex::Hold hold(mutex_);
    waveform_.reset();
    if (on) {
        waveform_ = std::make_unique<Waveform>(module_.get());
        sampleLines();
    }
    updatePlainModule();
}

void Controller::sampleLines() { waveform_->sample(clock_.nowUs(), module_.get(), board_->portRead()); }

void Controller::setBoard(std::unique_ptr<Board> board) {
    SimMutex::Hold hold(mutex_);
    storedBoardRevision_ = Board::kUnknownRevision;  // another board: compare it whole
    board_ = board ? std::move(board) : std::make_unique<Board>(false);
    board_->attach(*this);
    board_->loadNonVolatile(stored_);
    board_->advanceTo(clock_.nowUs());
}

void Controller::advance(uint64_t us) {
    SimMutex::Hold hold(mutex_);
    advanceLocked(us);
}

void Controller::advanceThroughDue(uint64_t target) {
    // Actions due inside the step run at their own time, with the models
    // advanced that far, so that an action sees the world as it was then.
    while (!runningActions_ && !actions_.empty() && actions_.begin()->first < target) {
        moveClockTo(std::max(actions_.begin()->first, clock_.nowUs()));
        runDueActions();
    }
    moveClockTo(target);
    runDueActions();
}

void Controller::moveClockTo(uint64_t timeUs) {
    clock_.advance(timeUs - clock_.nowUs());
    const uint64_t now = clock_.nowUs();
    if (module_) module_->advanceTo(now);
    // The board is advanced when it asks for it, and before its commands (syncBoard).
    if (now >= board_->dueUs()) board_->advanceTo(now);
}

void Controller::syncBoard() { board_->advanceTo(clock_.nowUs()); }

void Controller::at(uint64_t timeUs, std::function<void(Controller &)> action) {
    SimMutex::Hold hold(mutex_);
    actions_.emplace(timeUs, std::move(action));
    runDueActions();
}

void Controller::runDueActions() {
    if (actions_.empty() || runningActions_) return;  // an action that advances time runs no others
    runningActions_ = true;
    while (!actions_.empty() && actions_.begin()->first <= clock_.nowUs()) {
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action(*this);
    }
    runningActions_ = false;
}

void Controller::restart() {
    SimMutex::Hold hold(mutex_);
    ++restarts_;
    if (module_) module_->restart();
    board_->restart();
}

void Controller::spendRequest() { advanceLocked(requestCostUs_); }

bool Controller::quickStep() {
    // advanceLocked runs actions due up to and at the step's end and advances
    // the board once its due time is reached; with neither in the step, the
    // clock alone moves, and the module is advanced by the access itself.
    const uint64_t target = clock_.nowUs() + requestCostUs_;
    if (runningActions_ || target >= board_->dueUs() ||
        (!actions_.empty() && actions_.begin()->first <= target))
        return false;
    clock_.advance(requestCostUs_);
    return true;
}

uint8_t Controller::readAtNow(uint32_t address) {
    const uint32_t offset = address - kSlotBase;
    if (offset < kSlotWindow && module_ && !waveform_) return module_->readAt(clock_.nowUs(), offset);
    if (module_) module_->advanceTo(clock_.nowUs());
    return portRead(address);
}

void Controller::record(Event event) {
    event.timeUs = clock_.nowUs();
    trace_.record(std::move(event));
}

NonVolatile Controller::gatherNonVolatile() const {
    NonVolatile current;
    board_->saveNonVolatile(current);
    if (module_) module_->saveNonVolatile(current);
    NonVolatile merged = stored_;  // blocks of modules not in the slot are kept
    for (auto &[name, data] : current) merged[name] = std::move(data);
    return merged;
}

StateResult Controller::saveState(const std::string &path) {
    SimMutex::Hold hold(mutex_);
    NonVolatile blocks = gatherNonVolatile();
    // The file in use is written through its own lock.
    StateResult result = stateFile_.holds(path) ? stateFile_.save(blocks) : writeStateFile(path, blocks);
    if (result.ok) stored_ = std::move(blocks);
    return result;
}

StateResult Controller::checkBlockSizes(const std::string &path, const NonVolatile &blocks) const {
    // A sound file whose blocks do not fit the memories of this board and
    // module (written by another build) would load only in part.
    for (const auto &[name, data] : gatherNonVolatile()) {
        const auto found = blocks.find(name);
        if (found == blocks.end() || found->second.size() == data.size()) continue;
        return StateResult::failure(path, "block " + name + " has " +
                                              std::to_string(found->second.size()) +
                                              " bytes, expected " + std::to_string(data.size()));
    }
    return {};
}

StateResult Controller::loadState(const std::string &path) {
    SimMutex::Hold hold(mutex_);
    NonVolatile blocks;
    StateResult result = readStateFile(path, blocks);
    if (result.ok) result = checkBlockSizes(path, blocks);
    if (!result.ok) return result;
    stored_ = std::move(blocks);
    board_->loadNonVolatile(stored_);
    if (module_) module_->loadNonVolatile(stored_);
    return result;
}

StateResult Controller::setStateFile(const char *path) {
    SimMutex::Hold hold(mutex_);
    StateResult result;
    HeldStateFile file;
    bool missing = false;
    // The file held now is read again through its lock; another is taken first.
    const bool same = path != nullptr && stateFile_.holds(path);
    if (path == nullptr) {
        result = {false, "state file: no name given (NULL)"};
    } else if (!same) {
        result = file.acquire(path, missing);
    }
    HeldStateFile &taken = same ? stateFile_ : file;
    NonVolatile blocks;
    if (result.ok && !missing) result = taken.read(blocks);
    if (result.ok && !missing) result = checkBlockSizes(path, blocks);
    if (result.ok && missing) {
        blocks = gatherNonVolatile();  // starts the file with the state as it is
        result = taken.save(blocks);
    } else if (result.ok) {
        board_->loadNonVolatile(blocks);
        if (module_) module_->loadNonVolatile(blocks);
    }
    stateError_ = result.error;
    if (!result.ok) return result;  // a refused file changes nothing
    stored_ = std::move(blocks);
    storedBoardRevision_ = Board::kUnknownRevision;
    if (!same) stateFile_ = std::move(file);
    updatePlainModule();
    return result;
}

bool Controller::moduleBlocksStored() const {
    if (!module_) return true;
    NonVolatile blocks;
    module_->saveNonVolatile(blocks);
    for (const auto &[name, data] : blocks) {
        auto it = stored_.find(name);
        if (it == stored_.end() || it->second != data) return false;
    }
    return true;
}

bool Controller::syncStateFile() {
    SimMutex::Hold hold(mutex_);
    if (!stateFile_.held()) return true;
    // The board's memories are large: while its revision says they are as
    // stored, only the module's small blocks are compared.
    const uint64_t boardRevision = board_->nonVolatileRevision();
    if (boardRevision != Board::kUnknownRevision && boardRevision == storedBoardRevision_ &&
        moduleBlocksStored())
        return true;
    NonVolatile blocks = gatherNonVolatile();
    if (blocks != stored_) {
        const StateResult result = stateFile_.save(blocks);
        stateError_ = result.error;
        if (!result.ok) return false;  // tried again after the next change
        stored_ = std::move(blocks);
    }
    storedBoardRevision_ = boardRevision;
    return true;
}

int Controller::ioControl(uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                          uint32_t *returned) {
    // The common case first: a port access in record form. The caller's
    // record is checked before the lock, which only the simulator's state needs.
    if (code == KIVO_IOCTL_CODE && returned == nullptr && in != nullptr && out != nullptr &&
        inSize == sizeof(PlatformRequest) && outSize == sizeof(PlatformReply) &&
        alignedForWords(in) && alignedForWords(out)) {
        const auto &request = *static_cast<const PlatformRequest *>(in);
        auto &reply = *static_cast<PlatformReply *>(out);
        if (request.command == KIVO_CMD_IO_READ_BYTE || request.command == KIVO_CMD_IO_WRITE_BYTE)
            return trace_.enabled() ? tracedPortRequest(request, reply) : portRequest(request, reply);
    }
    return lockedRequest(code, in, inSize, out, outSize, returned);
}

// Out of line, like portRequest: ioControl itself only tells the port
// accesses in record form from every other request.
[[gnu::noinline]] int Controller::lockedRequest(uint32_t code, void *in, uint32_t inSize, void *out,
                                                uint32_t outSize, uint32_t *returned) {
    SimMutex::Hold hold(mutex_);
    return anyRequest(code, in, inSize, out, outSize, returned);
}

[[gnu::noinline]] int Controller::portRequest(const PlatformRequest &request, PlatformReply &reply) {
    return mutex_.with([this](const PlatformRequest &request, PlatformReply &reply) {
        Module *const module = trace_.enabled() ? nullptr : plainModule_;  // switched on meanwhile
        const uint32_t offset = request.longValue - kSlotBase;
        if (module != nullptr && offset < kSlotWindow && quickStep()) {
            // The module in the slot, advanced by the access itself.
            ++requests_;
            if (request.command == KIVO_CMD_IO_READ_BYTE) {
                reply.byteResult = module->readAt(clock_.nowUs(), offset);
            } else {
                module->writeAt(clock_.nowUs(), offset, static_cast<uint8_t>(request.byteValue));
            }
            return 1;
        }
        return otherPortRequest(request, reply);
    }, request, reply);
}

// The same with the trace on: a plain port access (as the library makes
// them) is recorded in its short form.
[[gnu::noinline]] int Controller::tracedPortRequest(const PlatformRequest &request, PlatformReply &reply) {
    return mutex_.with([this](const PlatformRequest &request, PlatformReply &reply) {
        Module *const module = trace_.enabled() ? plainModule_ : nullptr;  // switched off meanwhile
        const uint32_t offset = request.longValue - kSlotBase;
        const bool plain = request.slot == 0 && request.wordValue == 0 &&
                           request.byteValue <= (request.command == KIVO_CMD_IO_READ_BYTE ? 0u : 0xFFu);
        if (module != nullptr && offset < kSlotWindow && plain && quickStep()) {
            ++requests_;
            const uint64_t now = clock_.nowUs();
            if (request.command == KIVO_CMD_IO_READ_BYTE) {
                const uint8_t value = module->readAt(now, offset);
                reply.byteResult = value;
                trace_.recordPort(now, EventKind::PortRead, request.command, request.longValue, value,
                                  undecoded(false, request.longValue));
            } else {
                // Recorded with the module advanced, before it reacts to the write.
                const auto value = static_cast<uint8_t>(request.byteValue);
                module->advanceTo(now);
                trace_.recordPort(now, EventKind::PortWrite, request.command, request.longValue, value,
                                  undecoded(true, request.longValue));
                module->writeAt(now, offset, value);
            }
            return 1;
        }
        return otherPortRequest(request, reply);
    }, request, reply);
}

[[gnu::noinline]] int Controller::otherPortRequest(const PlatformRequest &request, PlatformReply &reply) {
    if (!refuseRequests_ && !stateFile_.held() && trace_.enabled()) {
        const int accepted = tracePortAccess(request, reply);
        if (accepted >= 0) return accepted;
    }
    return anyRequest(KIVO_IOCTL_CODE, const_cast<PlatformRequest *>(&request), sizeof request, &reply,
                      sizeof reply, nullptr);
}

[[gnu::noinline]] int Controller::anyRequest(uint32_t code, void *in, uint32_t inSize, void *out,
                                             uint32_t outSize, uint32_t *returned) {
    const int accepted = decodeRequest(code, in, inSize, out, outSize, returned);
    if (stateFile_.held()) syncStateFile();
    return accepted;
}

[[gnu::noinline]] int Controller::tracePortAccess(const PlatformRequest &request, PlatformReply &reply) {
    // A plain port access, as the library makes them: stored in its short form.
    if (request.slot != 0 || request.wordValue != 0) return -1;
    if (request.command == KIVO_CMD_IO_READ_BYTE && request.byteValue == 0) {
        ++requests_;
        const uint8_t value =
            quickStep() ? readAtNow(request.longValue) : (spendRequest(), portRead(request.longValue));
        reply.byteResult = value;
        trace_.recordPort(clock_.nowUs(), EventKind::PortRead, request.command, request.longValue, value,
                          undecoded(false, request.longValue));
        return 1;
    }
    if (request.command == KIVO_CMD_IO_WRITE_BYTE && request.byteValue <= 0xFF) {
        ++requests_;
        // The models advanced first, as for every request; the write is
        // recorded before the model reacts to it.
        if (!quickStep()) {
            spendRequest();
        } else if (module_) {
            module_->advanceTo(clock_.nowUs());
        }
        const auto value = static_cast<uint8_t>(request.byteValue);
        trace_.recordPort(clock_.nowUs(), EventKind::PortWrite, request.command, request.longValue, value,
                          undecoded(true, request.longValue));
        portWrite(request.longValue, value);
        return 1;
    }
    return -1;
}

int Controller::decodeRequest(uint32_t code, void *in, uint32_t inSize, void *out,
                              uint32_t outSize, uint32_t *returned) {
    ++requests_;
    spendRequest();
    if (refuseRequests_) {
        Event event;
        event.kind = EventKind::Refused;
        event.accepted = false;
        event.command = returned != nullptr ? *returned : 0;
        record(std::move(event));
        return 0;
    }
    if (code != KIVO_IOCTL_CODE) {
        Event event;
        event.kind = EventKind::Refused;
        event.accepted = false;
        event.command = code;
        record(std::move(event));
        return 0;
    }
    // Cell form passes the command cell as the returned-size pointer; the record
    // form passes none.
    if (returned != nullptr) {
        CellCall call{*returned, in, inSize, out, outSize, returned};
        return handleCell(call);
    }
    if (in == nullptr || out == nullptr || inSize != sizeof(PlatformRequest) ||
        outSize != sizeof(PlatformReply)) {
        Event event;
        event.kind = EventKind::Refused;
        event.accepted = false;
        event.words[0] = inSize;
        event.words[1] = outSize;
        record(std::move(event));
        return 0;
    }
    // Records aligned as their words (the library's always are) are used
    // where the caller built them; others are copied to aligned records first.
    if (alignedForWords(in) && alignedForWords(out)) {
        return handleRecord(*static_cast<const PlatformRequest *>(in),
                            *static_cast<PlatformReply *>(out));
    }
    PlatformRequest request;
    std::memcpy(&request, in, sizeof request);
    PlatformReply reply;
    std::memcpy(&reply, out, sizeof reply);
    const int accepted = handleRecord(request, reply);
    std::memcpy(out, &reply, sizeof reply);
    return accepted;
}

int Controller::handleRecord(const PlatformRequest &request, PlatformReply &reply) {
    // Port accesses while the trace is off: the same effect, no event built.
    if (!trace_.enabled()) {
        if (request.command == KIVO_CMD_IO_READ_BYTE) {
            reply.byteResult = portRead(request.longValue);
            return 1;
        }
        if (request.command == KIVO_CMD_IO_WRITE_BYTE) {
            portWrite(request.longValue, static_cast<uint8_t>(request.byteValue));
            return 1;
        }
    }
    // A plain port access, as the library makes them, is stored in its short form.
    const bool plain = request.slot == 0 && request.wordValue == 0;
    if (plain && request.command == KIVO_CMD_IO_READ_BYTE && request.byteValue == 0) {
        const uint8_t value = portRead(request.longValue);
        reply.byteResult = value;
        trace_.recordPort(clock_.nowUs(), EventKind::PortRead, request.command, request.longValue, value,
                          undecoded(false, request.longValue));
        return 1;
    }
    if (plain && request.command == KIVO_CMD_IO_WRITE_BYTE && request.byteValue <= 0xFF) {
        const uint8_t value = static_cast<uint8_t>(request.byteValue);
        trace_.recordPort(clock_.nowUs(), EventKind::PortWrite, request.command, request.longValue, value,
                          undecoded(true, request.longValue));
        portWrite(request.longValue, value);  // recorded before the model reacts to it
        return 1;
    }
    Event event;
    event.command = request.command;
    event.words[0] = request.command;
    event.words[1] = request.slot;
    event.words[2] = request.byteValue;
    event.words[3] = request.wordValue;
    event.words[4] = request.longValue;
    switch (request.command) {
    case KIVO_CMD_IO_READ_BYTE: {
        const uint8_t value = portRead(request.longValue);
        reply.byteResult = value;
        event.kind = EventKind::PortRead;
        event.undecoded = undecoded(false, request.longValue);
        event.address = request.longValue;
        event.value = value;
        record(std::move(event));
        return 1;
    }
    case KIVO_CMD_IO_WRITE_BYTE: {
        const uint8_t value = static_cast<uint8_t>(request.byteValue);
        event.kind = EventKind::PortWrite;
        event.undecoded = undecoded(true, request.longValue);
        event.address = request.longValue;
        event.value = value;
        record(std::move(event));  // recorded before the model reacts to it
        portWrite(request.longValue, value);
        return 1;
    }
    case KIVO_CMD_AUTO_SCAN:
        // The board gives the scan values their meaning; the platform takes every scan.
        syncBoard();
        board_->record(request, reply);
        event.kind = EventKind::Scan;
        record(std::move(event));
        return 1;
    default: {
        event.kind = EventKind::BoardRecord;
        syncBoard();
        const bool accepted = board_->record(request, reply);
        event.accepted = accepted;
        event.value = reply.longResult;
        record(std::move(event));
        return accepted ? 1 : 0;
    }
    }
}

namespace {

// The first bytes (up to 8, little-endian) that a cell command of the table
// reads through its pointers: the value of WriteEEP, the offset of a flash
// write, the MAC bytes programmed. 0 for commands that read nothing.
uint64_t cellInput(const CellCall &call) {
    const BoardCommand *command = findBoardCommand(call.command);
    if (command == nullptr || command->form != RequestForm::Cell) return 0;
    for (const auto &[spec, pointer] : {std::make_pair(command->in, static_cast<const void *>(call.in)),
                                        std::make_pair(command->out, static_cast<const void *>(call.out))}) {
        if (spec.use != BufferUse::Read || pointer == nullptr) continue;
        // An argument block: its first word alone (pointer-sized: 4 bytes on the controller).
        const size_t most = command->block.words > 0 && pointer == call.in ? sizeof(uintptr_t) : 8;
        const size_t n = std::min<size_t>(bufferBytes(spec, call.inSize, call.outSize), most);
        uint8_t bytes[8] = {};
        std::memcpy(bytes, pointer, n);
        uint64_t value = 0;
        for (size_t i = n; i-- > 0;) value = value << 8 | bytes[i];
        return value;
    }
    return 0;
}

// The first bytes (up to four) that a cell command wrote through its output
// pointer: the byte that ReadEEP read, the serial number. 0 for commands that
// write nothing.
uint32_t cellOutput(const CellCall &call) {
    const BoardCommand *command = findBoardCommand(call.command);
    if (command == nullptr || command->form != RequestForm::Cell || command->out.use != BufferUse::Write ||
        call.out == nullptr)
        return 0;
    const size_t n = std::min<size_t>(bufferBytes(command->out, call.inSize, call.outSize), 4);
    uint8_t bytes[4] = {};
    std::memcpy(bytes, call.out, n);
    uint32_t value = 0;
    for (size_t i = n; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

int Controller::handleCell(CellCall &call) {
    Event event;
    event.kind = EventKind::BoardCell;
    event.command = call.command;
    event.words[0] = reinterpret_cast<uintptr_t>(call.in);
    event.words[1] = call.inSize;
    event.words[2] = reinterpret_cast<uintptr_t>(call.out);
    event.words[3] = call.outSize;
    if (trace_.enabled()) event.words[4] = cellInput(call);
    syncBoard();
    const bool accepted = board_->cell(call);
    event.accepted = accepted;
    event.value = *call.cell;
    if (trace_.enabled() && accepted) event.address = cellOutput(call);
    record(std::move(event));
    return accepted ? 1 : 0;
}

uint8_t Controller::portRead(uint32_t address) {
    uint8_t value = kEmptyBus;
    if (address >= kSlotBase && address - kSlotBase < kSlotWindow) {
        if (module_) value = module_->read(address - kSlotBase);
    } else if (address == kBoardPort) {
        syncBoard();
        value = board_->portRead();
    }
    if (waveform_) sampleLines();
    return value;
}

void Controller::portWrite(uint32_t address, uint8_t value) {
    if (address >= kSlotBase && address - kSlotBase < kSlotWindow) {
        if (module_) module_->write(address - kSlotBase, value);
    } else if (address == kBoardPort) {
        syncBoard();
        board_->portWrite(value);
    }
    // anything else: an empty bus drops the write
    if (waveform_) sampleLines();
}

void Controller::afterRequest(uint32_t argument) {
    if (!trace_.enabled()) return;  // the call has no other effect
    mutex_.with([this](uint32_t value) { trace_.recordValue(clock_.nowUs(), EventKind::AfterRequest, value); },
                argument);
}

void Controller::sleep(uint32_t milliseconds) {
    mutex_.with([this](uint32_t ms) {
        trace_.recordValue(clock_.nowUs(), EventKind::Sleep, ms);
        advanceLocked(static_cast<uint64_t>(ms) * 1000u);
    }, milliseconds);
}

uint32_t Controller::tickCount() {
    return mutex_.with([this] {
        // A call into the controller's kernel, as a request is: it costs the
        // same time, so a program that only polls the tick count sees it move.
        spendRequest();
        const uint32_t ticks = clock_.tickCount();
        trace_.recordValue(clock_.nowUs(), EventKind::Tick, ticks);
        return ticks;
    });
}

void Controller::debugPrint(const char16_t *line) {
    if (!trace_.enabled()) return;  // a line goes only to the trace
    mutex_.with([this](const char16_t *text) { trace_.recordDebug(clock_.nowUs(), text); }, line);
}

long Controller::regOpenKey(uintptr_t root, const char16_t *subKey, uint32_t options,
                            uint32_t access, uintptr_t *key) {
    SimMutex::Hold hold(mutex_);
    spendRequest();  // each registry call is a call into the kernel, as a request is
    const long result = board_->regOpenKey(root, subKey, access, key);
    Event event;
    event.kind = EventKind::Registry;
    event.text = "open " + toUtf8(subKey);
    event.words[0] = root;
    event.words[1] = options;
    event.words[2] = access;
    event.value = static_cast<uint32_t>(result);
    event.accepted = result == 0;
    record(std::move(event));
    return result;
}

long Controller::regQueryValue(uintptr_t key, const char16_t *name, uint32_t *type,
                               uint8_t *data, uint32_t *size) {
    SimMutex::Hold hold(mutex_);
    spendRequest();
    Event event;
    event.kind = EventKind::Registry;
    event.text = "query " + toUtf8(name);
    event.words[0] = key;
    event.words[1] = type != nullptr ? *type : 0;
    event.words[2] = size != nullptr ? *size : 0;
    const long result = board_->regQueryValue(key, name, type, data, size);
    event.value = static_cast<uint32_t>(result);
    event.accepted = result == 0;
    record(std::move(event));
    return result;
}

long Controller::regCloseKey(uintptr_t key) {
    SimMutex::Hold hold(mutex_);
    spendRequest();
    const long result = board_->regCloseKey(key);
    Event event;
    event.kind = EventKind::Registry;
    event.text = "close";
    event.words[0] = key;
    event.value = static_cast<uint32_t>(result);
    event.accepted = result == 0;
    record(std::move(event));
    return result;
}

int Controller::messageBox(const char16_t *text, const char16_t *caption, uint32_t style) {
    SimMutex::Hold hold(mutex_);
    Event event;
    event.kind = EventKind::MessageBox;
    event.text = toUtf8(caption) + ": " + toUtf8(text);
    event.value = style;
    record(std::move(event));
    return 1;  // IDOK: the simulated user closes the box at once
}

}  // namespace kivo::sim
