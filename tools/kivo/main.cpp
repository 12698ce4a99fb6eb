// kivo: the library on the simulated controller, from the command line.
#include <unistd.h>

#include <iostream>

#include "commands.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kivo::tool::runKivo(args, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
}
