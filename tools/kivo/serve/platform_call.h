// One platform call of a message, made on a simulator: the server's side of
// every platform message but a sleep on the real clock (which waits for the
// wall clock first). The socket server and a replay both serve calls so.
#pragma once

#include "kivosim.h"
#include "protocol.h"

namespace kivo::serve {

// The platform messages: those that reach the controller's platform table.
bool isPlatformCall(Message type);
// Whether a platform message gets a reply (AfterRequest and DebugPrint do not).
bool hasReply(Message type);

// Decodes the call after the type byte, makes it on the simulator's platform
// table and writes the reply's fields. A sleep advances virtual time at once.
void servePlatformCall(KivoSim *sim, Message type, Reader &request, Writer &reply);

}  // namespace kivo::serve
