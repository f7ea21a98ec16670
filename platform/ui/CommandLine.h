#pragma once
// The command line of both programs. Neither takes an argument: each works on
// its own program folder. An argument is never guessed at, so one the program
// does not know cannot start its work unasked.

namespace ui {

struct ProgramDescription {
    const char *name;   // as the usage line names the program
    const char *about;  // what "--help" prints
};

// -1 when there are no arguments and the program goes on; otherwise the exit
// code, after printing the help ("--help", "-h", "/?": 0) or a usage line on
// the error output (anything else: 2). Called before anything is opened.
int CheckCommandLine(int argc, char **argv, const ProgramDescription &program);

} // namespace ui
