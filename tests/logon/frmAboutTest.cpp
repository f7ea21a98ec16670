// The About box: what it shows, the line it closes, and the search for the
// system-information program.

#include "LogonTestSupport.h"

#include "link/LinkHooks.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/MemoryLine.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "logon/frmAbout.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Fixture for the About box: fake desktop services, a temporary program folder, one in-memory
// serial line for every port, and the texts sent to status panel 5 collected in panel5.
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shared state and link hooks are reset before being set again, so nothing carries over
        // from an earlier test.
        EnsureApplication();
        ResetSharedState();
        ResetLinkHooks();
        // Every port number gets this same in-memory line, so opening MSComm1 touches no real
        // port.
        serial::CommControl::setLineFactory([line = m_line](int) { return line; });
        Objects::instance().MSComm1.setCommPort(1);
        // Collects each text sent to status panel 5, which the close-line test checks.
        linkHooks().setStatusPanel5 = [this](const QString &text) { panel5 << text; };
    }
    void TearDown() override
    {
        // Runs leftover posted events, then deletes the main window if a test loaded it, before
        // the port and hooks are reset.
        DrainEvents();
        delete frmMain::loadedInstance();
        // The port is closed before the line factory is cleared, so the next test starts with
        // MSComm1 closed.
        Objects::instance().MSComm1.setPortOpen(false);
        serial::CommControl::setLineFactory({});
        ResetLinkHooks();
    }

    ui::ScopedFakeServices services;
    LogonFolder folder;
    std::shared_ptr<serial::MemoryLine> m_line = std::make_shared<serial::MemoryLine>();
    QStringList panel5;
    std::vector<bool> locks;
};

TEST_F(AboutTest, ShowsTheVersionAndLocksTheMenusOnlyWhileLoading)
{
    // The callback gets true when the menus are locked and false when released; constructing the
    // box loads it.
    frmAbout box(nullptr, [this](bool locked) { locks.push_back(locked); });

    EXPECT_EQ(box.windowTitle(), QStringLiteral("About ZEK Administrator"));
    EXPECT_EQ(box.lblTitle->text(), QStringLiteral("Tolvane Z.E.K. Administrator"));
    EXPECT_EQ(box.lblVersion->text(), QStringLiteral("Version: 2.1"));
    EXPECT_EQ(box.lblRevision->text(), QStringLiteral("Revision 0"));
    // Which build runs: the commit the build came from, or the day it was built.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Build: (commit [0-9a-f]{4,} of \\d{4}-\\d{2}-\\d{2}( with changes)?"
                                                  "|built \\d{4}-\\d{2}-\\d{2})$"))
                    .match(box.lblBuild->text())
                    .hasMatch())
        << box.lblBuild->text().toStdString();
    // Exactly one lock and one release, both during construction.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST_F(AboutTest, ClosesAnOpenLineAndLeavesAClosedOnesPanelAlone)
{
    // The port is opened first; loading the box closes it and reports "Off Line" on panel 5.
    Objects::instance().MSComm1.setPortOpen(true);
    {
        frmAbout box(nullptr, {});
    }
    EXPECT_FALSE(Objects::instance().MSComm1.portOpen());
    EXPECT_EQ(panel5, QStringList{QStringLiteral("Off Line")});

    // A second box, with the port now closed, must send panel 5 nothing.
    panel5.clear();
    {
        frmAbout box(nullptr, {});
    }
    EXPECT_TRUE(panel5.isEmpty());
}

TEST_F(AboutTest, OpensFromTheHelpMenuAndLeavesItsMenusUsable)
{
    frmMain &main = frmMain::instance();
    QStringList seen;
    // Queued before the click so it fires inside the About box's exec and closes it, letting the
    // click return.
    WhenModal([](QWidget &w) { w.close(); }, &seen);

    // frmMain::instance loaded the main window above; this opens the About box modally.
    main.mnuhelpAbout_Click();
    DrainEvents();

    EXPECT_EQ(seen, QStringList{QStringLiteral("frmAbout")});
    EXPECT_TRUE(main.mnuhelp->menuAction()->isEnabled());
    EXPECT_TRUE(main.mnuUtilDiag->isEnabled());
    // The toolbar buttons expected enabled again once the About box has closed.
    for (int button : {2, 4, 5, 7, 9})
        EXPECT_TRUE(main.toolbarButton(button)->isEnabled()) << button;
}

