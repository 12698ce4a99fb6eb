// A device in the expansion slot, seen from the bus: 8-bit ports at offsets from
// the slot base address, and the virtual time that the controller moves on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo::sim {

// Non-volatile contents (EEPROMs, calibration memories, flash) as named blocks
// of bytes, kept in the simulator's state file across runs.
using NonVolatile = std::map<std::string, std::vector<uint8_t>>;

class Module {
public:
    virtual ~Module() = default;

    // A port read or write at an offset inside the slot window (0 to 63).
    virtual uint8_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint8_t value) = 0;

    // Virtual time has reached nowUs (never goes back). Called after every
    // request that does not reach the module and after every sleep, so models
    // change by arithmetic, not by steps.
    virtual void advanceTo(uint64_t nowUs) { (void)nowUs; }

    // A port access at virtual time nowUs: the controller's one call for an
    // access, time and port together. The default advances, then accesses; a
    // model overrides these where it can see cheaply that no time has passed
    // for it, which spares the second call on every access.
    virtual uint8_t readAt(uint64_t nowUs, uint32_t offset) {
        advanceTo(nowUs);
        return read(offset);
    }
    virtual void writeAt(uint64_t nowUs, uint32_t offset, uint8_t value) {
        advanceTo(nowUs);
        write(offset, value);
    }

    // The controller restarted (watchdog): registers return to their power-on
    // state; non-volatile memories keep their contents.
    virtual void restart() {}

    // Adds the model's non-volatile blocks to `out` / takes them back from `in`
    // (blocks it does not know are ignored). Names start with the model's name.
    virtual void saveNonVolatile(NonVolatile &out) const { (void)out; }
    virtual void loadNonVolatile(const NonVolatile &in) { (void)in; }

    // Whether the model gives the port at `offset` a meaning on that side (a
    // register it reads or writes): an access to any other is kept in the
    // trace as undecoded; it behaves as before (a read gives what the model
    // answers, a write is dropped). Asked for every offset when the module
    // is put into the slot.
    virtual bool decodes(bool write, uint32_t offset) const {
        (void)write;
        (void)offset;
        return true;
    }

    // Short name of the model, for traces and the tool.
    virtual const char *name() const = 0;

    // Levels of the model's lines as they stand now: bit k is line k of its
    // catalogue entry (a line of width w takes w bits, lowest first).
    virtual uint64_t lineLevels() const { return 0; }
};

}  // namespace kivo::sim
