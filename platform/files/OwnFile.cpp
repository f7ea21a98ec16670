#include "platform/files/OwnFile.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Links followed before a chain counts as going round (as the system counts).
constexpr int kLinksFollowed = 40;

QByteArray nameBytes(const QString &path) { return QFile::encodeName(path); }

QString folderOfName(const QString &path) { return QFileInfo(path).absolutePath(); }

QString reasonOf(Planted what, const QString &detail)
{
    switch (what) {
    case Planted::None:
        return QString();
    case Planted::ForeignLink:
        return QStringLiteral("is a symbolic link of %1: the program follows only links of the user running it or "
                              "of the folder's owner. Remove the link, or have it removed.")
            .arg(detail);
    case Planted::LinkLoop:
        return QStringLiteral("is a symbolic link that leads round in a circle. Remove the link.");
    case Planted::SecondName:
        return QStringLiteral("is a file with a second name (a hard link%1): writing one would write the other. "
                              "Remove the second name.")
            .arg(detail.isEmpty() ? QString() : QStringLiteral(", ") + detail);
    case Planted::Folder:
        return QStringLiteral("is a folder, not a file. Remove it or give it another name.");
    case Planted::Pipe:
        return QStringLiteral("is a pipe, not a file. Remove it.");
    case Planted::Socket:
        return QStringLiteral("is a socket, not a file. Remove it.");
    case Planted::Device:
        return QStringLiteral("is a device, not a file. Remove it.");
    case Planted::Database:
        return QStringLiteral("holds a database (a site's profile?), and the program keeps a file of its own under "
                              "that name: the database is kept as it is. Give the profile another name.");
    }
    return QString();
}

Planted kindOf(mode_t mode, NameOf whose)
{
    if (S_ISDIR(mode))
        return Planted::Folder;
    if (S_ISFIFO(mode))
        return Planted::Pipe;
    if (S_ISSOCK(mode))
        return Planted::Socket;
    if (!S_ISREG(mode) && whose == NameOf::Program)
        return Planted::Device;
    return Planted::None;
}

// Whether `other`, a name in the same folder as `name`, is one the programs
// give the same file themselves: its backup, the file it is the backup of,
// or our writer's partial file of either.
bool ownSecondName(const QString &folder, const QString &name, const QString &other)
{
    const QString backup = backupName(folder, name);
    if (other == backup || backupName(folder, other) == name)
        return true;
    return isPartialNameOf(folder, other, name) || (!backup.isEmpty() && isPartialNameOf(folder, other, backup));
}

// The names, other than `name`, that the file with `st` has in its folder;
// nothing when some of its names are elsewhere.
bool secondNamesAreOurs(const QString &path, const struct stat &st, QStringList *others)
{
    const QString folder = folderOfName(path);
    const QString name = QFileInfo(path).fileName();
    nlink_t found = 1;
    bool ours = true;
    if (DIR *d = ::opendir(nameBytes(folder).constData())) {
        // Every entry is looked at: some file systems give a listing other
        // numbers than the files have. Only a file with a second name pays.
        while (const dirent *e = ::readdir(d)) {
            const QString entry = QFile::decodeName(e->d_name);
            struct stat other {};
            if (entry == name || ::lstat(nameBytes(folder + u'/' + entry).constData(), &other) != 0
                || other.st_dev != st.st_dev || other.st_ino != st.st_ino)
                continue;
            ++found;
            if (!ownSecondName(folder, name, entry)) {
                ours = false;
                if (others)
                    *others << entry;
            }
        }
        ::closedir(d);
    }
    // A name in another folder is no copy of ours.
    return ours && found == st.st_nlink;
}

QString secondNameDetail(const QStringList &others)
{
    return others.isEmpty() ? QStringLiteral("outside its folder")
                            : QStringLiteral("also named %1").arg(others.join(QStringLiteral(", ")));
}

