// A board command as the trace shows it: the command by name with its
// arguments named as the board command table names them, what it read and
// wrote through its pointers, and the result. "WriteEEP block 3 address 200
// value 0xa5: accepted", "EnableWDT timeout 500 ms: accepted".
#pragma once

#include <cstdint>
#include <string>

namespace kivo::sim {

struct TracedBoardCall {
    uint32_t command;
    bool cell;           // cell form; else record form
    bool accepted;
    const uint64_t *words;  // the event's five words (see trace.h)
    uint32_t value;      // record: longResult; cell: the cell after the call
    uint32_t output;     // cell: the first bytes written through the output pointer
};

std::string describeBoardCall(const TracedBoardCall &call);

}  // namespace kivo::sim
