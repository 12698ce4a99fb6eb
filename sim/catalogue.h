// The modules the simulator can put into the slot, each described by its own
// model (bus.h): the one list that the tool, the trace decoder and the C API
// read. Adding a module is its model file and one line in catalogue.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bus.h"

namespace kivo::sim {

// Every entry, in the order of help texts: the empty slot, the plain module,
// then the models.
const std::vector<const ModuleEntry *> &catalogue();
// The entry of a name as the command line or a model writes it
// (case-insensitive: "6253A" and "6253a"); "scripted" is the plain module.
const ModuleEntry *findEntry(const std::string &name);
// The decoder of a module by name; unknown names get the plain module's.
std::unique_ptr<TransferDecoder> decoderFor(const std::string &name);

// The plain module: a module that shows only its identification byte.
const ModuleEntry &plainEntry();

}  // namespace kivo::sim