// Whether the programs keep a database (or the engine's file beside one)
// under the name, rather than text.
bool keepsDatabase(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const char *kept : {"mdb", "bak", "tmp"})
        if (suffix.compare(QLatin1String(kept), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *side : kEngineSideSuffixes)
        if (name.endsWith(QLatin1String(side), Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether `file` lies in the program folder itself, where a site's profile,
// a bare name, could have been given a name the programs keep text in.
bool inProgramFolder(const QString &file)
{
    const QString folder = programFolder();
    if (folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() == canonical;
}

bool holdsDatabase(const QString &file)
{
    if (!inProgramFolder(file))
        return false;
    const int fd = ::open(nameBytes(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[16] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n == ssize_t(sizeof head) && QByteArray(head, sizeof head) == QByteArray("SQLite format 3\0", 16);
}

// The user besides the one running the program whose links in `folder` are
// followed: the folder's owner; in a folder below the program folder, which
// any user of a shared folder may have made, the program folder's owner.
// False when that owner cannot be known.
bool linkOwnerOf(const QString &folder, uid_t *owner)
{
    const QString root = programFolderOnceFound();
    struct stat st {};
    const QString judged = !root.isEmpty() && folder.startsWith(root + u'/') ? root : folder;
    if (::stat(nameBytes(judged).constData(), &st) != 0)
        return false;
    *owner = st.st_uid;
    return true;
}

// Checks a link by the rule, throwing PlantedName for `shown`.
void checkLink(const QString &shown, const QString &link, const struct stat &st)
{
    uid_t owner = 0;
    if (st.st_uid != ::geteuid() && (!linkOwnerOf(folderOfName(link), &owner) || st.st_uid != owner))
        throw PlantedName(shown, Planted::ForeignLink, userName(st.st_uid));
}

// Each folder between the program folder and `name` (Reports, ...) passes as
// a link would: a folder that is a link of anyone but this user or the
// program folder's owner is refused, named, before anything is opened
// through it.
void checkFolders(const QString &name)
{
    const QString root = programFolderOnceFound();
    if (root.isEmpty() || !name.startsWith(root + u'/'))
        return;
    const QStringList parts = name.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts);
    QString folder = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += u'/' + parts[i];
        struct stat st {};
        if (::lstat(nameBytes(folder).constData(), &st) != 0)
            return;
        if (S_ISLNK(st.st_mode))
            checkLink(folder, folder, st);
    }
}

// Checks what stands under `file` (its links already followed) by the rule.
void checkFile(const QString &path, const QString &file, const struct stat &st, Access access, NameOf whose)
{
    if (const Planted kind = kindOf(st.st_mode, whose); kind != Planted::None)
        throw PlantedName(path, kind);
    if (!S_ISREG(st.st_mode))
        return;
    if (whose == NameOf::Program && st.st_nlink > 1) {
        QStringList others;
        if (!secondNamesAreOurs(file, st, &others))
            throw PlantedName(path, Planted::SecondName, secondNameDetail(others));
    }
    if (whose == NameOf::Program && access == Access::Write && !keepsDatabase(QFileInfo(path).fileName())
        && !keepsDatabase(QFileInfo(file).fileName()) && holdsDatabase(file))
        throw PlantedName(path, Planted::Database);
}

} // namespace

bool textNameHoldsDatabase(const QString &path)
{
    return !keepsDatabase(QFileInfo(path).fileName()) && holdsDatabase(path);
}

QString userName(uid_t uid)
{
    struct passwd pwd {};
    struct passwd *result = nullptr;
    QByteArray buffer(4096, '\0');
    if (::getpwuid_r(uid, &pwd, buffer.data(), size_t(buffer.size()), &result) == 0 && result && pwd.pw_name)
        return QString::fromLocal8Bit(pwd.pw_name);
    return QStringLiteral("user %1").arg(uid);
}

QString plantedText(const QString &path, Planted what, const QString &detail)
{
    return QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + reasonOf(what, detail);
}

PlantedName::PlantedName(const QString &path, Planted what, const QString &detail)
    : vb::Error(75, plantedText(path, what, detail)), m_what(what), m_path(path)
{
}

PassedName passName(const QString &path, Access access, NameOf whose)
{
    PassedName passed;
    QString name = resolvePath(path);
    for (int hops = 0;; ++hops) {
        checkFolders(name);
        struct stat st {};
        if (::lstat(nameBytes(name).constData(), &st) != 0) {
            // Nothing there yet (or nothing this user may look at): the open
            // that follows makes it, or fails as the system says.
            passed.file = name;
            return passed;
        }
        if (!S_ISLNK(st.st_mode)) {
            checkFile(path, name, st, access, whose);
            passed.file = name;
            passed.exists = true;
            passed.device = st.st_dev;
            passed.inode = st.st_ino;
            return passed;
        }
        if (hops >= kLinksFollowed)
            throw PlantedName(path, Planted::LinkLoop);
        checkLink(path, name, st);
        const QString target = QFileInfo(name).symLinkTarget();
        if (target.isEmpty())
            throw PlantedName(path, Planted::LinkLoop);
        name = target;
    }
}

int openName(const QString &path, int flags, NameOf whose)
{
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
    const PassedName passed = passName(path, writes ? Access::Write : Access::Read, whose);
    const int truncate = flags & O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(nameBytes(passed.file).constData(),
                    (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A link put there since the look: refused as the gate refuses it.
        if (errno == ELOOP)
            throw PlantedName(path, Planted::ForeignLink, QStringLiteral("another user"));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    try {
        // What was opened is what passed, or a file this open made.
        if (passed.exists && (st.st_dev != passed.device || st.st_ino != passed.inode))
            throw PlantedName(path, Planted::SecondName, QStringLiteral("put there while it was opened"));
        checkFile(path, passed.file, st, writes ? Access::Write : Access::Read, whose);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

QString refusalNotice(const QString &path, Access access, const QString &goesOn, Planted *what)
{
    if (what)
        *what = Planted::None;
    try {
        passName(path, access);
    } catch (const PlantedName &e) {
        if (what)
            *what = e.planted();
        return e.description() + QStringLiteral("\r\n\r\n") + goesOn;
    }
    return QString();
}

QByteArray readName(const QString &path, bool *exists, bool *readable)
{
    if (exists)
        *exists = false;
    if (readable)
        *readable = true;
    const int fd = openName(path, O_RDONLY);
    if (fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        if (exists)
            *exists = !missing;
        if (readable)
            *readable = missing;
        return {};
    }
    if (exists)
        *exists = true;
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError && readable)
            *readable = false;
    } else {
        ::close(fd);
        if (readable)
            *readable = false;
    }
    return bytes;
}

} // namespace files
