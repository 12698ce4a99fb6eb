#include "commands.h"

namespace kivo::tool {

std::string libraryVersion() { return std::string("Kivo SDK ") + KIVO_PROJECT_VERSION; }

}  // namespace kivo::tool