TEST_F(AboutTest, WithoutARegistryTheSystemInformationIsUnavailable)
{
    frmAbout box(nullptr, {});
    // Prefilled so the test sees the failed lookup clear it.
    QString value = QStringLiteral("left over");
    EXPECT_FALSE(box.GetKeyValue(frmAbout::kLocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                                 QStringLiteral("PATH"), value));
    EXPECT_TRUE(value.isEmpty());

    // With no registry values the button shows the unavailable message and starts no program.
    box.cmdSysInfo->click();

    ASSERT_EQ(services.fake.boxes.size(), 1u);
    EXPECT_EQ(services.fake.boxes[0].text, QStringLiteral("System Information Is Unavailable At This Time"));
    EXPECT_EQ(services.fake.boxes[0].title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(services.fake.boxes[0].icon, ui::Icon::None);
    EXPECT_TRUE(services.fake.programs.empty());
}

// The registry as a table of "key|value" to text.
class RegistryAbout : public frmAbout
{
public:
    // Answers registry lookups from a map keyed "key|value", and only for the local-machine root.
    explicit RegistryAbout(std::map<QString, QString> values)
        : frmAbout(nullptr, {})
        , m_values(std::move(values))
    {
    }
    bool GetKeyValue(quint32 root, const QString &key, const QString &value, QString &text) override
    {
        // The text is cleared before any return, matching the base lookup checked above.
        text.clear();
        const auto it = m_values.find(key + QLatin1Char('|') + value);
        // Any other root, or a missing entry, fails with empty text.
        if (root != kLocalMachine || it == m_values.end())
            return false;
        text = it->second;
        return true;
    }

private:
    std::map<QString, QString> m_values;
};

// Two entries tried in turn: a full program path, then a folder that MSINFO32.EXE is looked for
// in.
const QString kPathKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO|PATH");
const QString kFolderKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location|MSINFO");

// Which registry rows exist, whether the program file is present and whether the fake start
// succeeds, against what is started and whether the unavailable box shows.
struct SysInfoCase {
    const char *name;
    bool pathRow;          // row 1 names C:\Tools\msinfo32.exe
    bool folderRow;        // row 2 names the test folder
    bool programInFolder;  // MSINFO32.EXE lies in that folder
    bool startSucceeds;
    QString started;       // "<folder>" stands for the test folder; "" nothing started
    bool unavailable;
};

class SysInfoTest : public AboutTest, public ::testing::WithParamInterface<SysInfoCase>
{
};

TEST_P(SysInfoTest, StartsTheProgramTheRegistryNames)
{
    const SysInfoCase &c = GetParam();
    std::map<QString, QString> values;
    if (c.pathRow)
        values[kPathKey] = QStringLiteral("C:\\Tools\\msinfo32.exe");
    if (c.folderRow)
        values[kFolderKey] = folder.path();
    if (c.programInFolder)
        folder.writeFile(QStringLiteral("MSINFO32.EXE"));
    // Sets whether the fake program start reports success.
    services.fake.startSucceeds = c.startSucceeds;
    RegistryAbout box(values);

    box.StartSysInfo();

    QString started = c.started;
    // "<folder>" becomes the temporary folder, so "<folder>\\MSINFO32.EXE" becomes that folder's
    // path, a backslash and the file name.
    started.replace(QStringLiteral("<folder>"), folder.path());
    if (started.isEmpty()) {
        EXPECT_TRUE(services.fake.programs.empty());
    } else {
        ASSERT_EQ(services.fake.programs.size(), 1u);
        EXPECT_EQ(services.fake.programs[0].path, started);
        // The program is started without waiting for it to end.
        EXPECT_FALSE(services.fake.programs[0].wait);
    }
    EXPECT_EQ(services.fake.boxTexts(), c.unavailable ? QStringList{QStringLiteral("System Information Is Unavailable At This Time")}
                                                      : QStringList{});
}

// The path row wins even without the file; a failed start still shows the message; the folder row
// is used only when the program lies there; with no rows only the message shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysInfoTest,
    ::testing::Values(
        // Row 1 is started as named, without looking for the file.
        SysInfoCase{"PathRow", true, true, false, true, QStringLiteral("C:\\Tools\\msinfo32.exe"), false},
        SysInfoCase{"PathRowNotStartable", true, true, true, false, QStringLiteral("C:\\Tools\\msinfo32.exe"), true},
        SysInfoCase{"FolderRowWithProgram", false, true, true, true, QStringLiteral("<folder>\\MSINFO32.EXE"), false},
        SysInfoCase{"FolderRowWithoutProgram", false, true, false, true, QString(), true},
        SysInfoCase{"NoRows", false, false, false, true, QString(), true}),
    [](const ::testing::TestParamInfo<SysInfoCase> &info) { return std::string(info.param.name); });

} // namespace
