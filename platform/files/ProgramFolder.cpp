#include "platform/files/ProgramFolder.h"

#include "platform/files/Files.h"
#include "platform/files/OwnFile.h"

#include "platform/vb/Runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace files {

namespace {
QString &setFolder()
{
    static QString folder;
    return folder;
}

QString &setInstall()
{
    static QString folder;
    return folder;
}

struct ExecutableFolder {
    QString path;
    QString problem;
    QString data;          // the shared folder kDataFolderFile names, if any
    QString dataProblem;
};

// The bytes of the running program file's full path.
QByteArray programFileBytes()
{
#ifdef Q_OS_LINUX
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
    if (n > 0 && n < buffer.size())
        return buffer.left(int(n));
#endif
    return QCoreApplication::instance() ? QFile::encodeName(QCoreApplication::applicationFilePath()) : QByteArray();
}

// Set while this thread finds the folder: the file naming a shared folder is
// read through the gate, which asks for the program folder itself.
bool &findingFolder()
{
    static thread_local bool finding = false;
    return finding;
}

const ExecutableFolder &executableFolder()
{
    static const ExecutableFolder folder = [] {
        ExecutableFolder f;
        findingFolder() = true;
        f.path = folderOfProgramFile(programFileBytes(), &f.problem);
        if (!f.path.isEmpty())
            f.data = dataFolderNamedIn(f.path, &f.dataProblem);
        findingFolder() = false;
        return f;
    }();
    return folder;
}

} // namespace

QString folderOfProgramFile(const QByteArray &programFile, QString *problem)
{
    const int slash = programFile.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? programFile.left(slash) : QByteArray();
    const QString name = QFile::decodeName(folder);
    QString why;
    if (programFile.isEmpty())
        why = QStringLiteral("The program's folder cannot be found");
    else if (folder.isEmpty() || !QDir::isAbsolutePath(name))
        why = QStringLiteral("The program's folder cannot be told from its path %1").arg(QFile::decodeName(programFile));
    // A name that does not read back as the same bytes names another folder,
    // or none, in every file name made from it.
    else if (QFile::encodeName(name) != folder)
        why = QStringLiteral("The program's folder %1 cannot be used: its name is not valid UTF-8 text (the name "
                             "of a folder copied from an older system?). Give the folder a name in UTF-8 text, "
                             "or install the program in another folder")
                  .arg(name);
    if (problem)
        *problem = why;
    return why.isEmpty() ? QDir::cleanPath(name) : QString();
}

QString dataFolderNamedIn(const QString &folder, QString *problem)
{
    const QString file = QDir(folder).filePath(kDataFolderFile);
    QString why;
    QString named;
    try {
        bool exists = false;
        bool readable = true;
        const QByteArray bytes = readName(file, &exists, &readable);
        named = QString::fromUtf8(bytes).trimmed();
        if (!exists)
            named.clear();
        else if (!readable)
            why = QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(file));
        else if (!QDir::isAbsolutePath(named) || named.contains(u'\n'))
            why = QStringLiteral("%1 must hold the full path of the shared folder, on one line").arg(QDir::toNativeSeparators(file));
        else if (!QFileInfo(named).isDir())
            why = QStringLiteral("The shared folder %1 that %2 names is not there").arg(named, QDir::toNativeSeparators(file));
    } catch (const vb::Error &e) {
        why = e.description();
    }
    if (problem)
        *problem = why;
    return why.isEmpty() && !named.isEmpty() ? QDir::cleanPath(named) : QString();
}

QString programFolder()
{
    if (!setFolder().isEmpty())
        return setFolder();
    const ExecutableFolder &f = executableFolder();
    if (!f.dataProblem.isEmpty())
        return QString();
    return f.data.isEmpty() ? f.path : f.data;
}

QString programFolderOnceFound()
{
    return findingFolder() ? QString() : programFolder();
}

QString programFolderProblem()
{
    if (!setFolder().isEmpty())
        return QString();
    const ExecutableFolder &f = executableFolder();
    return f.problem.isEmpty() ? f.dataProblem : f.problem;
}

QString installFolder()
{
    if (!setFolder().isEmpty())
        return setInstall().isEmpty() ? setFolder() : setInstall();
    return executableFolder().path;
}

namespace {

// `name`, which may name a sub-folder, resolved in `folder`.
QString pathIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        throw vb::Error(76, QStringLiteral("Path not found"));
    QString relative = name;
    relative.replace(u'\\', u'/');
    return resolvePath(folder + u'/' + relative);
}

} // namespace

QString shippedPath(const QString &name) { return pathIn(installFolder(), name); }

void setProgramFolder(const QString &folder, const QString &install)
{
    setFolder() = QDir::cleanPath(QDir(folder).absolutePath());
    setInstall() = install.isEmpty() ? QString() : QDir::cleanPath(QDir(install).absolutePath());
}

void resetProgramFolder()
{
    setFolder().clear();
    setInstall().clear();
}

QString programPath(const QString &name) { return pathIn(programFolder(), name); }

namespace {

// The engine's files beside a database.
bool isJournalName(const QString &name)
{
    for (const char *side : kEngineSideSuffixes) {
        if (name.endsWith(QLatin1String(side), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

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
    if (isJournalName(name))
        return true;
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
bool inReportsFolder(const QFileInfo &file)
{
    return inFolder(file, programPath(QStringLiteral("Reports"))) || inFolder(file, shippedPath(QStringLiteral("Reports")));
}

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

bool isOwnFileName(const QString &name)
{
    QString plain = name;
    while (!plain.isEmpty() && (plain.endsWith(QLatin1Char(' ')) || plain.endsWith(QLatin1Char('.'))))
        plain.chop(1);
    if (isScratchName(plain))
        return true;
    // Every working name but a database's: what is not a database is never
    // one. Of the scratch copies only those named above are the programs'.
    if (isWorkingName(plain) && !plain.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)
        && !plain.endsWith(kPendingSuffix, Qt::CaseInsensitive))
        return true;
    for (const QString &own : {kSiteConfigDb, kTransDb, kArchiveDb, QStringLiteral("zek.mdb")})
        if (plain.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return plain.endsWith(QLatin1String("-proto.mdb"), Qt::CaseInsensitive)
        || (plain.startsWith(QLatin1String("site"), Qt::CaseInsensitive)
            && plain.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive));
}

std::vector<QStringList> programFileTwins(const QString &folder)
{
    // One listing, its names grouped by their letters alone.
    QMap<QString, QStringList> byLetters;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        byLetters[name.toCaseFolded()] << name;
    std::vector<QStringList> groups;
    for (const QStringList &names : std::as_const(byLetters)) {
        if (names.size() < 2)
            continue;
        const QString &name = names.front();
        // A journal goes with its database, and a program's scratch copies
        // and backups are told apart by the names they are given.
        if (isWorkingName(name) && !isScratchName(name) && !isJournalName(name))
            groups.push_back(caseTwins(folder, name));
    }
    return groups;
}

QString twinsText(const std::vector<QStringList> &twins)
{
    QStringList groups;
    for (const QStringList &group : twins)
        groups << group.join(QStringLiteral(" and "));
    return QStringLiteral("Files Whose Names Differ Only In Letter Case: ") + groups.join(QStringLiteral("; "))
         + QStringLiteral(" - Keep One Of Each Under Its Name, Remove Or Rename The Others - Application Terminating");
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
    QStringList folders{programFolder(), reports, shippedPath(QStringLiteral("Reports"))};
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            if (isWorkingPlace(entry) && sameFile(entry.absoluteFilePath(), target.absoluteFilePath()))
                return true;
        }
    }
    return false;
}

} // namespace files
