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

bool isWorkingName(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const char *working : {"mdb", "ini", "log"}) {
        if (suffix.compare(QLatin1String(working), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool inProgramFolder(const QFileInfo &file)
{
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && folder == QFileInfo(programFolder()).canonicalFilePath();
}

} // namespace

bool isWorkingFile(const QString &path)
{
    const QFileInfo target(resolvePath(path));
    // The name itself, and where a symbolic link leads.
    if (isWorkingName(target.fileName()) && inProgramFolder(target))
        return true;
    const QString canonical = target.canonicalFilePath();
    if (!canonical.isEmpty() && isWorkingName(canonical) && inProgramFolder(QFileInfo(canonical)))
        return true;
    // Another name of one of them (a hard link).
    if (!target.exists())
        return false;
    const QFileInfoList entries = QDir(programFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (isWorkingName(entry.fileName()) && sameFile(entry.absoluteFilePath(), target.absoluteFilePath()))
            return true;
    }
    return false;
}

} // namespace files
