// What a recording or a replay sees of a served controller: each platform
// call of each connection, inside the turn that serves it (so in the order
// the controller serves them), before it is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kivosim.h"

namespace kivo::serve {

class CallTap {
public:
    enum class Verdict {
        Serve,   // serve the call
        Skip,    // answer it without serving it (a sleep whose time a replay brings itself)
        Refuse,  // drop the connection with the reason
    };
    virtual ~CallTap() = default;
    // `connection` numbers the server's connections from 1; `fd` is its socket;
    // `body` the whole message body, type byte first.
    virtual Verdict platformCall(uint64_t connection, int fd, const uint8_t *body, size_t size, KivoSim *sim,
                                 std::string &reason) = 0;
    // The connection has ended (in a turn of its own).
    virtual void connectionEnded(uint64_t connection, KivoSim *sim) = 0;
};

}  // namespace kivo::serve
