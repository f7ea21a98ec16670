#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"

#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace files {

namespace {

[[noreturn]] void fail(int number) { raiseFileError(number); }

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

FullDisk &fullDisk()
{
    static FullDisk full;
    return full;
}

// One rename that replaces an existing target, with the folder entry flushed:
// an entry not known to be on the disk fails it as an I/O error.
std::error_code renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (!ec && !syncFolder(folderOf(to)))
        ec = std::make_error_code(std::errc::io_error);
    return ec;
}

} // namespace

QString resolvePath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    const bool absolute = p.startsWith(u'/');
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    bool matching = true;
    for (const QString &part : parts) {
        const QString base = current.isEmpty() ? QStringLiteral(".") : current;
        QString chosen = part;
        if (matching && part != u"." && part != u".." && !QFileInfo::exists(base + u'/' + part)) {
            matching = false;
            const QStringList entries = QDir(base).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    chosen = entry;
                    matching = true;
                    break;
                }
            }
        }
        if (current.isEmpty())
            current = chosen;
        else if (current.endsWith(u'/'))
            current += chosen;
        else
            current += u'/' + chosen;
    }
    return current.isEmpty() ? p : current;
}

bool isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32 || c.unicode() == 127)
            return false;
    }
    return true;
}

bool exists(const QString &path) { return isFile(resolvePath(path)); }

bool isPlainFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return ::stat(QFile::encodeName(resolvePath(path)).constData(), &st) == 0 && S_ISREG(st.st_mode);
#else
    return isFile(resolvePath(path));
#endif
}

void setFullDisk(FullDisk full) { fullDisk() = std::move(full); }

bool noRoomFor(const QString &path) { return fullDisk() && fullDisk()(QFileInfo(path).absoluteFilePath()); }

bool sameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(fsPath(resolvePath(a)), fsPath(resolvePath(b)), ec);
    return !ec && same;
}

bool syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file system that keeps no folder to flush (EINVAL) has nothing to lose.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

bool syncFile(const QString &path)
{
#ifdef Q_OS_UNIX
    // Through the gate: a pipe put in its place is never waited on.
    int fd = -1;
    try {
        fd = openName(path, O_RDONLY);
    } catch (const PlantedName &) {
        return false;
    }
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.flush();
#endif
}

namespace {

// Twins in one order, run after run.
void sortTwins(QStringList &twins)
{
    std::sort(twins.begin(), twins.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

} // namespace

QStringList caseTwins(const QString &folder, const QString &name)
{
    QStringList twins;
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            twins << entry;
    sortTwins(twins);
    return twins;
}

QString backupName(const QString &folder, const QString &name)
{
    QStringList twins = caseTwins(folder, name);
    if (!twins.contains(name)) {
        twins << name;
        sortTwins(twins);
    }
    QStringList taken;
    for (const QString &twin : twins) {
        QString backup;
        for (const QString &candidate : {QFileInfo(twin).completeBaseName() + kBackupSuffix, twin + kBackupSuffix}) {
            if (!taken.contains(candidate, Qt::CaseInsensitive)) {
                backup = candidate;
                break;
            }
        }
        if (twin == name)
            return backup;
        if (!backup.isEmpty())
            taken << backup;
    }
    return QString();
}

QString noFreeBackupNameText()
{
    return QStringLiteral("no backup name of its own is free: other files' names differ from its own only in letter case");
}

namespace {

#ifdef Q_OS_UNIX
// What the process's umask takes away, read without changing it where the
// system tells it (a change would reach files other threads make meanwhile).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
#endif

} // namespace

void giveNewFileAccess(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(folderOf(path));
    const QByteArray name = QFile::encodeName(path);
    // What the folder gives a file made in it with read and write for all:
    // its default access list where it has one (the umask then counts for
    // nothing), else what the umask leaves. Seen on a file made without a name.
    mode_t mode = 0666 & ~currentUmask();
    const int probe = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (probe >= 0) {
        struct stat made {};
        if (::fstat(probe, &made) == 0)
            mode = made.st_mode & 0777;
        ::close(probe);
    }
    // The group of a folder that hands its group down (setgid), as the system
    // gives it to a file made there.
    struct stat dir {};
    struct stat file {};
    if (::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISGID) && ::stat(name.constData(), &file) == 0
        && file.st_gid != dir.st_gid) {
        [[maybe_unused]] const int grouped = ::chown(name.constData(), uid_t(-1), dir.st_gid);
    }
    ::chmod(name.constData(), mode);
#else
    Q_UNUSED(path);
#endif
}

void takeAccessOf(const QString &replaced, const QString &replacement)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(replaced).constData(), &st) != 0)
        return;
    const QByteArray name = QFile::encodeName(replacement);
    // The group first: a change of group may clear the mode's set-id bits.
    [[maybe_unused]] const int grouped = ::chown(name.constData(), uid_t(-1), st.st_gid);
    ::chmod(name.constData(), st.st_mode & 07777);
