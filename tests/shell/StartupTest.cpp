// Start-up of zekadmin in temporary program folders, with scripted desktop
// services and a stand-in verify program.

#include "ShellFolder.h"
#include "StartupHarness.h"
#include "tests/verify/VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/FakeServices.h"
#include "state/Objects.h"
#include "sites/RepairDatabase.h"
#include "state/SharedState.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>

namespace {

// SetUp gives MSComm1 this port before each start, so a test that still finds 4 afterwards knows
// the start-up never set the port; the ports the tests write or store are 1, 2, 3, 5, -1 and 0.
constexpr int kPresetPort = 4;   // the port number before a start: "unchanged" means this

// Each test gets a new temporary folder, its own scripted services and no main window. The
// parameterized suites below derive from this fixture, so they share its SetUp and TearDown.
class StartupTest : public ::testing::Test
{
protected:
    // The start-up works on process-wide globals such as CurrentSite, SiteDbName and NoConnection,
    // so they are reset here; otherwise one test's site or logon mode would still be there in the
    // next.
    void SetUp() override
    {
        ResetSharedState();
        Objects::instance().MSComm1.setCommPort(kPresetPort);
    }
    // Runs even when a start ended early: loadedInstance is whichever main window is left.
    void TearDown() override
    {
        delete frmMain::loadedInstance();
        // The services object dies with the fixture, so the global pointer to it is cleared before
        // a later test could reach it.
        ui::setServices(nullptr);
        // Undoes setProgramFolder in the installed-apart test, so later tests again use the folder
        // that Main is given.
        files::resetProgramFolder();
    }

