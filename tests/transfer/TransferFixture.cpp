/*
 * Sets up configuration-transfer tests on top of the link fixture. SetUp writes the site and
 * profile templates into the test folder, copies each to its working name and opens both files. It
 * then opens one recordset per configuration table and installs record hooks over those
 * recordsets. The tests move and edit the same recordsets through addRecord and changeRecord, and
 * they can read a saved field back with stored. TearDown removes the hooks before it clears the
 * recordsets and closes the files.
 */
#include "tests/transfer/TransferFixture.h"

#include "config/transfer/RecordLayouts.h"
#include "platform/files/Files.h"
#include "state/SharedProcedures.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

void TransferTest::SetUp()
{
    LinkTest::SetUp();
    InstallJobLogHooks();
    // Each template is written under its prototype name and then copied, so the tests work on a
    // separate working copy.
    const std::pair<QString, QString> files[] = {
        {templates::kSiteProto, QStringLiteral("Site1.mdb")},
        {templates::kProfileProto, QStringLiteral("Profile0.mdb")},
    };
    for (const auto &[proto, working] : files) {
        QString error;
        ASSERT_TRUE(templates::writeTemplateDatabase(*templates::templateFile(proto), dir.path(), &error))
            << error.toStdString();
        files::copyFile(dir.filePath(proto), dir.filePath(working));
    }
    m_site = db::Database::open(dir.filePath(QStringLiteral("Site1.mdb")));
    m_profile = db::Database::open(dir.filePath(QStringLiteral("Profile0.mdb")));
    // Casting the integer counter back to ConfigTable needs every table from SConfig through
    // FuelPos to have a contiguous enum value.
    for (int t = int(ConfigTable::SConfig); t <= int(ConfigTable::FuelPos); ++t) {
        const ConfigTable table = ConfigTable(t);
        m_tables.emplace(table, fileOf(table).openTable(config::configTab(table).table));
    }

    ConfigRecordHooks &hooks = configRecordHooks();
    hooks.currentRecord = [this](ConfigTable t) -> db::Recordset * {
        db::Recordset &rs = m_tables.at(t);
        // With haveRecords false, or with the recordset off either end, the hook gives no current
        // record.
        if (!haveRecords || rs.bof() || rs.eof())
            return nullptr;
        return &rs;
    };
    hooks.clearFlags = [this](ConfigTable t, const QString &key, const OneShotValues &values) {
        const config::TabSpec &spec = config::configTab(t);
        QStringList flags;
        QStringList sets;
        QVariantList params;
        for (const OneShotValue &v : values) {
            flags << v.flag;
            sets << db::quoteIdentifier(v.flag) + QStringLiteral(" = ?");
            params << false;
        }
        // All given flags are cleared to false in one UPDATE. SConfig has no WHERE clause, so
        // every row of that table is updated. Other tables match the key with spaces trimmed on
        // both sides, so a key " 7" still reaches a stored "7 ".
        QString sql = QStringLiteral("UPDATE %1 SET %2").arg(db::quoteIdentifier(spec.table), sets.join(QStringLiteral(", ")));
        if (t != ConfigTable::SConfig) {
            sql += QStringLiteral(" WHERE trim(%1, ' ') = trim(?, ' ')").arg(db::quoteIdentifier(spec.keyField));
            params << key;
        }
        fileOf(t).execute(sql, params);
        flagStores << spec.updateWord + QLatin1Char(' ') + key + QStringLiteral(": ") + flags.join(QStringLiteral(", "));
    };
}

db::Database &TransferTest::fileOf(ConfigTable t)
{
    return config::configTab(t).database == config::ConfigDatabase::Site ? m_site : m_profile;
}

void TransferTest::TearDown()
{
    // The hooks capture this and m_tables, so they are reset before the map and the files go away.
    ResetConfigRecordHooks();
    m_tables.clear();
    m_site.close();
    m_profile.close();
    ui::hooks() = ui::Hooks{};
    LinkTest::TearDown();
}

void TransferTest::addRecord(ConfigTable t, const QVariantMap &values)
{
    db::Recordset &rs = m_tables.at(t);
    rs.addNew();
    for (auto it = values.begin(); it != values.end(); ++it)
        rs.setValue(it.key(), it.value());
    rs.update();
    // Moving the bookmark to the last modified row makes the new row the current one for the
    // hooks.
    rs.setBookmark(rs.lastModified());
}

void TransferTest::changeRecord(ConfigTable t, const QVariantMap &values)
{
    db::Recordset &rs = m_tables.at(t);
    rs.edit();
    for (auto it = values.begin(); it != values.end(); ++it)
        rs.setValue(it.key(), it.value());
    rs.update();
}

QVariant TransferTest::stored(ConfigTable t, const QString &field)
{
    db::Recordset &rs = m_tables.at(t);
    const db::Bookmark row = rs.bookmark();
    // A fresh recordset reads what the file holds, not the edit buffer of the cached recordset.
    db::Recordset fresh = fileOf(t).openTable(rs.tableName());
    fresh.setBookmark(row);
    return fresh.value(field);
}
