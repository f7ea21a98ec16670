#pragma once
// Another user of a shared program folder: work done in a child process with
// the unprivileged ids of "nobody" (65534), for tests that run as the
// superuser; such tests skip when they do not.

#include "tests/support/Fork.h"
#include <functional>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// Gives `folder` a default access list, which files made in it follow
// whatever the umask: its owner and group read and write, and so does the
// group `sharing` when given, others nothing. False where the file system
// keeps no access lists.
inline bool setDefaultAccessList(const QString &folder, gid_t sharing = gid_t(-1))
{
    QByteArray list;
    const auto entry = [&list](quint16 tag, quint16 perm, quint32 id = 0xffffffffu) {
        list.append(reinterpret_cast<const char *>(&tag), 2).append(reinterpret_cast<const char *>(&perm), 2);
        list.append(reinterpret_cast<const char *>(&id), 4);
    };
    const quint32 version = 2;
    list.append(reinterpret_cast<const char *>(&version), 4);
    entry(0x01, 7);                  // the owner
    entry(0x04, 7);                  // the file's group
    if (sharing != gid_t(-1))
        entry(0x08, 7, sharing);     // the sharing group
    entry(0x10, 7);                  // the mask
    entry(0x20, 0);                  // others
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default", list.constData(),
                      size_t(list.size()), 0) == 0;
}

} // namespace testsupport