    // Without this copy, verify cannot be started, and a start that needs verify ends with "Verify
    // Program Could Not Be Started".
    void installVerify() { InstallStandInVerify(folder.path()); }
    int verifyRuns() const
    {
        // Counts the lines that are exactly "run". For example, "run\nrun\n" splits into "run",
        // "run" and "", which gives 2. Tests that never install verify expect 0.
        return int(folder.readFile(QStringLiteral("verify-runs.log")).split('\n').count("run"));
    }
    StartupResult start()
    {
        main = new StartupMain;   // the one main window the start-up then uses
        // Main returns Running once the window is up, or Ended after it has called the services'
        // end. A test that starts twice must delete the first window before it calls this again.
        return Main(folder.path(), services);
    }
    QString zekIniPort() const
    {
        // The key the start-up reads for the serial port when no single site supplies one, and
        // writes when one site becomes current.
        return ini::readKey(folder.file(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"),
                            QStringLiteral("CommPort"));
    }
    void writeZekIniPort(const QString &value)
    {
        // Used before start() to preset the port the start-up may read or keep; the ZEK.ini file
        // is created by this write if it is absent.
        ASSERT_TRUE(ini::writeKey(folder.file(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"),
                                  QStringLiteral("CommPort"), value));
    }
    // Two sites: no current site is chosen and ZEK.ini keeps what the test wrote.
    void twoSites()
    {
        folder.setSites({{QStringLiteral("1"), QStringLiteral("North")}, {QStringLiteral("2"), QStringLiteral("South")}});
        // Only the second site's database is copied here. With two sites, no site becomes current,
        // so the start-up opens no site database.
        folder.copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site2.mdb"));
    }
    bool mainWindowShown() const
    {
        // False when the start ended before the window was shown. A second start in one test works
        // on a new window.
        return main->isVisible();
    }

    // Destroyed after the test body, so every file a test makes is removed with it.
    ShellFolder folder;
    StartupServices services;
    // Owned by whoever deletes frmMain::loadedInstance(), not by this pointer.
    StartupMain *main = nullptr;
};

// With no siteconfig.mdb there is no stored version to compare, so verify is not run. The start
// makes every working file from its template, stamps the version and takes the template's only
// site as current.
TEST_F(StartupTest, FolderWithOnlyTemplatesBecomesAWorkingFolder)
{
    folder.addTemplates();
    installVerify();
    // A log left from an earlier run, which the start must remove.
    folder.writeFile(QStringLiteral("comlog.log"), "old traffic\n");

    ASSERT_EQ(start(), StartupResult::Running);

    EXPECT_EQ(verifyRuns(), 0);
    for (const char *name : {"Site1.mdb", "Profile0.mdb", "Trans.mdb", "siteconfig.mdb", "export.ini"})
        EXPECT_TRUE(folder.exists(QString::fromLatin1(name))) << name;
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.1.0"));
    // The old log is deleted, but CommLogPath still points at the same name in the folder, where
    // new traffic will be written.
    EXPECT_FALSE(folder.exists(QStringLiteral("comlog.log")));
    EXPECT_EQ(CommLogPath, folder.file(QStringLiteral("comlog.log")));

    // The template's one site becomes current, with its port in ZEK.ini.
    EXPECT_EQ(CurrentSite, QStringLiteral("Default"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site1.mdb"));
    // The port comes from the template's only site, is written into ZEK.ini and is set on MSComm1,
    // which then reads 1 instead of kPresetPort.
    EXPECT_EQ(zekIniPort(), QStringLiteral("1"));
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), 1);
    EXPECT_FALSE(NoConnection);
    EXPECT_EQ(Objects::instance().MSComm1.settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(Objects::instance().MSComm1.inputLen(), 1);
    EXPECT_EQ(AckTimeout, 2);
    EXPECT_EQ(Objects::instance().Init1.file(), folder.file(QStringLiteral("ZEK.ini")));

    // ASSERT, because the lines below use the window's panels and logon count.
    ASSERT_TRUE(mainWindowShown());
    // Called by hand because nothing here runs the event loop. It fills the status panels that the
    // next checks read.
    main->Form_Activate();
    EXPECT_EQ(main->panelText(3), QStringLiteral("Default"));
    // Panel 4 joins the connection type and the port with a comma and two spaces.
    EXPECT_EQ(main->panelText(4), QStringLiteral("Direct,  1"));
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(main->logonsShown, 1);   // no users yet: asks for the first one
    // Set mode means the logon window opens to create the first user rather than to check one.
    EXPECT_TRUE(LogonSetMode);
}

// Installed apart from the shared folder: the start-up makes the working
// files in the shared folder from the templates beside the programs, which
// keeps the data alone.
TEST_F(StartupTest, InstalledApartTheWorkingFilesAreMadeInTheSharedFolder)
{
    // A second temporary folder plays the install folder that holds only the templates.
    ShellFolder installed;
    installed.addTemplates();
    // The first argument is the shared data folder and the second is the install folder; the
    // checks below depend on that order.
    files::setProgramFolder(folder.path(), installed.path());

    ASSERT_EQ(start(), StartupResult::Running);

    for (const char *name : {"Site1.mdb", "Profile0.mdb", "Trans.mdb", "siteconfig.mdb", "export.ini"}) {
        EXPECT_TRUE(folder.exists(QString::fromLatin1(name))) << name;
        // The install folder must stay as installed, holding only the templates.
        EXPECT_FALSE(installed.exists(QString::fromLatin1(name))) << name;
    }
    const QStringList shared = QDir(folder.path()).entryList(QDir::Files);
    // Any name containing "-proto." would be a template copied over under its own name; the shared
    // folder must hold working files only.
    EXPECT_TRUE(shared.filter(QStringLiteral("-proto.")).isEmpty()) << shared.join(u' ').toStdString();
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(CurrentSite, QStringLiteral("Default"));
}

// ---- the version gate

enum class Layout { TemplatesOnly, StoredVersion, EmptyTable, NoTable, OtherCase, LegacyOnly, LegacyAndStored, Pending };

// One row of the table below: how siteconfig.mdb is shaped before the start, and how often verify
// must then run.
struct GateCase {
    const char *name;
    Layout layout;
    // Ignored by the layouts that do not read it. A default QVariant here is a Null value, not an
    // empty string.
    QVariant stored;   // for StoredVersion and LegacyAndStored
    int verifyRuns;
};

// Inherits StartupTest, so each case gets a new folder and a reset of the shared state.
class VersionGateTest : public StartupTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(VersionGateTest, RunsVerifyOnlyWhenTheDatabasesAreFromAnotherVersion)
{
    const GateCase &c = GetParam();
    folder.addTemplates();
    installVerify();
    // Every layout starts from the templates and an installed verify, and differs only in what is
    // added on top.
    switch (c.layout) {
    case Layout::TemplatesOnly:
        break;
    case Layout::StoredVersion:
        folder.addSiteConfig();
        folder.setStoredVersion(c.stored);
        break;
    case Layout::EmptyTable:
        folder.addSiteConfig();
        // nullopt leaves the "Software Version" table with no row at all, which is different from
        // a row that holds Null.
        folder.setStoredVersion(std::nullopt);
        break;
    case Layout::NoTable:
        folder.addSiteConfig();
        folder.dropTable(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version"));
        break;
    // The table is dropped and recreated under an upper-case name with one Text column of width
    // 10. Zero expected runs then show that the start-up finds the table whatever its letter case.
    case Layout::OtherCase: {
        folder.addSiteConfig();
        folder.dropTable(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version"));
        folder.open(QStringLiteral("siteconfig.mdb"))
            .createTable({QStringLiteral("SOFTWARE VERSION"),
                          {{QStringLiteral("Software Version"), db::FieldType::Text, 10}},
                          {}});
        folder.setStoredVersion(c.stored);
        break;
    }
    case Layout::LegacyOnly:
        // Only the old zek.mdb exists and no siteconfig.mdb. Verify must run, as "LegacyAlone"
        // expects.
        writeLegacyAt(folder.file(QStringLiteral("zek.mdb")), 2, 0);
        break;
    case Layout::LegacyAndStored:
        writeLegacyAt(folder.file(QStringLiteral("zek.mdb")), 2, 0);
        folder.addSiteConfig();
        folder.setStoredVersion(c.stored);
        break;
    case Layout::Pending:
        // Left by a verify that did not finish: runs it whatever the stored version.
        folder.addSiteConfig();
        folder.setStoredVersion(c.stored);
        // Only the marker's existence matters, so it is left empty.
        folder.writeFile(QStringLiteral("verify.pending"), "");
        break;
    }

    // On failure, every message box text is printed joined by '|', so the reason the start ended
    // is visible.
    ASSERT_EQ(start(), StartupResult::Running) << services.boxTexts().join(QLatin1Char('|')).toStdString();

    // Whatever the layout, a Running start leaves the version stamped, exactly one version row, no
    // pending marker and no message.
    EXPECT_EQ(verifyRuns(), c.verifyRuns);
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.1.0"));
    EXPECT_FALSE(folder.exists(QStringLiteral("verify.pending")));
    // One row even for EmptyTable and OtherCase: the stamp writes a row where there was none,
    // without adding a second one.
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version")), 1);
    EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join(QLatin1Char('|')).toStdString();
}

// Traced through the gate: " 2.1.0 " counts as the current version, because the blanks are
// ignored, so verify runs 0 times. "2.0.0" differs and gives 1 run. An empty or Null value and an
// empty table give 0, while a missing table gives 1. A legacy zek.mdb counts only when no current
// stamp sits beside it, and a pending marker forces a run even beside 2.1.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionGateTest,
    ::testing::Values(GateCase{"OnlyTemplates", Layout::TemplatesOnly, {}, 0},
                      GateCase{"SameVersion", Layout::StoredVersion, QStringLiteral("2.1.0"), 0},
                      GateCase{"SameVersionWithBlanks", Layout::StoredVersion, QStringLiteral(" 2.1.0 "), 0},
                      GateCase{"OlderVersion", Layout::StoredVersion, QStringLiteral("2.0.0"), 1},
                      GateCase{"EmptyValue", Layout::StoredVersion, QStringLiteral(""), 0},
                      GateCase{"NullValue", Layout::StoredVersion, QVariant(), 0},
                      GateCase{"EmptyTable", Layout::EmptyTable, {}, 0},
                      GateCase{"NoTable", Layout::NoTable, {}, 1},
                      GateCase{"TableNameInOtherCase", Layout::OtherCase, QStringLiteral("2.1.0"), 0},
                      GateCase{"LegacyAlone", Layout::LegacyOnly, {}, 1},
                      GateCase{"LegacyBesideCurrent", Layout::LegacyAndStored, QStringLiteral("2.1.0"), 0},
                      GateCase{"LegacyBesideOlder", Layout::LegacyAndStored, QStringLiteral("2.0.0"), 1},
                      GateCase{"UnfinishedVerifyBesideCurrent", Layout::Pending, QStringLiteral("2.1.0"), 1},
                      GateCase{"UnfinishedVerifyBesideEmpty", Layout::Pending, QStringLiteral(""), 1}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

// The stored version is older but verify is not installed, so the run that the gate asks for
// fails.
TEST_F(StartupTest, VerifyThatCannotBeStartedEndsTheStartWithNothingRecorded)
{
    folder.addTemplates();
    folder.addSiteConfig();
    folder.setStoredVersion(QStringLiteral("2.0.0"));

    ASSERT_EQ(start(), StartupResult::Ended);

    // One program request was made: verify's path with no arguments, waited for. This shows the
    // start did try to run it.
    ASSERT_EQ(services.programs.size(), 1u);
    EXPECT_EQ(services.programs[0].path, folder.file(VerifyProgramName()));
    EXPECT_TRUE(services.programs[0].arguments.isEmpty());
    EXPECT_TRUE(services.programs[0].wait);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("Verify Program Could Not Be Started"));
    EXPECT_EQ(services.boxes[0].title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    // Nothing is stamped or made from a template, and the pending marker stays, so the next start
    // tries verify again.
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.0.0"));
    EXPECT_FALSE(folder.exists(QStringLiteral("Site1.mdb")));
    EXPECT_TRUE(folder.exists(QStringLiteral("verify.pending")));
    EXPECT_FALSE(mainWindowShown());
}

// A verify that ends with a file left short, is killed, or is cut short: one
// message, nothing made from a template, the version not stamped; the next start
// runs it again and, once it ends cleanly, goes on.
struct UnfinishedCase {
    const char *name;
    std::function<void(ShellFolder &)> arrange;   // makes the run fail
    std::function<void(ShellFolder &)> mend;      // takes the cause away
};

class UnfinishedVerifyTest : public StartupTest, public ::testing::WithParamInterface<UnfinishedCase>
{
};

// A run that fails in any of the table's ways must end this start. After the cause is removed, a
// second start in the same folder must finish the work.
TEST_P(UnfinishedVerifyTest, IsNotRecordedAndRunsAgainAtTheNextStart)
{
    const UnfinishedCase &c = GetParam();
    folder.addTemplates();
    installVerify();
    // Stamped older, so the gate runs verify. Site1.mdb and Trans.mdb exist, so verify has
    // databases to check.
    folder.addSiteConfig();
    folder.setStoredVersion(QStringLiteral("2.0.0"));
    folder.copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site1.mdb"));
    folder.copyTemplate(QStringLiteral("Trans-proto.mdb"), QStringLiteral("Trans.mdb"));
    c.arrange(folder);

    // EXPECT rather than ASSERT, so that the next line always unsets the kill variable, even when
    // this check fails.
    EXPECT_EQ(start(), StartupResult::Ended);
    // Left set, it would stop verify again at the second start below and in later tests of this
    // process.
    qunsetenv("ZEK_VERIFY_KILL_AT");

    EXPECT_EQ(services.boxTexts(), QStringList{VerifyUnfinishedText()});
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.0.0"));
    EXPECT_FALSE(folder.exists(QStringLiteral("Profile0.mdb"))) << "made from its template";
    EXPECT_FALSE(folder.exists(QStringLiteral("export.ini"))) << "made from its template";
    EXPECT_TRUE(folder.exists(QStringLiteral("verify.pending")));
    EXPECT_FALSE(mainWindowShown());

    c.mend(folder);
    // Counted now because the failed run may already have written to the log; the second start
    // must add exactly one run.
    const int runsBefore = verifyRuns();
    // Forgets the first start's boxes, the end call and the program requests, so the checks after
    // the second start see only that start.
    services.clear();
    // The first start made a window; it is deleted so start() can make the one window that the
    // second start uses.
    delete frmMain::loadedInstance();
    ASSERT_EQ(start(), StartupResult::Running) << services.boxTexts().join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(verifyRuns(), runsBefore + 1);
    EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.1.0"));
    EXPECT_TRUE(folder.exists(QStringLiteral("Profile0.mdb")));
    EXPECT_FALSE(folder.exists(QStringLiteral("verify.pending")));
    EXPECT_TRUE(mainWindowShown());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedVerifyTest,
    ::testing::Values(
        UnfinishedCase{"SiteDatabaseWithoutItsEvents",
                       [](ShellFolder &f) { f.dropTable(QStringLiteral("Site1.mdb"), QStringLiteral("Events")); },
                       [](ShellFolder &f) {
                           // A new copy of the template replaces the damaged Site1.mdb.
                           f.copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site1.mdb"));
                       }},
        UnfinishedCase{"Killed",
                       [](ShellFolder &) { qputenv("ZEK_VERIFY_KILL_AT", "Trans.mdb|definition Transactions"); },
                       [](ShellFolder &) {}},
        UnfinishedCase{"NoProfilePrototype",
                       [](ShellFolder &f) { QFile::remove(f.file(QStringLiteral("profile-proto.mdb"))); },
                       [](ShellFolder &f) {
                           // Puts profile-proto.mdb back under its own name, so verify can use it
                           // on the second start.
                           f.copyTemplate(QStringLiteral("profile-proto.mdb"), QStringLiteral("profile-proto.mdb"));
                       }}),
    [](const ::testing::TestParamInfo<UnfinishedCase> &info) { return std::string(info.param.name); });

TEST_F(StartupTest, SecondInstanceEndsWithoutTouchingTheFolder)
{
    folder.addTemplates();
    // The scripted services report the instance lock as already held.
    services.otherInstanceRunning = true;

    EXPECT_EQ(start(), StartupResult::Ended);

    // One beep goes with the single message.
    EXPECT_EQ(services.beeps, 1);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("Program Is Currently Running"));
    EXPECT_EQ(services.boxes[0].title, QStringLiteral("ZEK_Administrator"));
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    // The start ends before it creates or copies any file, including siteconfig.mdb.
    EXPECT_FALSE(folder.exists(QStringLiteral("siteconfig.mdb")));
    EXPECT_FALSE(mainWindowShown());
}

// Twins of a program file (names that differ in letter case only): which one is
// meant cannot be known, so the start names them and ends before verify runs,
// a template is copied or anything is stamped.
TEST_F(StartupTest, TwinsOfAProgramFileAreNamedAndTheStartEnds)
{
    folder.addTemplates();
    folder.addSiteConfig();
    folder.setStoredVersion(QStringLiteral("2.0.0"));
    installVerify();
    folder.copyTemplate(QStringLiteral("Trans-proto.mdb"), QStringLiteral("Trans.mdb"));
    // Trans.mdb and trans.mdb differ only in letter case, so the start cannot tell which one is
    // the program's.
    folder.copyTemplate(QStringLiteral("Trans-proto.mdb"), QStringLiteral("trans.mdb"));
    // A backup or an export beside its twin is no program file.
    folder.writeFile(QStringLiteral("Site1.bak"), "x");
    folder.writeFile(QStringLiteral("SITE1.BAK"), "x");

    EXPECT_EQ(start(), StartupResult::Ended);

    // Exactly one box, and it names only the Trans pair. Site1.bak and SITE1.BAK are twins too,
    // but they are not program files.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("Files Whose Names Differ Only In Letter Case: Trans.mdb and "
                                                     "trans.mdb - Keep One Of Each Under Its Name, Remove Or Rename "
                                                     "The Others - Application Terminating"));
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    // The checks come before verify, before the template copies and before the stamp: none of them
    // happened.
    EXPECT_EQ(verifyRuns(), 0);
    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.0.0"));
    EXPECT_FALSE(folder.exists(QStringLiteral("Site1.mdb")));
    EXPECT_FALSE(mainWindowShown());
}

// Without a folder of its own (the program file's folder has a name that is no
// text) the program says why and ends: it never works on the current folder.
TEST_F(StartupTest, NoProgramFolderEndsTheStartInsteadOfTakingTheCurrentOne)
{
    QTemporaryDir current;
    const QString was = QDir::currentPath();
    // An empty current directory, so that anything the program wrongly wrote there would show in
    // the last check.
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    main = new StartupMain;
    // An empty path stands for a program folder that could not be named.
    const StartupResult result = Main(QString(), services);
    // Restored before any ASSERT below can leave the test, so later tests keep their working
    // directory.
    QDir::setCurrent(was);

    EXPECT_EQ(result, StartupResult::Ended);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    // No folder was locked, so the program also took no lock in the current directory.
    EXPECT_TRUE(services.lockedFolders.isEmpty());
    // Hidden entries count too, so even a hidden lock or log file would fail this check.
    EXPECT_TRUE(QDir(current.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A lock file name that cannot be used is no running program: the box says what it is.
TEST_F(StartupTest, AnUnusableLockFileIsNamedNotTakenForARunningProgram)
{
    folder.addTemplates();
    services.otherInstanceRunning = true;
    // With a lock problem set, the box shows that text instead of "Program Is Currently Running",
    // although the lock is also reported as taken.
    services.lockProblem = QStringLiteral("/zek/instance.lock cannot be used as the program's lock file: it is a pipe");

    EXPECT_EQ(start(), StartupResult::Ended);

    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, services.lockProblem);
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    EXPECT_FALSE(folder.exists(QStringLiteral("siteconfig.mdb")));
}

TEST_F(StartupTest, UnusableSiteConfigurationEndsWithOneMessageAndNoChange)
{
    folder.addTemplates();
    installVerify();
    // Bytes that cannot be opened as a database.
    const QByteArray garbage("this is not a database at all");
    folder.writeFile(QStringLiteral("siteconfig.mdb"), garbage);

    EXPECT_EQ(start(), StartupResult::Ended);

    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_TRUE(services.boxes[0].text.contains(folder.file(QStringLiteral("siteconfig.mdb"))))
        << services.boxes[0].text.toStdString();
    // The box must contain this number as well as the file's path.
    EXPECT_TRUE(services.boxes[0].text.contains(QStringLiteral("3343")));
    EXPECT_TRUE(services.ended());
    // The unreadable file is left byte for byte; it is neither replaced from its template nor
    // repaired.
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), garbage);
    EXPECT_FALSE(folder.exists(QStringLiteral("Site1.mdb")));
    EXPECT_EQ(verifyRuns(), 0);
    EXPECT_FALSE(mainWindowShown());
}

// A siteconfig.mdb that cannot be made, or lacks a table the start-up reads:
// one message naming the file and the error, and the program ends.
TEST_F(StartupTest, MissingSiteConfigurationOrTableEndsWithOneMessage)
{
    struct Case {
        const char *name;
        std::function<void(ShellFolder &)> shape;
        // The error number the one message must contain for this case.
        QString number;
    };
    const std::vector<Case> cases = {
        {"no file and no template",
         [](ShellFolder &f) { QFile::remove(f.file(QStringLiteral("siteconfig-proto.mdb"))); }, "3024"},
        {"no Sites table",
         [](ShellFolder &f) {
             f.addSiteConfig();
             f.dropTable(QStringLiteral("siteconfig.mdb"), QStringLiteral("Sites"));
         },
         "3078"},
        {"no Users table",
         [](ShellFolder &f) {
             f.addSiteConfig();
             f.dropTable(QStringLiteral("siteconfig.mdb"), QStringLiteral("Users"));
         },
         "3078"},
    };
    // All cases share one fixture, so each gets its own folder, and the state, the boxes, the end
    // calls and the window are reset before its start.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShellFolder caseFolder;
        caseFolder.addTemplates();
        c.shape(caseFolder);
        ResetSharedState();
        services.boxes.clear();
        services.endCalls.clear();
        // Deletes the previous case's window, or nothing in the first case, before a new one is
        // made.
        delete frmMain::loadedInstance();
        main = new StartupMain;

        // Main is called directly, because start() would use the fixture's folder instead of this
        // case's folder.
        EXPECT_EQ(Main(caseFolder.path(), services), StartupResult::Ended);

        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_TRUE(services.boxes[0].text.contains(caseFolder.file(QStringLiteral("siteconfig.mdb"))))
            << services.boxes[0].text.toStdString();
        EXPECT_TRUE(services.boxes[0].text.contains(c.number)) << services.boxes[0].text.toStdString();
        EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
        EXPECT_TRUE(services.ended());
        // The start ends before the logon decision, so no logon window is asked for.
        EXPECT_EQ(main->logonsShown, 0);
    }
}

// ---- the one-site case

TEST_F(StartupTest, OneSiteWithBlanksAroundItsNumberBecomesCurrent)
{
    folder.addTemplates();
    folder.addSiteConfig();
    // Every field has blanks around it except the port. The checks below show that the number, the
    // description and the connection type are all trimmed.
    folder.setSites({{QStringLiteral(" 7 "), QStringLiteral(" Depot "), QStringLiteral("Profile0.mdb"),
                      QStringLiteral(" Modem "), QStringLiteral("2")}});
    folder.copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site7.mdb"));

    ASSERT_EQ(start(), StartupResult::Running);

    EXPECT_EQ(SiteNumber, QStringLiteral("7"));
    // The site database name is built from the trimmed number: " 7 " gives Site7.mdb.
    EXPECT_EQ(SiteDbName, QStringLiteral("Site7.mdb"));
    EXPECT_EQ(SiteDescription, QStringLiteral("Depot"));
    EXPECT_EQ(CurrentSite, QStringLiteral("Depot"));
    EXPECT_EQ(ConnectionType, QStringLiteral("Modem"));
    EXPECT_EQ(CommPortNumber, 2);
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), 2);
    // The one site's port is written into ZEK.ini as well as set on MSComm1.
    EXPECT_EQ(zekIniPort(), QStringLiteral("2"));
    EXPECT_TRUE(mainWindowShown());
}

TEST_F(StartupTest, OneSiteWithoutItsDatabaseEndsTheProgram)
{
    folder.addTemplates();
    folder.addSiteConfig();
    // Unlike the test above, Site7.mdb is not created here.
    folder.setSites({{QStringLiteral(" 7 "), QStringLiteral("Depot")}});

    EXPECT_EQ(start(), StartupResult::Ended);

    // Two beeps before the single terminating message.
    EXPECT_EQ(services.beeps, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text,
              QStringLiteral("Site7.mdb Does Not Exist In Application Directory - Application Terminating"));
    EXPECT_EQ(services.boxes[0].title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(services.ended());
    // Ended before the serial port and ZEK.ini were touched.
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), kPresetPort);
    EXPECT_FALSE(folder.exists(QStringLiteral("ZEK.ini")));
    EXPECT_FALSE(mainWindowShown());
}

