// Small helpers the tour's sections share: text of calls and values, and the
// decoded lines of what the hardware saw during a step.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "session.h"
#include "trace_decode.h"

namespace kivo::tool {

template <typename... A>
std::string format(const char *pattern, A... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The decoded trace since the last call (which it clears), for the module in the slot.
inline std::vector<std::string> hardwareLines(Session &session) {
    TraceDecoder decoder(kivosim_module_name(session.sim()));
    for (const KivoSimEvent &e : drainTrace(session.sim())) decoder.feed(e);
    decoder.finish();
    std::vector<std::string> lines;
    for (const DecodedLine &l : decoder.lines()) lines.push_back(l.text);
    return lines;
}

// Lines that start with prefix.
inline std::vector<std::string> linesStarting(const std::vector<std::string> &lines, const std::string &prefix) {
    std::vector<std::string> picked;
    for (const std::string &l : lines)
        if (l.rfind(prefix, 0) == 0) picked.push_back(l);
    return picked;
}

}  // namespace kivo::tool
