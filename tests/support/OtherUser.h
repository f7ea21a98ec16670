#pragma once
// Another user of a shared program folder: work done in a child process with
// the unprivileged ids of "nobody" (65534), for tests that run as the
// superuser; such tests skip when they do not.

#include "tests/support/Fork.h"
#include <functional>

#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Whether this process may run work as another user.
inline bool canActAsAnotherUser() { return ::geteuid() == 0; }

// Runs `work` in a child process as the other user; its exit code (100 when
// the ids could not be taken, 101 when it did not end by itself).
inline int asAnotherUser(const std::function<int()> &work)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        // Another user's program is handed down nothing of this one's: not
        // the instance lock this process may hold.
        ::unsetenv("ZEK_INSTANCE_LOCK_HOLDER");
        if (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

} // namespace testsupport