TEST_F(StartupTest, SiteNumberThatIsNoPlainNameIsTreatedAsAMissingDatabase)
{
    folder.addTemplates();
    folder.addSiteConfig();
    // "/.." cannot be part of a file name, so it gets the same message as a site whose database is
    // missing.
    folder.setSites({{QStringLiteral("/.."), QStringLiteral("Odd")}});

    EXPECT_EQ(start(), StartupResult::Ended);
    ASSERT_EQ(services.boxes.size(), 1u);
    // Only the message's end is checked, because its start holds the name built from this number.
    EXPECT_TRUE(services.boxes[0].text.endsWith(QStringLiteral(" Does Not Exist In Application Directory - Application Terminating")));
}

// The only site is refused as Select Site refuses it when its stored profile is
// no bare file name: nothing of the site becomes current, and the program goes on.
TEST_F(StartupTest, OneSiteWhoseProfileLeavesTheFolderIsNotMadeCurrent)
{
    folder.addTemplates();
    folder.addSiteConfig();
    // The profile "../o.mdb" points outside the program folder.
    folder.setSites({{QStringLiteral("1"), QStringLiteral("Depot"), QStringLiteral("../o.mdb"), QStringLiteral("Direct"),
                      QStringLiteral("2")}});
    // A port that is kept only if the refused site does not overwrite it.
    writeZekIniPort(QStringLiteral("3"));

    ASSERT_EQ(start(), StartupResult::Running);

    ASSERT_EQ(services.boxes.size(), 1u);
    // The box quotes the refused profile name.
    EXPECT_TRUE(services.boxes[0].text.contains(QStringLiteral("\"../o.mdb\""))) << services.boxes[0].text.toStdString();
    EXPECT_EQ(services.boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(CurrentSite, QStringLiteral("Not Selected"));
    EXPECT_TRUE(ProfileDbName.isEmpty());
    EXPECT_TRUE(SiteDbName.isEmpty());
    // Nothing from the refused site reaches ZEK.ini or MSComm1: its port 2 is ignored, and the 3
    // from ZEK.ini is used as in the two-site case.
    EXPECT_EQ(zekIniPort(), QStringLiteral("3"));
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), 3);
    // A refused site is a message, not an ending: the program goes on and the window is shown.
    EXPECT_FALSE(services.ended());
    EXPECT_TRUE(mainWindowShown());
}