#else
    Q_UNUSED(replaced);
    Q_UNUSED(replacement);
#endif
}

namespace {

// Copies what `in` holds into the open file `out`: 61 for a write refused for
// want of room, 75 for any other failure, else 0.
int copyBytes(QFile &in, int out, bool noRoom)
{
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return 75;
        if (n == 0)
            return 0;
        errno = 0;
        qint64 done = 0;
        while (!noRoom && done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
        }
        if (done < n)
            return noRoom || errno == ENOSPC || errno == 0 ? 61 : 75;
    }
}

} // namespace

void removeSideFiles(const QString &path)
{
    for (const char *side : kEngineSideSuffixes) {
        const QString file = path + QLatin1String(side);
        const QFileInfo info(file);
        if ((info.exists() || info.isSymLink()) && !QFile::remove(file)) {
            QString why;
            mayReplaceByName(file, &why);
            throw vb::Error(75, why.isEmpty() ? QStringLiteral("%1 cannot be removed").arg(QDir::toNativeSeparators(file))
                                              : why);
        }
    }
}

void copyFile(const QString &from, const QString &to)
{
    const QString source = resolvePath(from);
    if (!isFile(source))
        fail(53);
    // A pipe or a device is no file to copy (its read would wait for a
    // writer), and neither is a link of another user's: the gate refuses them.
    const int inFd = openName(source, O_RDONLY);
    if (inFd < 0)
        fail(75);
    QFile in;
    if (!in.open(inFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(inFd);
        fail(75);
    }
    const PassedName passed = passName(resolvePath(to), Access::Write);
    const QString target = passed.file;
    const QString folder = folderOf(target);
    if (!QFileInfo(folder).isDir())
        fail(76);
    const bool noRoom = noRoomFor(target);
    QString refusal;
    switch (passed.exists ? placementOf(target, &refusal) : Placement::Rename) {
    case Placement::Refused:
        throw vb::Error(75, refusal);
    case Placement::InPlace: {
        // Another user's file keeps its owner: its bytes are replaced where it
        // is, and it is cut to the copy's length only once the copy is whole.
        const int out = openName(target, O_WRONLY);
        if (out < 0)
            fail(fileErrorNumber(errno));
        int error = noRoom || !reserveRoom(out, 0, in.size()) ? 61 : copyBytes(in, out, false);
        if (!error && !endInPlace(out, qint64(::lseek(out, 0, SEEK_CUR))))
            error = 57;
        ::close(out);
        if (error)
            fail(error);
        return;
    }
    case Placement::Rename:
        break;
    }
    // Written beside the target and renamed over it: a failed copy never leaves
    // a half-written file under the target's name, and a killed one leaves a
    // file the next sweep knows as ours.
    PartialFile out;
    if (!out.create(target))
        fail(fileErrorNumber(errno));
    if (const int error = copyBytes(in, fileno(out.file()), noRoom))
        fail(error);
    // A new file has what the folder gives from its making; a replaced one's
    // access goes on.
    takeAccessOf(target, out.path());
    // A database made where one was deleted must not take the journal that
    // one left for its own.
    if (!passed.exists)
        removeSideFiles(target);
    if (const int error = out.install())
        fail(error);
}

Placement placementOf(const QString &path, QString *refusal)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0 || st.st_uid == ::geteuid())
        return Placement::Rename;
    if (::access(name.constData(), W_OK) == 0)
        return Placement::InPlace;
    if (refusal)
        *refusal = QStringLiteral("%1 belongs to %2, and %3 may not write it.")
                       .arg(QDir::toNativeSeparators(path), userName(st.st_uid), userName(::geteuid()));
    return Placement::Refused;
#else
    Q_UNUSED(path);
    Q_UNUSED(refusal);
    return Placement::Rename;
#endif
}

