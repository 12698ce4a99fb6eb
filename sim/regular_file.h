// Files that the simulator reads because a user named them (state files,
// scenarios): only a regular file is read, and it is opened without waiting on
// it. A named pipe would wait for a writer for ever, and a folder or a device
// such as /dev/zero holds no settings; each is refused before any read.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::sim {

#ifndef _WIN32
// Opens `path` for reading (not following a symbolic link when noFollow) and
// checks what it is: the descriptor, or -1 with the reason ("not a regular
// file: a named pipe", "cannot open: ..."), `missing` set when nothing is there.
int openRegularFile(const std::string &path, bool noFollow, std::string &reason, bool &missing);
#endif

// The whole of a regular file, opened so; false with the reason (without the
// path). A file larger than `largest` bytes is refused.
bool readRegularFile(const std::string &path, uint64_t largest, std::string &bytes, std::string &reason);

}  // namespace kivo::sim
