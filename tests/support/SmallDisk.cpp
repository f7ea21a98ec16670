/*
 * onASmallDisk forks a child that takes user and mount namespaces of its own and mounts a 16 MiB
 * tmpfs on the folder. It lets prepare fill the folder, takes all but the asked room with a filler
 * file, and exits with work's result. The parent reads only the exit code.
 */
#include "tests/support/Fork.h"
#include "SmallDisk.h"

#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

namespace {

constexpr int kNoMount = 100;
constexpr int kNotPrepared = 102;

bool writeTo(const char *file, const std::string &text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// In the child: `folder` becomes a small file system with `room` bytes left
// once `prepare` has run.
bool mountSmallDisk(const QByteArray &folder, long long room, const std::function<bool()> &prepare)
{
    // Read before unshare, while they are still the caller's ids, so that root in the new
    // namespace can be mapped onto them.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // setgroups must be denied before an unprivileged process may write gid_map. Making every
    // mount private keeps the tmpfs out of the parent's namespace.
    writeTo("/proc/self/setgroups", "deny");
    if (!writeTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("zek-test", folder.constData(), "tmpfs", 0, "size=16m") != 0)
        return false;
    if (prepare && !prepare())
        ::_exit(kNotPrepared);
    // Everything but `room` goes to a file of its own.
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) != 0)
        return false;
    const long long fill = (long long)fs.f_bavail * (long long)fs.f_frsize - room;
    const int filler = ::open((folder + "/.filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (filler < 0)
        return false;
    const std::string block(size_t(fs.f_frsize), '\0');
    // The filler is written in whole blocks, so the fill rounds up: 4000 free blocks of 4096 bytes
    // and a room of 5000 give 3999 blocks, leaving 4096 bytes. A negative fill writes nothing.
    for (long long done = 0; done < fill; done += (long long)block.size()) {
        if (::write(filler, block.data(), block.size()) != ssize_t(block.size()))
            return false;
    }
    ::close(filler);
    return true;
}

} // namespace

bool onASmallDisk(const QString &folder, long long room, const std::function<int()> &work, int &code,
                  const std::function<bool()> &prepare)
{
    const QByteArray name = QFile::encodeName(folder);
    const pid_t child = testsupport::forkChild();
    if (child == 0)
        ::_exit(mountSmallDisk(name, room, prepare) ? work() : kNoMount);
    int status = 0;
    ::waitpid(child, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 101;
    return code != kNoMount;
}

} // namespace testsupport
