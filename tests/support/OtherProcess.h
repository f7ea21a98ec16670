#pragma once
// Work done by another program: a child process (a copy of this one, so it
// sees what the test has set up but changes none of its state) that runs
// `work` and ends. True when the work ran through without throwing.

#include "tests/support/Fork.h"
#include "platform/db/Database.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline bool inOtherProcess(const std::function<void()> &work)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes beside the program: on another connection of this process, or with
// `otherProgram` in another process whose connections never wait for a lock,
// so that a read of the program left holding the file makes it fail.
inline bool writeElsewhere(bool otherProgram, const std::function<void()> &work)
{
    if (!otherProgram) {
        work();
        return true;
    }
    return inOtherProcess([&] {
        db::setBusyTimeout(0);
        work();
    });
}

} // namespace testsupport
