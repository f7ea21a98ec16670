#include "platform/files/ProgramFolder.h"

#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QDir>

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

} // namespace files
