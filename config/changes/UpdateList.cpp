#include "config/changes/UpdateList.h"

#include "platform/vb/Runtime.h"
#include "shell/SharedState.h"

namespace config {

QString TableWord(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("SConfig");
    case 2: return QStringLiteral("Card");
    case 3: return QStringLiteral("Vehicle");
    case 4: return QStringLiteral("Driver");
    case 5: return QStringLiteral("Department");
    case 6: return QStringLiteral("Vehicle Class");
    case 7: return QStringLiteral("Fueltype");
    case 8: return QStringLiteral("Fueling Position");
    default: return QString();
    }
}

bool IsProfileKind(int kind) { return kind >= 2 && kind <= 6; }

bool UsesProfile(const QString &rowProfile, const QString &profile)
{
    return vb::UCase(vb::Trim(rowProfile)) == vb::UCase(vb::Trim(profile));
}

QStringList ProfileSiteNumbers(const std::vector<SiteRow> &sites, const QString &profile)
{
    QStringList numbers;
    for (const SiteRow &row : sites)
        if (UsesProfile(row.profile, profile))
            numbers << vb::Trim(row.number);
    return numbers;
}

QStringList ChangeSites(int kind)
{
    if (!IsProfileKind(kind))
        return {SiteNumber};
    db::Database siteconfig = OpenSiteConfig();
    return ProfileSiteNumbers(ReadSites(siteconfig), ProfileDbName);
}

QString CutAtDash(const QString &text)
{
    const QString trimmed = vb::Trim(text);
    const qsizetype dash = trimmed.indexOf(QLatin1Char('-'));
    return dash < 0 ? text : trimmed.left(dash);
}

QString FormatDigits(const QString &text, int width)
{
    return vb::FormatIfNumeric(text, QString(width, QLatin1Char('0')));
}

} // namespace config
