// kivo tour: one fresh simulated controller, every module in the slot in turn.
#pragma once

#include <string>

#include "output.h"
#include "session.h"

namespace kivo::tool {

struct TourContext {
    Session &session;
    Report &report;
    std::string outDir;  // where the plots go
};

// Starts a section with the named module (see modules.h) in the slot and a
// fresh trace; false, with a failed step, when the module cannot be inserted.
bool beginSection(TourContext &tour, const std::string &title, const char *module);

// One section per module family, in the order of the tour.
void tourIdentification(TourContext &tour);
void tourDigital(TourContext &tour);
void tourBoard(TourContext &tour);
void tourAnalogInput(TourContext &tour);
void tourAnalogOutput(TourContext &tour);
void tourCounter(TourContext &tour);
void tourEncoder(TourContext &tour);
void tourMotionCommands(TourContext &tour);
void tourInterpolation(TourContext &tour);
void tourMotionFrames(TourContext &tour);

}  // namespace kivo::tool
