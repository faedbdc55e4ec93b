/*
 * Passes the arguments after the program name to control_main and exits with its result.
 */
#include <string>
#include <vector>

#include "travik/ctl/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return travik::ctl::control_main(arguments);
}
