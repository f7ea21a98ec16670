/*
 * Lets the program start only when it got no argument, and otherwise prints help or a usage error.
 */
#include "platform/ui/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace ui {

int CheckCommandLine(int argc, char **argv, const ProgramDescription &program)
{
    if (argc <= 1)
        return -1;
    const char *argument = argv[1];
    // Help counts only as the sole argument: "--help x" falls through to the usage error, which
    // names "--help" as the unknown argument.
    const bool help = argc == 2
        && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0
            || std::strcmp(argument, "/?") == 0);
    if (help) {
        std::printf("Usage: %s\n\n%s\n", program.name, program.about);
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: unknown argument \"%s\"; nothing was done.\nUsage: %s   (or %s --help)\n",
                 program.name, argument, program.name, program.name);
    return 2;
}

} // namespace ui