TEST_F(StartupTest, TwoSitesLeaveNoSiteCurrentAndThePortComesFromZekIni)
{
    folder.addTemplates();
    folder.addSiteConfig();
    twoSites();
    writeZekIniPort(QStringLiteral("3"));

    ASSERT_EQ(start(), StartupResult::Running);

    EXPECT_TRUE(SiteDbName.isEmpty());
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), 3);
    ASSERT_TRUE(mainWindowShown());
    EXPECT_EQ(CurrentSite, QStringLiteral("Not Selected"));
    // Both status panels read "Not Selected" when no site is current.
    EXPECT_EQ(main->panelText(3), QStringLiteral("Not Selected"));
    EXPECT_EQ(main->panelText(4), QStringLiteral("Not Selected"));
}

// ---- "CommPort" of ZEK.ini

struct PortCase {
    const char *name;
    QString value;
    bool noConnection;
    // kPresetPort where the value is refused, showing that the start left the port alone.
    int port;          // MSComm1's port number afterwards
    bool message;      // "Please select a Serial Port"
};

class CommPortTest : public StartupTest, public ::testing::WithParamInterface<PortCase>
{
};

// Two sites, so the port can only come from ZEK.ini. Every value must end with a shown window.
TEST_P(CommPortTest, SetsThePortOrTreatsTheValueAsNoPort)
{
    const PortCase &c = GetParam();
    folder.addTemplates();
    folder.addSiteConfig();
    twoSites();
    writeZekIniPort(c.value);

    ASSERT_EQ(start(), StartupResult::Running);

    EXPECT_EQ(NoConnection, c.noConnection);
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), c.port);
    // The message appears only for the "Five" and "Negative" rows; other refused values pass
    // silently.
    if (c.message) {
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, QStringLiteral("Please select a Serial Port"));
        EXPECT_EQ(services.boxes[0].title, QStringLiteral("Config"));
        EXPECT_EQ(services.boxes[0].icon, ui::Icon::None);
    } else {
        EXPECT_TRUE(services.boxes.empty());
    }
    // Shown in every case: a program without a window would hold the instance lock invisibly.
    EXPECT_TRUE(mainWindowShown());
    EXPECT_FALSE(services.ended());
}

