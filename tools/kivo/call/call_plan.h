// A chain of calls as `kivo call` and the playground's call box take it: words
// of functions with their arguments, `advance MS` and `repeat N`, separated by
// a lone ",". Every function is looked up and its arguments checked before
// anything runs.
#pragma once

#include <string>
#include <vector>

#include "call_table.h"

namespace kivo::tool {

// One step of a chain: a function with its arguments, `advance MS` (virtual
// time goes on), or `repeat N` (the last function and the advance steps after
// it run N more times).
struct Planned {
    const Descriptor *function;
    std::vector<std::string> values;
    enum class Kind { Call, Advance, Repeat } kind = Kind::Call;
    unsigned long count = 0;  // Advance: milliseconds; Repeat: times
};

// The steps of `words`; throws CallError naming what does not fit.
std::vector<Planned> plan(const std::vector<std::string> &words);

}  // namespace kivo::tool
