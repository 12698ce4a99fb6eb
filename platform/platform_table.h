// The platform table in force, with every NULL entry resolved to its default.
#pragma once

#include "kivo_platform.h"

namespace kivo {

// Entries that may stay NULL after resolution: afterRequest (the default does
// nothing) and debugPrint (no debug output, so the line is never formatted).
extern KivoPlatform activePlatform;

}  // namespace kivo