// Traced by row: "3" sets port 3 and a connection. Empty, "0" and "COM2" mean no connection with
// no message. "5" and "-1" mean no connection and ask the user to choose a port. In every row
// except "3" the port stays at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommPortTest,
    ::testing::Values(PortCase{"Empty", QString(), true, kPresetPort, false},
                      PortCase{"Zero", QStringLiteral("0"), true, kPresetPort, false},
                      PortCase{"Three", QStringLiteral("3"), false, 3, false},
                      PortCase{"Five", QStringLiteral("5"), true, kPresetPort, true},
                      PortCase{"Negative", QStringLiteral("-1"), true, kPresetPort, true},
                      PortCase{"NotANumber", QStringLiteral("COM2"), true, kPresetPort, false}),
    [](const ::testing::TestParamInfo<PortCase> &info) { return std::string(info.param.name); });

// With no ZEK.ini, the start behaves like the "Empty" row: no connection, and the preset port is
// kept.
TEST_F(StartupTest, MissingZekIniMeansNoPort)
{
    folder.addTemplates();
    folder.addSiteConfig();
    twoSites();

    ASSERT_EQ(start(), StartupResult::Running);
    EXPECT_TRUE(NoConnection);
    EXPECT_EQ(Objects::instance().MSComm1.commPort(), kPresetPort);
}

