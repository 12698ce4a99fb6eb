// The controller board's services as the platform layer gives them: board
// commands of both request forms, the board port, and the registry.
#pragma once

#include <cstdint>

#include "kivo_protocol.h"
#include "module.h"

namespace kivo::sim {

class Controller;

// One cell-form request as the platform receives it.
struct CellCall {
    uint32_t command;
    void *in;
    uint32_t inSize;
    void *out;
    uint32_t outSize;
    uint32_t *cell;  // the command cell; the platform may overwrite it
};

// The default board knows no command: every board request is refused (the call
// result is 0), as a platform without that service would answer.
class Board {
public:
    // needsTime false: a board whose state never depends on time (this default
    // one), which the controller never advances.
    explicit Board(bool needsTime = true) : dueUs_(needsTime ? 0 : UINT64_MAX) {}
    virtual ~Board() = default;

    // The virtual time from which the board must be advanced again (0: at every
    // request). The controller advances it then, and before each of its commands.
    uint64_t dueUs() const { return dueUs_; }

    virtual void attach(Controller &controller) { (void)controller; }

    // Record-form board commands (digital I/O record, LEDs, scan). true: accepted.
    virtual bool record(const PlatformRequest &request, PlatformReply &reply) {
        (void)request;
        (void)reply;
        return false;
    }
    // Cell-form commands. true: accepted.
    virtual bool cell(CellCall &call) {
        (void)call;
        return false;
    }

    // The board port of the serial module family.
    virtual void portWrite(uint8_t value) { portValue_ = value; }
    virtual uint8_t portRead() { return portValue_; }

    // Registry entries of the platform table; 0 is success, 2 "not found".
    virtual long regOpenKey(uintptr_t root, const char16_t *subKey, uint32_t access,
                            uintptr_t *key) {
        (void)root;
        (void)subKey;
        (void)access;
        (void)key;
        return 2;
    }
    virtual long regQueryValue(uintptr_t key, const char16_t *name, uint32_t *type,
                               uint8_t *data, uint32_t *size) {
        (void)key;
        (void)name;
        (void)type;
        (void)data;
        (void)size;
        return 2;
    }
    virtual long regCloseKey(uintptr_t key) {
        (void)key;
        return 6;  // invalid handle: no key was ever opened
    }

    virtual void advanceTo(uint64_t nowUs) { (void)nowUs; }
    virtual void restart() { portValue_ = 0; }

    // The board's non-volatile blocks (EEPROM, flash areas, MAC), as for modules.
    virtual void saveNonVolatile(NonVolatile &out) const { (void)out; }
    virtual void loadNonVolatile(const NonVolatile &in) { (void)in; }

    // A number that changes whenever the non-volatile blocks may have changed,
    // so that the state file is compared only then; kUnknownRevision (the
    // default) makes the controller compare the blocks after every request.
    static constexpr uint64_t kUnknownRevision = ~uint64_t{0};
    virtual uint64_t nonVolatileRevision() const { return kUnknownRevision; }

private:
    uint8_t portValue_ = 0;

protected:
    // Never later than the first time at which advanceTo changes anything.
    uint64_t dueUs_;
};

}  // namespace kivo::sim
