#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"

#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return file.flush();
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
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~currentUmask());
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

void copyFile(const QString &from, const QString &to)
{
    const QString source = resolvePath(from);
    if (!isFile(source))
        fail(53);
    // A pipe or a device is no file to copy: its read would wait for a writer.
    if (!isPlainFile(source))
        fail(75);
    const QString target = resolvePath(to);
    const QString folder = folderOf(target);
    if (!QFileInfo(folder).isDir())
        fail(76);
    if (QFileInfo(target).isDir())
        fail(75);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        fail(75);
    // Written beside the target and renamed over it: a failed copy never leaves
    // a half-written file under the target's name, and a killed one leaves a
    // file the next sweep knows as ours.
    PartialFile out;
    if (!out.create(target))
        fail(fileErrorNumber(errno));
    const bool noRoom = noRoomFor(target);
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            fail(75);
        if (n == 0)
            break;
        errno = 0;
        // A write refused for want of room is 61, any other failure 75.
        if (noRoom || std::fwrite(buffer, 1, size_t(n), out.file()) != size_t(n))
            fail(noRoom || errno == ENOSPC ? 61 : 75);
    }
    // A new file has what the umask leaves from its making; a replaced one's
    // access goes on.
    takeAccessOf(target, out.path());
    if (const int error = out.install())
        fail(error);
}

void deleteFile(const QString &path)
{
    const QString target = resolvePath(path);
    if (!isFile(target))
        fail(53);
    if (!QFile::remove(target))
        fail(75);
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

// Makes `backup` a second name of `original`'s contents: a hard link where the
// file system has them, else a synced copy; made beside the backup under a
// partial name and renamed over it, so an older backup is replaced in one step.
std::error_code keepBackup(const QString &original, const QString &backup)
{
    PartialFile link;
    if (link.link(original, backup))
        return link.install() == 0 ? std::error_code() : std::make_error_code(std::errc::io_error);
    try {
        copyFile(original, backup);
    } catch (const vb::Error &) {
        return std::make_error_code(std::errc::io_error);
    }
    return {};
}

} // namespace

void setReplaceInterruption(ReplaceInterruption hook)
{
    replaceInterruption() = std::move(hook);
}

ReplaceResult safeReplace(const QString &target, const QString &replacement,
                          const QString &backup,
                          const std::function<bool(const QString &path)> &check)
{
    ReplaceResult result;
    auto failAt = [&](ReplaceStep step, const QString &error) {
        result.failedStep = step;
        result.error = error;
        return result;
    };

    const QString newFile = resolvePath(replacement);
    const QString oldFile = resolvePath(target);
    const QString backupFile = resolvePath(backup);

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
    //    name: there is never a moment without a file under that name.
    if (isFile(oldFile)) {
        if (QFileInfo(backupFile).isDir())
            return failAt(ReplaceStep::Backup, QStringLiteral("Keeping the old file as %1 failed: a folder has that name").arg(backupFile));
        if (const std::error_code ec = keepBackup(oldFile, backupFile))
            return failAt(ReplaceStep::Backup, QStringLiteral("Keeping the old file as %1 failed: %2")
                                                   .arg(backupFile, QString::fromStdString(ec.message())));
        reached(ReplaceStep::Backup);
    }

    // 3. The new file takes the original's name, and what others may do with
    //    it, in one rename; on failure the original is still there, untouched.
    takeAccessOf(oldFile, newFile);
    if (const std::error_code ec = renameOver(newFile, oldFile))
        return failAt(ReplaceStep::Install, QStringLiteral("Putting the new file in place of %1 failed: %2")
                                                .arg(oldFile, QString::fromStdString(ec.message())));
    reached(ReplaceStep::Install);
    return result;
}

} // namespace files