bool mayReplaceByName(const QString &path, QString *refusal)
{
#ifdef Q_OS_UNIX
    const QString folder = folderOf(path);
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat dir {};
    struct stat file {};
    const uid_t self = ::geteuid();
    QString why;
    if (::stat(folderName.constData(), &dir) != 0 || ::access(folderName.constData(), W_OK | X_OK) != 0)
        why = QStringLiteral("%1 cannot be replaced: %2 may not change the folder %3.")
                  .arg(QDir::toNativeSeparators(path), userName(self), QDir::toNativeSeparators(folder));
    else if ((dir.st_mode & S_ISVTX) && ::lstat(QFile::encodeName(path).constData(), &file) == 0 && self != 0
             && file.st_uid != self && dir.st_uid != self)
        why = QStringLiteral("%1 belongs to %2, and in this folder (sticky: only a file's owner may replace or "
                             "remove it) %3 may neither write it nor put another in its place.")
                  .arg(QDir::toNativeSeparators(path), userName(file.st_uid), userName(self));
    if (refusal)
        *refusal = why;
    return why.isEmpty();
#else
    Q_UNUSED(path);
    Q_UNUSED(refusal);
    return true;
#endif
}

QString systemText(const QString &path, int err)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(::strerror(err)));
}

void deleteFile(const QString &path)
{
    const QString target = resolvePath(path);
    if (!isFile(target))
        fail(53);
    if (textNameHoldsDatabase(target))
        throw PlantedName(path, Planted::Database);
    if (!QFile::remove(target)) {
        QString why;
        if (mayReplaceByName(target, &why))
            fail(75);
        throw vb::Error(75, why);
    }
    // A database goes with its journal: a file made later under its name
    // would take that journal for its own.
    removeSideFiles(target);
}

namespace {

// Renames an existing file; `replace` lets it take the place of an existing `to`.
void moveFile(const QString &from, const QString &to, bool replace)
{
    const QString source = resolvePath(from);
    if (!isFile(source))
        fail(53);
    const QString existing = resolvePath(to);
    const bool caseChangeOnly = existing == source;
    if (QFileInfo::exists(existing) && !caseChangeOnly && (!replace || QFileInfo(existing).isDir()))
        fail(replace ? 75 : 58);
    QString target = to;
    target.replace(u'\\', u'/');
    // Keep the case-resolved folder, but the new name exactly as given.
    target = resolvePath(QFileInfo(target).path()) + u'/' + QFileInfo(target).fileName();
    if (!QFileInfo(folderOf(target)).isDir())
        fail(76);
    if (replace && !caseChangeOnly && isFile(existing))
        takeAccessOf(existing, source);
    if (const std::error_code ec = renameOver(source, replace ? existing : target))
        fail(ec == std::errc::io_error ? 57 : 75);
}

} // namespace

void renameFile(const QString &from, const QString &to) { moveFile(from, to, false); }

void replaceFile(const QString &from, const QString &to) { moveFile(from, to, true); }

