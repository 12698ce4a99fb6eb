// Returns every static table of the library to its state at load: for test
// programs that run many tests in one process, so that none depends on what an
// earlier one left behind. Only the static library has it; the shared library
// never exports it. Not for use while another thread is inside the library.
#pragma once

namespace kivo {

void resetLibraryState();

}  // namespace kivo
