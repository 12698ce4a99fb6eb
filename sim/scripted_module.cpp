/*
 * Plays back prepared answers to port reads and keeps a log of the traffic. The set, queue and
 * script calls fill the entry of an offset in ports_ and return the module so that they chain;
 * read() takes its answer from that entry. Both read() and write() append to accesses_, which
 * writesTo() and readsOf() later filter.
 */
#include "scripted_module.h"

namespace kivo::sim {

ScriptedModule &ScriptedModule::set(uint32_t offset, uint8_t value) {
    ports_[offset].fixed = value;
    return *this;
}

// Appends behind values not yet read: queueing 1, 2 and then 3 answers 1, 2, 3.
ScriptedModule &ScriptedModule::queue(uint32_t offset, std::initializer_list<uint8_t> values) {
    ports_[offset].queued.insert(ports_[offset].queued.end(), values.begin(), values.end());
    return *this;
}

ScriptedModule &ScriptedModule::queue(uint32_t offset, const std::vector<uint8_t> &values) {
    ports_[offset].queued.insert(ports_[offset].queued.end(), values.begin(), values.end());
    return *this;
}

ScriptedModule &ScriptedModule::script(uint32_t offset, std::function<uint8_t()> reader) {
    ports_[offset].reader = std::move(reader);
    return *this;
}

std::vector<uint8_t> ScriptedModule::writesTo(uint32_t offset) const {
    std::vector<uint8_t> out;
    for (const Access &a : accesses_)
        if (a.write && a.offset == offset) out.push_back(a.value);
    return out;
}

size_t ScriptedModule::readsOf(uint32_t offset) const {
    size_t n = 0;
    for (const Access &a : accesses_)
        if (!a.write && a.offset == offset) ++n;
    return n;
}

uint8_t ScriptedModule::lastWrite(uint32_t offset) const {
    auto it = ports_.find(offset);
    return it == ports_.end() ? 0 : it->second.lastWrite;
}

uint8_t ScriptedModule::read(uint32_t offset) {
    Port &port = ports_[offset];
    uint8_t value = port.fixed;
    if (!port.queued.empty()) {
        value = port.queued.front();
        port.queued.pop_front();
    } else if (port.reader) {
        // The reader runs before its access is logged, so it sees only earlier ones in accesses().
        value = port.reader();
    }
    accesses_.push_back({false, offset, value});
    return value;
}

void ScriptedModule::write(uint32_t offset, uint8_t value) {
    ports_[offset].lastWrite = value;
    accesses_.push_back({true, offset, value});
}

}  // namespace kivo::sim
