// A module's catalogue entry for a person or a program: what it is, how it is
// inserted, its channels with ranges, units and resolution, its ports and
// their fields and its lines (kivo info; the signals follow from signals.h).
#pragma once

#include <iosfwd>

#include <nlohmann/json.hpp>

#include "catalogue.h"

namespace kivo::tool {

void printEntry(const kivo::sim::ModuleEntry &entry, std::ostream &out);
nlohmann::json entryJson(const kivo::sim::ModuleEntry &entry);

}  // namespace kivo::tool
