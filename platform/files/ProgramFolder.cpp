#include "platform/files/ProgramFolder.h"

#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace files {

namespace {
QString &setFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    if (!setFolder().isEmpty())
        return setFolder();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

void setProgramFolder(const QString &folder)
{
    setFolder() = QDir::cleanPath(QDir(folder).absolutePath());
}

void resetProgramFolder() { setFolder().clear(); }

QString programPath(const QString &name)
{
    QString relative = name;
    relative.replace(u'\\', u'/');
    return resolvePath(programFolder() + u'/' + relative);
}

namespace {

// Names of the files the programs read or write in their folder: the
// databases and their prototypes, the engine's journals beside them, the INI
// files, the logs, the pending transactions and their marker, the record
// files of the downloads, the backups and the scratch copies written beside a
// file, the instance lock, and the programs themselves.
bool isWorkingName(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const char *working : {"mdb", "ini", "log", "bak", "tmp", "err", "pending", "rpt", "exe", "lock"}) {
        if (suffix.compare(QLatin1String(working), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char *side : {"-journal", "-wal", "-shm"}) {
        if (name.endsWith(QLatin1String(side), Qt::CaseInsensitive))
            return true;
    }
    for (const char *file : {"Trans.txt", "Table.txt", "zekadmin", "verify"}) {
        if (name.compare(QLatin1String(file), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString canonicalFolder(const QString &folder) { return QFileInfo(folder).canonicalFilePath(); }

bool inFolder(const QFileInfo &file, const QString &folder)
{
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == canonicalFolder(folder);
}

bool inProgramFolder(const QFileInfo &file) { return inFolder(file, programFolder()); }

// Every file of the Reports folder belongs to the report runs: the
// templates and the working copy they are run from.
bool inReportsFolder(const QFileInfo &file) { return inFolder(file, programPath(QStringLiteral("Reports"))); }

bool isWorkingPlace(const QFileInfo &file)
{
    return (isWorkingName(file.fileName()) && inProgramFolder(file)) || inReportsFolder(file);
}

} // namespace

bool isScratchName(const QString &name)
{
    QString plain = name;
    while (!plain.isEmpty() && (plain.endsWith(QLatin1Char(' ')) || plain.endsWith(QLatin1Char('.'))))
        plain.chop(1);
    for (const QString &scratch : {kOlderCompactCopy, kCompactCopy, kSplitCompacted, kSplitCopy, kSplitSite1,
                                   kSplitSiteConfig, kVerifyCopy, kArchiveScratch, kArchiveBackupScratch,
                                   kArchiveBackup, kInstanceLockName})
        if (plain.compare(scratch, Qt::CaseInsensitive) == 0)
            return true;
    // Every backup, the copies copyFile and keepBackup make, a template being
    // written, the lock being replaced.
    return plain.endsWith(kBackupSuffix, Qt::CaseInsensitive)
        || plain.startsWith(QLatin1String(".copy-"), Qt::CaseInsensitive)
        || plain.startsWith(QLatin1String(".backup-"), Qt::CaseInsensitive)
        || plain.endsWith(QLatin1String(".mdb") + kPendingSuffix, Qt::CaseInsensitive)
        || plain.startsWith(kInstanceLockName + QLatin1Char('.'), Qt::CaseInsensitive);
}

bool isWorkingFile(const QString &path)
{
    const QFileInfo target(resolvePath(path));
    // The name itself, and where a symbolic link leads.
    if (isWorkingPlace(target))
        return true;
    const QString canonical = target.canonicalFilePath();
    if (!canonical.isEmpty() && isWorkingPlace(QFileInfo(canonical)))
        return true;
    // Another name of one of them (a hard link).
    if (!target.exists())
        return false;
    const QString reports = programPath(QStringLiteral("Reports"));
    for (const QString &folder : {programFolder(), reports}) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            if (isWorkingPlace(entry) && sameFile(entry.absoluteFilePath(), target.absoluteFilePath()))
                return true;
        }
    }
    return false;
}

} // namespace files
