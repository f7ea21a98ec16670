#include "state/SiteFiles.h"

#include "platform/db/Error.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"

#include <QRegularExpression>

bool IsValidSiteNumber(const QString &number)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    return digits.match(number).hasMatch();
}

bool IsValidProfileName(const QString &name)
{
    if (!files::isBareFileName(name))
        return false;
    // Windows ignores trailing blanks and dots in file names; a name that differs
    // from a reserved one only by them would still reach that file there.
    QString plain = name;
    while (!plain.isEmpty() && (plain.endsWith(QLatin1Char(' ')) || plain.endsWith(QLatin1Char('.'))))
        plain.chop(1);
    // A profile is a database of its own: a file the programs keep for
    // themselves under the name would be emptied, copied over or scanned as
    // what it is to them.
    return !plain.isEmpty() && !files::isOwnFileName(plain);
}

QString SiteDbFileName(const QString &number)
{
    return QStringLiteral("Site") + number + QStringLiteral(".mdb");
}

bool IsValidSiteDbName(const QString &name)
{
    static const QRegularExpression site(QStringLiteral("^Site[0-9]{1,3}\\.mdb$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return site.match(name).hasMatch();
}

QString dataFilePath(const QString &fileName)
{
    if (!files::isBareFileName(fileName))
        throw db::makeError(db::ErrFileNotFound, fileName);
    return files::programPath(fileName);
}

QString InvalidSiteNumberMessage(const QString &number)
{
    return QStringLiteral("Invalid Site Number \"") + number
        + QStringLiteral("\" - no site database can be used for it");
}

QString InvalidProfileMessage(const QString &name)
{
    return QStringLiteral("Invalid Profile \"") + name
        + QStringLiteral("\" - it must name a profile database in the application directory");
}
