// A device in the expansion slot, seen from the bus: 8-bit ports at offsets from
// the slot base address, and the virtual time that the controller moves on.
#pragma once

#include <cstdint>

namespace kivo::sim {

class Module {
public:
    virtual ~Module() = default;

    // A port read or write at an offset inside the slot window (0 to 63).
    virtual uint8_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint8_t value) = 0;

    // Virtual time has reached nowUs (never goes back). Called before every
    // access and after every sleep, so models change by arithmetic, not by steps.
    virtual void advanceTo(uint64_t nowUs) { (void)nowUs; }

    // The controller restarted (watchdog): registers return to their power-on
    // state; non-volatile memories keep their contents.
    virtual void restart() {}

    // Short name of the model, for traces and the tool.
    virtual const char *name() const = 0;
};

}  // namespace kivo::sim
