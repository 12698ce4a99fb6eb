/*
 * Provides a runMove that ignores its arguments, prints nothing and returns 0.
 */
#include <ostream>
#include "commands.h"
namespace kivo::tool {
int runMove(const MoveOptions &, std::ostream &, std::ostream &) { return 0; }
}
