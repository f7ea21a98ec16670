#include "PowerCut.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace testsupport {

namespace {

using Names = std::map<std::string, ino_t>;

// What the disk holds of the watched folder: the names as the folder's last
// sync left them, and each file's contents as its last sync left them.
struct Disk {
    std::string folder;
    // Device and inode identify the folder whatever path a descriptor came by. Because contents
    // are keyed by inode, a file renamed after its sync keeps its synced bytes under the new name.
    dev_t dev = 0;
    ino_t ino = 0;
    Names names;
    std::map<ino_t, std::string> contents;
};

std::mutex g_mutex;
Disk *g_disk = nullptr;
std::function<bool(const QString &path)> g_failing;

std::string readAll(int fd)
{
    std::string out;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        // pread from offset 0 leaves the caller's descriptor position alone; a read error ends
        // with what was read so far.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            return out;
        out.append(buffer, size_t(n));
        at += n;
    }
}

// The plain files of the folder now, by name.
Names plainFiles(const std::string &folder)
{
    Names names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *e = ::readdir(dir)) {
        struct stat st {};
        const std::string path = folder + '/' + e->d_name;
        // lstat, so symbolic links and sub-folders are left out.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names[e->d_name] = st.st_ino;
    }
    ::closedir(dir);
    return names;
}

// Everything present counts as on the disk.
void takeAsSynced(Disk &disk)
{
    disk.names = plainFiles(disk.folder);
    disk.contents.clear();
    for (const auto &[name, ino] : disk.names) {
        const int fd = ::open((disk.folder + '/' + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            disk.contents[ino] = readAll(fd);
            ::close(fd);
        }
    }
}

void synced(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_disk)
        return;
    struct stat st {};
    // Only syncs on the folder's device count, and a directory counts only when it is the watched
    // folder itself.
    if (::fstat(fd, &st) != 0 || st.st_dev != g_disk->dev)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (st.st_ino == g_disk->ino)
            g_disk->names = plainFiles(g_disk->folder);
        return;
    }
    if (!S_ISREG(st.st_mode))
        return;
    bool inFolder = false;
    // A file counts only while some name in the folder still points at its inode; one already
    // unlinked or kept elsewhere is ignored.
    for (const auto &entry : plainFiles(g_disk->folder))
        inFolder = inFolder || entry.second == st.st_ino;
    if (!inFolder)
        return;
    // A descriptor of our own: the caller's may be open for writing only.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return;
    g_disk->contents[st.st_ino] = readAll(own);
    ::close(own);
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    return done == bytes.size();
}

} // namespace

PowerCut::PowerCut(const QString &folder)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // The record is global, so a second live PowerCut, or a folder that is not a directory, ends
    // the process.
    if (g_disk)
        std::abort();   // one power supply at a time
    auto *disk = new Disk;
    disk->folder = QFile::encodeName(folder).toStdString();
    struct stat st {};
    if (::stat(disk->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        std::abort();
    disk->dev = st.st_dev;
    disk->ino = st.st_ino;
    takeAsSynced(*disk);
    g_disk = disk;
}

PowerCut::~PowerCut()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    delete g_disk;
    g_disk = nullptr;
}

void PowerCut::cut()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    Disk &disk = *g_disk;
    // Every plain file goes first, then each recorded name is made afresh; two names of one inode
    // come back as two separate files.
    for (const auto &entry : plainFiles(disk.folder))
        ::unlink((disk.folder + '/' + entry.first).c_str());
    for (const auto &[name, ino] : disk.names) {
        // A name whose file was never synced comes back empty.
        const auto it = disk.contents.find(ino);
        if (!writeFile(disk.folder + '/' + name, it == disk.contents.end() ? std::string() : it->second))
            std::abort();
    }
    takeAsSynced(disk);
}

std::optional<QByteArray> PowerCut::onDisk(const QString &name) const
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto named = g_disk->names.find(QFile::encodeName(name).toStdString());
    if (named == g_disk->names.end())
        return std::nullopt;
    const auto it = g_disk->contents.find(named->second);
    // A name whose folder sync was recorded but whose file was never synced reads as empty, not as
    // missing.
    return it == g_disk->contents.end() ? QByteArray() : QByteArray::fromStdString(it->second);
}

FailingSyncs::FailingSyncs(std::function<bool(const QString &path)> failing)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_failing = std::move(failing);
}

FailingSyncs::~FailingSyncs()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_failing = nullptr;
}

// Whether an injected I/O error fails this sync.
static bool syncFails(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_failing)
        return false;
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    // readlink gives no terminating zero, so the length is passed explicitly; an unreadable link
    // counts as not failing.
    return n > 0 && g_failing(QFile::decodeName(QByteArray(target, int(n))));
}

} // namespace testsupport

// The layer stands in for the C library's syncs, for the whole process.
extern "C" int fsync(int fd)
{
    if (testsupport::syncFails(fd)) {
        errno = EIO;
        return -1;
    }
    // Calls the system call directly, not the C library's function, which these definitions
    // replace.
    const int result = int(::syscall(SYS_fsync, fd));
    if (result == 0)
        testsupport::synced(fd);
    return result;
}

extern "C" int fdatasync(int fd)
{
    if (testsupport::syncFails(fd)) {
        errno = EIO;
        return -1;
    }
    const int result = int(::syscall(SYS_fdatasync, fd));
    if (result == 0)
        testsupport::synced(fd);
    return result;
}
