#include "config/changes/UpdateList.h"

#include "platform/vb/Runtime.h"
#include "platform/files/ProgramFolder.h"
#include "shell/SharedState.h"
#include "shell/SiteFiles.h"

namespace config {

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

QString TableFilePath(int kind)
{
    return dataFilePath(IsProfileKind(kind) ? ProfileDbName : SiteDbName);
}

void AttachSiteConfig(db::Database &d)
{
    d.attach(files::programPath(kSiteConfigDb), kSiteConfigAlias);
}

void AppendUpdateRows(db::Database &d, const QString &word, const QString &key, const QString &action,
                      const QStringList &sites)
{
    const QString sql = QStringLiteral("INSERT INTO %1.\"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                       "VALUES (?, ?, ?, ?)")
                            .arg(db::quoteIdentifier(kSiteConfigAlias));
    for (const QString &site : sites)
        d.execute(sql, {word, key, action, site});
}

void ClearSentFlags(int kind, const QString &key, const QStringList &flags)
{
    const TabSpec &t = configTab(kind);
    if (flags.isEmpty() || t.table.isEmpty())
        return;
    QStringList sets;
    QVariantList params;
    for (const QString &flag : flags) {
        sets << db::quoteIdentifier(flag) + QStringLiteral(" = ?");
        params << false;
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(db::quoteIdentifier(t.table), sets.join(QStringLiteral(", ")));
    db::Database d = db::Database::open(TableFilePath(kind));
    if (kind != int(ConfigTable::SConfig)) {
        sql += QStringLiteral(" WHERE trim(%1, ' ') = trim(?, ' ')").arg(db::quoteIdentifier(t.keyField));
        params << key;
    }
    if (IsProfileKind(kind)) {
        // The sites of the profile are read in the same statement; words and
        // actions compare exactly, as the run that sends them compares them.
        AttachSiteConfig(d);
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1.\"Update\" AS u WHERE u.\"Table\" = ? COLLATE "
                              "BINARY AND trim(u.\"Key Field\", ' ') = trim(?, ' ') AND u.\"Action\" = ? COLLATE "
                              "BINARY AND trim(u.\"Site Number\", ' ') <> ? AND trim(u.\"Site Number\", ' ') IN "
                              "(SELECT trim(s.\"Site Number\", ' ') FROM %1.\"Sites\" AS s WHERE "
                              "upper(trim(s.\"Profile\", ' ')) = upper(trim(?, ' '))))")
                   .arg(db::quoteIdentifier(kSiteConfigAlias));
        params << t.updateWord << key << kActionAdd << vb::Trim(SiteNumber) << ProfileDbName;
    }
    d.execute(sql, params);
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
