// A module whose reads follow a script and whose writes are only recorded: the
// unit tests use it to check exact port sequences against chosen answers.
//
// Per offset, a read gives the next value of its queue while the queue lasts,
// else the value of its function if one is set, else its fixed value (0 unless
// set). Every access is also kept in order in accesses().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

#include "module.h"

namespace kivo::sim {

class ScriptedModule : public Module {
public:
    struct Access {
        bool write;
        uint32_t offset;
        uint8_t value;
    };

    ScriptedModule() = default;
    explicit ScriptedModule(uint8_t identification) { set(0, identification); }

    ScriptedModule &set(uint32_t offset, uint8_t value);
    ScriptedModule &queue(uint32_t offset, std::initializer_list<uint8_t> values);
    ScriptedModule &queue(uint32_t offset, const std::vector<uint8_t> &values);
    ScriptedModule &script(uint32_t offset, std::function<uint8_t()> reader);

    const std::vector<Access> &accesses() const { return accesses_; }
    std::vector<uint8_t> writesTo(uint32_t offset) const;
    size_t readsOf(uint32_t offset) const;
    void clearAccesses() { accesses_.clear(); }

    // Last value written to an offset (0 if never written).
    uint8_t lastWrite(uint32_t offset) const;

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;
    const char *name() const override { return "scripted"; }

private:
    struct Port {
        uint8_t fixed = 0;
        std::deque<uint8_t> queued;
        std::function<uint8_t()> reader;
        uint8_t lastWrite = 0;
    };
    std::map<uint32_t, Port> ports_;
    std::vector<Access> accesses_;
};

}  // namespace kivo::sim
