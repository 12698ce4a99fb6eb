// Decoders of the simpler modules: every access named by its register, and the
// calibration memory transfers of the analog modules as the words they carry.
#pragma once

#include <string>
#include <vector>

#include "trace_decode.h"

namespace kivo::tool {

struct PortName {
    uint32_t offset;
    bool write;
    const char *name;
    std::string (*describe)(uint8_t value);  // may be nullptr
};

// Names each access from a table; offsets it does not list are shown bare.
class NamedPorts : public ModuleDecoder {
public:
    explicit NamedPorts(std::vector<PortName> names) : names_(std::move(names)) {}
    void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) override;

protected:
    std::vector<PortName> names_;
};

// A decoder of the calibration memory's read frame (select, clock and data
// lines on the control port +0, the memory's answer on bit 6 of dataPort),
// in front of the module's named ports.
class CalibratedModule : public NamedPorts {
public:
    CalibratedModule(std::vector<PortName> names, uint32_t dataPort)
        : NamedPorts(std::move(names)), dataPort_(dataPort) {}
    void port(uint64_t timeUs, bool write, uint32_t offset, uint8_t value, const Emit &emit) override;
    void flush(const Emit &emit) override;

private:
    void close(const Emit &emit, bool complete);
    uint32_t dataPort_;
    bool active_ = false;
    bool clock_ = false;
    uint64_t startUs_ = 0;
    std::vector<int> sent_;      // data line at each rising clock edge
    std::vector<int> received_;  // bit 6 of each data port read
};

// Accesses held back while they may form one operation (a counter read, a
// conversion); replayed one by one when they turn out not to.
class HeldAccesses {
public:
    struct Access {
        uint64_t timeUs;
        bool write;
        uint32_t offset;
        uint8_t value;
    };
    void hold(uint64_t t, bool write, uint32_t offset, uint8_t value) { held_.push_back({t, write, offset, value}); }
    bool empty() const { return held_.empty(); }
    uint64_t startUs() const { return held_.empty() ? 0 : held_.front().timeUs; }
    void clear() { held_.clear(); }
    // Hands every held access to `decoder` as it came, then forgets them.
    void replay(NamedPorts &decoder, const Emit &emit);

private:
    std::vector<Access> held_;
};

std::unique_ptr<ModuleDecoder> digitalDecoder();
std::unique_ptr<ModuleDecoder> analogInputDecoder();
std::unique_ptr<ModuleDecoder> analogOutputDecoder();
std::unique_ptr<ModuleDecoder> encoderDecoder();
std::unique_ptr<ModuleDecoder> counterDecoder();
std::unique_ptr<ModuleDecoder> motionDecoder();

}  // namespace kivo::tool
