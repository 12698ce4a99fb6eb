// The body of POST /api/signals turned into changes the simulator takes: a
// JSON object of signal names and numbers (true and false stand for 1 and 0),
// kept in the order sent. The body is read as a stream of tokens, so a value
// that is not a number ends the reading at its first bracket however deep it
// goes, and no refusal ever prints more than a short part of what was sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kivosim.h"

namespace kivo::panel {

struct Change {
    std::string name;
    double value;
};

// Longest signal name the simulator has is far below this; a longer key is
// an unknown name, shown shortened.
inline constexpr size_t kMaxSignalName = 64;

// Reads `body` and asks `sim` whether it takes each change now, in the order
// sent, without applying any (the caller holds the simulator between this and
// applying them). False with the reason for the first key as sent that is
// refused: not JSON, not an object, a name given twice, a value that is not a
// number or true/false, an unknown or read-only signal, a value outside its range.
bool changesFromBody(std::string_view body, KivoSim *sim, std::vector<Change> &changes, std::string &error);

// A name as a refusal shows it: as it is when it is short and printable,
// otherwise quoted with control characters escaped and cut at kMaxSignalName bytes.
std::string shownName(std::string_view name);

}  // namespace kivo::panel
