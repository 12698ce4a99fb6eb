// The lines of the module in the slot and of the board port over virtual
// time, sampled after every port access, kept as changes only, and written as
// a Value Change Dump (IEEE 1364) that GTKWave and PulseView open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bus.h"

namespace kivo::sim {

class Waveform {
public:
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;  // changes kept

    // Records the lines of `module` (its catalogue entry's; none when the
    // model has no entry); samples of another module are not taken. Changes
    // beyond `capacity` are counted, not kept: the recording keeps its start.
    explicit Waveform(const Module *module, size_t capacity = kDefaultCapacity);

    // After a port access: the module's lines and the board port as they stand.
    void sample(uint64_t timeUs, const Module *module, uint8_t boardPort);

    // The whole recording up to endUs as VCD text: one scope for the slot's
    // lines, one for the board port, time stamps in microseconds of virtual time.
    std::string vcd(uint64_t endUs) const;
    // Writes vcd() to a file; false when it cannot be written.
    bool writeVcd(const std::string &path, uint64_t endUs) const;

    size_t changes() const { return samples_.size(); }
    uint64_t dropped() const { return dropped_; }

private:
    struct Sample {
        uint64_t timeUs;
        uint64_t lines;
        uint8_t boardPort;
    };
    const Module *module_;
    size_t capacity_;
    uint64_t dropped_ = 0;
    std::vector<Line> lines_;
    std::vector<Sample> samples_;
};

}  // namespace kivo::sim
