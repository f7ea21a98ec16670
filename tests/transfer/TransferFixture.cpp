#include "tests/transfer/TransferFixture.h"

#include "config/transfer/RecordLayouts.h"
#include "platform/files/Files.h"
#include "shell/SharedProcedures.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

void TransferTest::SetUp()
{
    LinkTest::SetUp();
    InstallJobLogHooks();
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
    for (int t = int(ConfigTable::SConfig); t <= int(ConfigTable::FuelPos); ++t) {
        const ConfigTable table = ConfigTable(t);
        const bool siteTable = table == ConfigTable::SConfig || table == ConfigTable::Fueltype
                               || table == ConfigTable::FuelPos;
        db::Database &file = siteTable ? m_site : m_profile;
        m_tables.emplace(table, file.openTable(FirstFrameLayout(table).tableName));
    }

    ConfigRecordHooks &hooks = configRecordHooks();
    hooks.currentRecord = [this](ConfigTable t) -> db::Recordset * {
        db::Recordset &rs = m_tables.at(t);
        if (!haveRecords || rs.bof() || rs.eof())
            return nullptr;
        return &rs;
    };
    hooks.storeFlag = [this](ConfigTable t, const QString &field, bool value) {
        db::Recordset &rs = m_tables.at(t);
        rs.edit();
        rs.setValue(field, value);
        rs.update();
        flagStores << TableWordOf(t) + QLatin1Char(' ') + field + QLatin1Char(' ')
                          + (value ? QStringLiteral("True") : QStringLiteral("False"));
    };
    hooks.updateControls = [this](ConfigTable t) { controlUpdates.push_back(t); };
}

void TransferTest::TearDown()
{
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
    db::Database &file = (t == ConfigTable::SConfig || t == ConfigTable::Fueltype
                          || t == ConfigTable::FuelPos) ? m_site : m_profile;
    db::Recordset fresh = file.openTable(rs.tableName());
    fresh.setBookmark(row);
    return fresh.value(field);
}