namespace {

ReplaceInterruption &replaceInterruption()
{
    static ReplaceInterruption hook;
    return hook;
}

void reached(ReplaceStep step)
{
    if (replaceInterruption())
        replaceInterruption()(step);
}

// A copy of `original`'s bytes into the existing, empty file `to`.
void copyBytesInto(const QString &original, const QString &to)
{
    const int from = openName(original, O_RDONLY);
    if (from < 0)
        fail(fileErrorNumber(errno));
    QFile in;
    if (!in.open(from, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(from);
        fail(75);
    }
    const int out = openName(to, O_WRONLY);
    if (out < 0)
        fail(fileErrorNumber(errno));
    int error = copyBytes(in, out, noRoomFor(to));
    if (!error && ::fsync(out) != 0)
        error = 57;
    ::close(out);
    if (error)
        fail(error);
}

} // namespace

void writeBackup(const QString &backup, const std::function<void(const QString &to)> &copy)
{
    const QString target = resolvePath(backup);
    QString refusal;
    const bool exists = isFile(target);
    const Placement placement = exists ? placementOf(target, &refusal) : Placement::Rename;
    if (placement == Placement::Refused)
        throw vb::Error(75, refusal);
    // A journal a crash left beside the backup's name would be rolled into
    // the new backup when it is opened.
    removeSideFiles(target);
    if (placement == Placement::InPlace) {
        const int emptied = openName(target, O_WRONLY | O_TRUNC);
        if (emptied < 0)
            fail(fileErrorNumber(errno));
        ::close(emptied);
        copy(target);
        if (!syncFile(target))
            fail(57);
        return;
    }
    PartialFile made;
    if (!made.create(target))
        fail(fileErrorNumber(errno));
    copy(made.path());
    if (const int error = made.install())
        fail(error);
}

namespace {

} // namespace

void setReplaceInterruption(ReplaceInterruption hook)
{
    replaceInterruption() = std::move(hook);
}

ReplaceResult safeReplace(const QString &target, const QString &replacement,
                          const QString &backup,
                          const std::function<bool(const QString &path)> &check, const InPlace &inPlace)
{
    ReplaceResult result;
    auto failAt = [&](ReplaceStep step, const QString &error) {
        result.failedStep = step;
        result.error = error;
        return result;
    };

    const QString newFile = resolvePath(replacement);
    const QString oldFile = resolvePath(target);
    const QString backupFile = backup.isEmpty() ? QString() : resolvePath(backup);

    // 0. Before anything is done: what stands under the names passes the gate
    //    of the programs' own names; a file of another user keeps its owner,
    //    and is written in place or not at all; so is its backup.
    //    A file kept elsewhere through a link is written where it is, and the
    //    link stays.
    bool linked = false;
    try {
        linked = passName(oldFile, Access::Write).file != oldFile;
        if (!backupFile.isEmpty())
            passName(backupFile, Access::Write);
    } catch (const PlantedName &e) {
        return failAt(ReplaceStep::Refused, e.description());
    }
    QString refusal;
    Placement placement = isFile(oldFile) ? placementOf(oldFile, &refusal) : Placement::Rename;
    if (linked && placement == Placement::Rename)
        placement = Placement::InPlace;
    if (placement == Placement::Refused)
        return failAt(ReplaceStep::Refused, refusal);
    if (placement == Placement::InPlace && !inPlace.contents)
        return failAt(ReplaceStep::Refused, QStringLiteral("%1 belongs to another user and is not replaced")
                                                .arg(QDir::toNativeSeparators(oldFile)));
    const bool backupOfAnother = !backupFile.isEmpty() && isFile(backupFile) && isFile(oldFile)
                              && placementOf(backupFile, &refusal) != Placement::Rename;
    if (backupOfAnother && placementOf(backupFile) == Placement::Refused)
        return failAt(ReplaceStep::Refused, refusal);

    // 1. The new file must be complete on disk and pass the caller's check.
    if (!isFile(newFile))
        return failAt(ReplaceStep::Check, QStringLiteral("Check of the new file failed: %1 does not exist").arg(newFile));
    if (!syncFile(newFile))
        return failAt(ReplaceStep::Check, QStringLiteral("Check of the new file failed: %1 could not be written to disk").arg(newFile));
    bool good = false;
    QString reason;
    try {
        good = check ? check(newFile) : true;
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    if (!good)
        return failAt(ReplaceStep::Check, QStringLiteral("Check of the new file failed: %1").arg(reason.isEmpty() ? newFile : reason));
    reached(ReplaceStep::Check);

    // 2. The backup gets the original's contents while the original keeps its
    //    name: there is never a moment without a file under that name. A
    //    second name of a file written in place would change with it: that
    //    backup is a copy, and so is one written over another user's backup.
    if (!backupFile.isEmpty() && isFile(oldFile)) {
        if (QFileInfo(backupFile).isDir())
            return failAt(ReplaceStep::Backup, QStringLiteral("Keeping the old file as %1 failed: a folder has that name").arg(backupFile));
        QString why;
        PartialFile link;
        if (placement == Placement::Rename && !backupOfAnother && link.link(oldFile, backupFile)) {
            if (const int error = link.install(); error && !link.renamed())
                why = QStringLiteral("it could not take that name (error %1)").arg(error);
        } else {
            try {
                writeBackup(backupFile, inPlace.copyOriginal ? inPlace.copyOriginal : [&](const QString &to) {
                    copyBytesInto(oldFile, to);
                });
            } catch (const std::exception &e) {
                why = QString::fromLocal8Bit(e.what());
            }
        }
        if (!why.isEmpty())
            return failAt(ReplaceStep::Backup, QStringLiteral("Keeping the old file as %1 failed: %2").arg(backupFile, why));
        reached(ReplaceStep::Backup);
    }

    // 3. The new file takes the original's name, and what others may do with
    //    it, in one rename; on failure the original is still there, untouched.
    //    Another user's file takes the new contents where it is, in one step
    //    of the caller's, and the new file goes.
    if (placement == Placement::InPlace) {
        try {
            inPlace.contents(newFile);
        } catch (const std::exception &e) {
            return failAt(ReplaceStep::Install, QStringLiteral("Writing the new contents into %1 failed: %2")
                                                    .arg(oldFile, QString::fromLocal8Bit(e.what())));
        }
        QFile::remove(newFile);
        try {
            removeSideFiles(newFile);
        } catch (const vb::Error &) {
            // Nothing of the new file's is left to roll back.
        }
        reached(ReplaceStep::Install);
        return result;
    }
    takeAccessOf(oldFile, newFile);
    if (const std::error_code ec = renameOver(newFile, oldFile))
        return failAt(ReplaceStep::Install, QStringLiteral("Putting the new file in place of %1 failed: %2")
                                                .arg(oldFile, QString::fromStdString(ec.message())));
    reached(ReplaceStep::Install);
    return result;
}

} // namespace files
