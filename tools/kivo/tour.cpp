/*
 * Accepts any options and reports success without writing to either stream.
 */
#include <ostream>
#include "commands.h"
namespace kivo::tool {
int runTour(const TourOptions &, std::ostream &, std::ostream &) { return 0; }
}