// ---- the logon decision

struct LogonCase {
    const char *name;
    std::vector<UserRow> users;
    // Whether the logon window opens to create the first user.
    bool setMode;
    // Whether a logon is still owed after the start.
    bool pending;
    bool logon;   // the logon window is shown
};

class LogonDecisionTest : public StartupTest, public ::testing::WithParamInterface<LogonCase>
{
};

TEST_P(LogonDecisionTest, ChoosesTheLogonMode)
{
    const LogonCase &c = GetParam();
    folder.addTemplates();
    folder.addSiteConfig();
    // Replaces the Users table's rows with the case's rows; an empty list leaves it with none.
    folder.setUsers(c.users);
    LogonDeleteMode = true;   // the start-up clears it

    ASSERT_EQ(start(), StartupResult::Running);

    EXPECT_EQ(LogonSetMode, c.setMode);
    EXPECT_FALSE(LogonDeleteMode);
    EXPECT_EQ(LogonPending, c.pending);
    EXPECT_EQ(main->logonsShown, c.logon ? 1 : 0);
    // In every case Timer3 is left stopped after the start.
    EXPECT_FALSE(main->Timer3->isActive());
}

// No users gives set mode and a logon. A row whose trimmed id matches the marker in any letter
// case and whose password is the marker skips the logon. The marker used only as an id, with
// another password, is handled like an ordinary user: a logon is pending and shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogonDecisionTest,
    ::testing::Values(
        LogonCase{"NoUsers", {}, true, false, true},
        LogonCase{"MarkerInLowerCase",
                  {{QStringLiteral("someone"), QStringLiteral("secret")},
                   {QStringLiteral(" klmvrthbxe "), QStringLiteral("klmvrthbxe")}},
                  false, false, false},
        LogonCase{"MarkerOnlyAsUserId", {{QStringLiteral("KLMVRTHBXE"), QStringLiteral("secret")}}, false, true, true},
        LogonCase{"OrdinaryUser", {{QStringLiteral("someone"), QStringLiteral("secret")}}, false, true, true}),
    [](const ::testing::TestParamInfo<LogonCase> &info) { return std::string(info.param.name); });

