/*
 * Fixture support for the site tests: one QApplication is created before the first test and
 * deleted after the last, and each SitesTest gets a fresh program folder inside a temporary
 * folder. That folder holds working databases copied from templates, fake UI services, in-memory
 * serial lines for ports 1 to 4 and a ZEK.ini whose CommPort starts at 1. SetUp resets the shared
 * program state and hooks before anything is copied. TearDown closes both holders of the shared
 * port and removes the line factory, fault hook, fake services and program folder again.
 */
#include "SitesTestSupport.h"

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "state/Objects.h"
#include "sites/RepairDatabase.h"
#include "state/SharedState.h"
#include "tests/support/TemplateFolder.h"
#include "templates/Templates.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// Registered as a googletest global environment, so SetUp runs once before the first test and
// TearDown once after the last.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for its whole lifetime, so they are
        // static rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "sites-tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        // Without this, closing the last window a test shows would make the application quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

// googletest takes ownership of the environment; the pointer only exists so the registration runs
// during static initialisation, before any test starts.
[[maybe_unused]] ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

// Fields follow SiteRow order, where the profile comes before the connection type and port, unlike
// the parameter order; directSite("2", "North") gives profile Profile0.mdb on port 1 with init
// string ATZ.
SiteRow directSite(const QString &number, const QString &description, const QString &port, const QString &profile)
{
    return {number, description, profile, QStringLiteral("Direct"), port, QStringLiteral("ATZ"),
            QStringLiteral("5551234")};
}

void SitesTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    // mkdir fails if the folder already exists, so each test starts from an empty program folder.
    ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("program")));
    files::setProgramFolder(programFolder());
    // Shared state and hooks are reset before the templates are copied and the serial factory is
    // installed, so nothing left by a previous test sees the new folder.
    ResetSharedState();
    ResetLinkHooks();
    SetRepairFaultHook({});
    m_services = std::make_unique<ui::ScopedFakeServices>();

    copyTemplate(templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb"));
    copyTemplate(templates::kSiteProto, QStringLiteral("Site1.mdb"));
    copyTemplate(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
    copyTemplate(templates::kTransProto, QStringLiteral("Trans.mdb"));
    // Each template is also copied under its own name, so the folder holds both the working files
    // and the templates.
    for (const QString &t : {templates::kSiteConfigProto, templates::kSiteProto, templates::kProfileProto,
                             templates::kTransProto})
        copyTemplate(t, t);

    // Index 0 of m_lines stays empty; the factory below returns nullptr for port 0 and for any
    // port outside 1 to 4.
    for (int port = 1; port <= 4; ++port)
        m_lines[port] = std::make_shared<serial::MemoryLine>();
    serial::CommControl::setLineFactory([this](int port) -> std::shared_ptr<serial::SerialLine> {
        if (port < 1 || port > 4)
            return nullptr;
        return m_lines[port];
    });

    // The port is closed on both holders, the Objects member and MSComm1(), so an open port cannot
    // carry over from an earlier test; the INI CommPort is then written as "1" to match the shared
    // port number.
    Objects &objects = Objects::instance();
    objects.MSComm1.setPortOpen(false);
    MSComm1().setPortOpen(false);
    SetSharedPortNumber(1);
    objects.Init1.setFile(path(QStringLiteral("ZEK.ini")));
    objects.Init1.setSection(QStringLiteral("Configuration"));
    setIniPort(QStringLiteral("1"));

    CurrentSite = kNotSelected;
}

void SitesTest::TearDown()
{
    Objects::instance().MSComm1.setPortOpen(false);
    MSComm1().setPortOpen(false);
    // The factory captures this, so it is removed before the fixture and its lines go away.
    serial::CommControl::setLineFactory({});
    SetRepairFaultHook({});
    m_services.reset();
    files::resetProgramFolder();
}

serial::CommControl &SitesTest::sharedPort()
{
    return MSComm1();
}

int SitesTest::sharedPortNumber()
{
    // EXPECT_EQ only records a failure when the two holders disagree; the number from MSComm1() is
    // returned either way.
    const int number = MSComm1().commPort();
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), number);
    return number;
}

QString SitesTest::programFolder() const
{
    return QDir(m_root.path()).filePath(QStringLiteral("program"));
}

QString SitesTest::path(const QString &name) const
{
    return QDir(programFolder()).filePath(name);
}

bool SitesTest::exists(const QString &name) const
{
    return QFile::exists(path(name));
}

QByteArray SitesTest::bytes(const QString &name) const
{
    QFile f(path(name));
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void SitesTest::copyTemplate(const QString &templateName, const QString &name)
{
    testsupport::copyTemplate(templateName, path(name));
}

void SitesTest::setSites(const std::vector<SiteRow> &rows)
{
    // Plain SQL, as any program may have stored them: blanks and all.
    db::Database siteconfig = OpenSiteConfig();
    // Every existing Sites row is deleted first, so the table then holds exactly the given rows.
    siteconfig.execute(QStringLiteral("DELETE FROM ") + db::quoteIdentifier(kSitesTable));
    for (const SiteRow &row : rows)
        siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                          "\"Connection Type\", \"Comm Port\", \"Init String\", \"Phone Number\") "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           {row.number, row.description, row.profile, row.connectionType, row.commPort,
                            row.initString, row.phoneNumber});
}

std::vector<SiteRow> SitesTest::sites()
{
    db::Database siteconfig = OpenSiteConfig();
    return ReadSites(siteconfig);
}

void SitesTest::addUpdateRow()
{
    db::Database siteconfig = OpenSiteConfig();
    // A single Update row: number 1, an Add on the Card table for key 12, for site 1.
    siteconfig.execute(QStringLiteral("INSERT INTO \"Update\" (\"Update Number\", \"Table\", \"Key Field\", "
                                      "\"Action\", \"Site Number\") VALUES (?, ?, ?, ?, ?)"),
                       {1, QStringLiteral("Card"), QStringLiteral("12"), QStringLiteral("Add"),
                        QStringLiteral("1")});
}

QString SitesTest::iniPort() const
{
    return ini::readKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"),
                        QStringLiteral("CommPort"));
}

void SitesTest::setIniPort(const QString &value)
{
    ini::writeKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"), QStringLiteral("CommPort"),
                  value);
}

void SitesTest::makeCurrent(const SiteRow &row)
{
    // Goes through SelectionFromRow, so the current site is built from the row's fields the way
    // the program builds it.
    SetCurrentSite(SelectionFromRow(row), true);
}
