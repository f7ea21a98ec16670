/*
 * Builds each test's program folder in a temporary directory and tears it down again. SetUp copies
 * three database templates in, points the program folder, the INI object and the current site at
 * them, resets shared state and hooks, installs fake UI services and shows a parent window. The
 * helpers open a fresh connection per call to insert, count or read rows, and drive the editor
 * form through m_form, a QPointer that reads null once the form is destroyed. FileHold keeps a
 * second connection's write transaction open while the object lives.
 */
#include "tests/config/ConfigFixture.h"

#include "config/editor/ConfigState.h"
#include "download/TableDownload.h"
#include "link/LinkHooks.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/IndexTab.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "tests/support/TemplateFolder.h"
#include "templates/Templates.h"

#include <QFile>
#include <QTextStream>

// Keeps the value setBusyTimeout returns when given 0 so the destructor can hand it back; with the
// timeout at 0, a write that meets this lock is refused at once instead of waiting.
FileHold::FileHold(const QString &path, const QString &table)
    : m_db(db::Database::open(path)), m_busyTimeout(db::setBusyTimeout(0))
{
    m_db.beginTrans();
    // The condition is never true, so no row goes, but the statement still writes the table inside
    // the open transaction, which is what holds the file.
    m_db.execute(QStringLiteral("DELETE FROM %1 WHERE 0 = 1").arg(db::quoteIdentifier(table)));
}

FileHold::~FileHold()
{
    // Closed without a commit; the old busy timeout is restored only after the hold is gone.
    m_db.close();
    db::setBusyTimeout(m_busyTimeout);
}

void ConfigTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    const std::pair<QString, QString> copies[] = {
        {templates::kSiteConfigProto, kSiteConfig},
        {templates::kSiteProto, kSite},
        {templates::kProfileProto, kProfile},
    };
    for (const auto &[proto, name] : copies)
        testsupport::copyTemplate(proto, path(name));
    files::setProgramFolder(m_dir.path());
    ResetSharedState();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    ResetConfigState();
    m_services = std::make_unique<ui::ScopedFakeServices>();
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    Objects &objects = Objects::instance();
    objects.Init1.setFile(path(QStringLiteral("ZEK.ini")));
    objects.Init1.setSection(QStringLiteral("Configuration"));
    setIniPort(QStringLiteral("1"));
    m_main = std::make_unique<QWidget>();
    m_main->show();
}

void ConfigTest::TearDown()
{
    // The editor goes first, while its parent window and the fake services still exist.
    closeEditor();
    m_main.reset();
    m_services.reset();
    ResetSharedState();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    ResetConfigState();
    files::resetProgramFolder();
}

void ConfigTest::selectSite(const QString &number, const QString &description)
{
    SiteSelection site;
    site.description = description;
    site.number = number;
    site.profile = QStringLiteral("Profile0.mdb");
    site.connectionType = QStringLiteral("Direct");
    site.commPort = 1;
    SetCurrentSite(site, true);
}

void ConfigTest::insert(const QString &dbName, const QString &table, const QVariantMap &values)
{
    db::Database d = open(dbName);
    db::Recordset rs = d.openTable(table);
    rs.addNew();
    for (auto it = values.begin(); it != values.end(); ++it)
        rs.setValue(it.key(), it.value());
    // A QVariantMap iterates its keys in sorted order, so fields are set alphabetically before the
    // single update writes the row.
    rs.update();
}

int ConfigTest::count(const QString &dbName, const QString &table)
{
    db::Database d = open(dbName);
    return d.queryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(db::quoteIdentifier(table))).toInt();
}

QVariant ConfigTest::value(const QString &dbName, const QString &table, const QString &keyField, const QString &key,
                           const QString &field)
{
    db::Database d = open(dbName);
    db::Recordset rs = d.openTable(table);
    // No matching row yields an invalid QVariant rather than a failure.
    if (!rs.findFirst({{keyField, db::Op::Equal, key}}))
        return QVariant();
    return rs.value(field);
}

void ConfigTest::addCard(const QString &number, const QString &expiry)
{
    insert(kProfile, "Card",
           {{"Card Number", number}, {"Card Type", "1, Vehicle Card/Key"}, {"Primary Number", "0000000001"},
            {"Expiration Date", expiry}});
}

QStringList ConfigTest::updateList()
{
    db::Database d = open(kSiteConfig);
    db::Recordset rs = d.openTable(QStringLiteral("Update"));
    QStringList out;
    // Rows are visited by absolute position from 0 to recordCount minus 1; a row whose four fields
    // read Card, 42, A and 1 becomes "Card|42|A|1".
    for (int i = 0, n = rs.recordCount(); i < n; ++i) {
        rs.setAbsolutePosition(i);
        QStringList f;
        for (const char *name : {"Table", "Key Field", "Action", "Site Number"})
            f << rs.value(QString::fromLatin1(name)).toString();
        out << f.join(QLatin1Char('|'));
    }
    return out;
}

void ConfigTest::setIniPort(const QString &port)
{
    ini::writeKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"), QStringLiteral("CommPort"), port);
}

QStringList ConfigTest::jobLog() const
{
    QFile f(path(QStringLiteral("jobs.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing log gives an empty list; SkipEmptyParts drops the empty piece after a final CRLF.
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

frmConfig *ConfigTest::openEditor()
{
    m_form = OpenConfigEditor(m_main.get());
    return m_form.data();
}

bool ConfigTest::switchTo(int tab)
{
    return m_form->tabConfig->setCurrentTab(tab);
}

void ConfigTest::closeEditor()
{
    if (m_form) {
        m_form->close();
        // Deleting the form clears the QPointer, so a second call does nothing.
        delete m_form.data();
    }
}
