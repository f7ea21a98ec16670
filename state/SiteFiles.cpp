#include "state/SiteFiles.h"

#include "platform/db/Error.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <QFileInfo>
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

std::optional<SiteRow> SiteWithProfileFile(const QString &path)
{
    if (path.isEmpty() || files::programFolder().isEmpty())
        return std::nullopt;
    const QString config = files::programPath(kSiteConfigDb);
    if (!files::exists(config))
        return std::nullopt;
    std::vector<SiteRow> rows;
    try {
        db::Database siteconfig = db::Database::open(config, db::Database::OpenMode::ReadOnly);
        rows = ReadSites(siteconfig);
    } catch (const db::Error &) {
        // No Sites table to read: no profile stored under the name.
        return std::nullopt;
    }
    const QFileInfo target(files::resolvePath(path));
    const QString folder = QFileInfo(files::programFolder()).canonicalFilePath();
    const bool inFolder = !folder.isEmpty() && QFileInfo(target.absolutePath()).canonicalFilePath() == folder;
    if (inFolder) {
        if (const std::optional<SiteRow> row = SiteWithProfile(rows, target.fileName()))
            return row;
    }
    for (const SiteRow &row : rows) {
        const QString name = vb::Trim(row.profile);
        if (files::isBareFileName(name) && files::sameFile(path, files::programPath(name)))
            return row;
    }
    return std::nullopt;
}

files::Refusal OperatorFileRefusal(const QString &path)
{
    if (const files::Refusal why = files::refusalOf(path); why != files::Refusal::None)
        return why;
    return SiteWithProfileFile(path) ? files::Refusal::WorkingFile : files::Refusal::None;
}
