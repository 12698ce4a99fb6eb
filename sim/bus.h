// A module as the bus sees it: its ports with their bit fields, the named lines
// those ports carry, a decoder that turns the accesses it saw into transfers,
// and its catalogue entry (name, identification byte, how it is inserted,
// channels, ranges; its signals are those of signals.h under the model's
// name). Each device model declares its own; the tool,
// the trace decoder and the tests' helpers present these and restate nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module.h"

namespace kivo::sim {

enum class Access : uint8_t { Read, Write };

// A field of a port: the bits of `mask`, one flag or a number.
struct BitField {
    const char *name;
    uint8_t mask;
};

struct Port {
    uint32_t offset;
    Access access;
    const char *name;
    std::vector<BitField> fields;
    std::string (*describe)(uint8_t value) = nullptr;  // what a value means; may be nullptr
};

// A named signal that a port carries, shown as a waveform. Width 1 is one
// wire; a wider line is a bus (the bytes of a data port).
struct Line {
    const char *name;
    const char *meaning;
    unsigned width = 1;
};

// A group of channels of one kind, for people asking what a module offers.
struct ChannelGroup {
    const char *kind;        // "analog input"
    int count;
    const char *range;       // "-10 to +10, -5 to +5, ..."
    const char *unit;        // "V"
    const char *resolution;  // "16 bits (0.31 mV on +-10 V)"
};

// Where a decoder puts what it found: the time the transfer began and its text.
using Emit = std::function<void(uint64_t timeUs, std::string text)>;

// What one module's ports carry, from every access inside the slot window.
class TransferDecoder {
public:
    virtual ~TransferDecoder() = default;
    virtual void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) = 0;
    // A sleep while a transfer is open: true when the decoder counts it as part of it.
    virtual bool absorbSleep(uint32_t milliseconds) {
        (void)milliseconds;
        return false;
    }
    // Ends any open transfer (end of the trace, or a board command in between).
    virtual void flush(const Emit &emit) { (void)emit; }
};

struct ModuleEntry {
    const char *name;         // as the command line and the catalogue write it
    const char *model;        // the model's own name (Module::name), "" for the empty slot
    // The name the library gives the module (GetNameOfModule's catalogue text
    // for its identification byte), "" where the byte is chosen at insertion.
    const char *libraryName;
    const char *description;  // what the module is
    const char *family;       // the library's function family it serves ("encoder"), "" for none
    int identification;       // byte at +0; -1: none (empty slot) or chosen at insertion
    // A new model for the slot; nullptr for the empty slot. `identification` is
    // used only by modules that show a chosen byte.
    std::unique_ptr<Module> (*make)(uint8_t identification);
    std::vector<Port> ports;
    std::vector<Line> lines;  // bit k of Module::lineLevels() is lines[k] (bits wide per width)
    std::unique_ptr<TransferDecoder> (*decoder)();
    std::vector<ChannelGroup> channels;

    // Whether `ports` has a port at `offset` on that side: the ports the model decodes.
    bool decodes(bool write, uint32_t offset) const;
};

// Accesses named by their port from a model's port list; offsets it does not
// list are shown bare: "write +2 selection <- 0x0b (channel 3, hardware gain 1)".
class NamedPorts : public TransferDecoder {
public:
    explicit NamedPorts(const std::vector<Port> &ports) : ports_(ports) {}
    void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) override;

private:
    const std::vector<Port> &ports_;
};

// Accesses held back while they may form one operation (a counter read, a
// conversion); replayed one by one when they turn out not to.
class HeldAccesses {
public:
    struct Held {
        uint64_t timeUs;
        bool write;
        uint32_t offset;
        uint8_t value;
    };
    void hold(uint64_t t, bool write, uint32_t offset, uint8_t value) { held_.push_back({t, write, offset, value}); }
    bool empty() const { return held_.empty(); }
    uint64_t startUs() const { return held_.empty() ? 0 : held_.front().timeUs; }
    void clear() { held_.clear(); }
    // Hands every held access to `ports` as it came, then forgets them.
    void replay(NamedPorts &ports, const Emit &emit);

private:
    std::vector<Held> held_;
};

// Bits taken on the rising edges of a clock line while a select line is high,
// with the bits that the device answered on reads: the common framing of the
// serial memories.
struct SerialBits {
    bool active = false;
    bool clock = false;
    uint64_t startUs = 0;
    std::vector<int> sent;      // data in at each rising clock edge
    std::vector<int> received;  // data out at each read of it

    void begin(uint64_t t) {
        active = true;
        clock = false;
        startUs = t;
        sent.clear();
        received.clear();
    }
    // One write of the lines while selected.
    void lines(bool clockLevel, bool dataIn) {
        if (clockLevel && !clock) sent.push_back(dataIn ? 1 : 0);
        clock = clockLevel;
    }
    // `count` bits from `from`, the first the most (msbFirst) or least significant.
    static unsigned value(const std::vector<int> &bits, size_t from, size_t count, bool msbFirst);
};

// "0x1f", "0x01f4", "0xbca00002": the forms the decoders write values in.
std::string hex8(unsigned value);
std::string hex16(unsigned value);
std::string hex32(uint32_t value);
// "write +48 <- 0x01", "read  +6 -> 0x80": an access shown bare.
std::string accessText(bool write, uint32_t offset, uint8_t value);
// "identification byte 14", for the +0 read of every module.
std::string identificationText(uint8_t value);

}  // namespace kivo::sim