// A repair killed at any step of putting a compacted copy in place: the next
// start-up makes nothing afresh from a template, the next repair finishes, and
// not one transaction is lost.
TEST_F(StartupTest, RepairStoppedAtAnyStepLosesNoDatabase)
{
    // A first start turns the template-only folder into a working folder, so the repairs below
    // have real databases to work on.
    folder.addTemplates();
    installVerify();
    ASSERT_EQ(start(), StartupResult::Running);
    {
        // Scoped so that trans is gone before any repair touches Trans.mdb.
        db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
        // Five numbered transactions; the last check counts them after every interrupted repair.
        for (int i = 1; i <= 5; ++i)
            trans.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                         "\"Unit Number\", \"Date\", \"Time\") VALUES (?, '1', '01', '01/02/2024', '10:00')"),
                          {QString::number(i)});
    }
    // Each working database is paired with its template, in the order the repair puts them in
    // place. Trans.mdb comes third.
    const std::vector<RepairFile> databases{{QStringLiteral("Profile0.mdb"), QStringLiteral("profile-proto.mdb")},
                                            {QStringLiteral("Site1.mdb"), QStringLiteral("site-proto.mdb")},
                                            {QStringLiteral("Trans.mdb"), QStringLiteral("Trans-proto.mdb")}};
    for (const files::ReplaceStep stop : {files::ReplaceStep::Check, files::ReplaceStep::Backup,
                                          files::ReplaceStep::Install}) {
        SCOPED_TRACE(int(stop));
        delete frmMain::loadedInstance();
        // Killed while Trans.mdb, the third file, is put in place.
        int replacing = 0;
        // Each file's replacement passes Check first, so counting Checks tells which file is in
        // progress. For example, at Trans.mdb's Check the count becomes 3; with stop == Install,
        // the throw comes after Trans.mdb's Install step instead.
        files::setReplaceInterruption([stop, &replacing](files::ReplaceStep done) {
            if (done == files::ReplaceStep::Check)
                ++replacing;
            if (replacing == 3 && done == stop)
                throw std::runtime_error("killed");
        });
        // The thrown error plays the kill, leaving the files as they were at that step.
        EXPECT_THROW(RepairAndCompactFiles(databases), std::runtime_error);
        // An empty hook lets the start and the repair below run to the end.
        files::setReplaceInterruption({});

        // After the interrupted repair the start must go on without a message and make no database
        // afresh from a template.
        ASSERT_EQ(start(), StartupResult::Running) << services.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 5);
        const RepairResult repaired = RepairAndCompactFiles(databases);
        EXPECT_TRUE(repaired.ok) << repaired.error.toStdString();
        // The finished repair leaves no new.mdb behind in the folder.
        EXPECT_FALSE(folder.exists(QStringLiteral("new.mdb")));
        EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 5);
    }
}

} // namespace
