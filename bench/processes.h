// Other programs started by a benchmark (kivo serve, kivo run, strace).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kivo::bench {

// Starts args[0] (searched on PATH) with args; its standard output comes
// through a pipe whose reading end goes to *out, or to /dev/null without out.
// -1 when it cannot be started.
pid_t spawnProgram(const std::vector<std::string> &args, int *out = nullptr);

// Waits for the program; its exit status, or -1 when a signal ended it.
int exitStatusOf(pid_t pid);

}  // namespace kivo::bench
