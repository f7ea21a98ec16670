// The main window: its pre-checks, its dispatch to the windows it opens, the
// status-bar panels, the clock and the menu locks.

#include "ShellFolder.h"

#include "link/LinkHooks.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Records which window or operation a handler led to instead of opening it.
class RecordingMain : public frmMain
{
public:
    // The windows or operations the handlers reached, in call order; tests compare the whole list.
    QStringList opened;

    void openExport() override { opened << QStringLiteral("Export"); }
    void openTransactionEditor() override { opened << QStringLiteral("TransactionEditor"); }
    void openDownloadTrans() override { opened << QStringLiteral("DownloadTrans"); }
    void openArchiveTrans() override { opened << QStringLiteral("ArchiveTrans"); }
    void openImport() override { opened << QStringLiteral("Import"); }
    void openTotalizer() override { opened << QStringLiteral("Totalizer"); }
    void openConfig() override { opened << QStringLiteral("Config"); }
    void openSiteConfiguration() override { opened << QStringLiteral("SiteConfiguration"); }
    void openJobQueue() override { opened << QStringLiteral("JobQueue"); }
    void openSitePick() override { opened << QStringLiteral("SitePick"); }
    void openActivity() override { opened << QStringLiteral("Activity"); }
    void openDiagnostic() override { opened << QStringLiteral("Diagnostic"); }
    void openLogFile() override { opened << QStringLiteral("LogFile"); }
    // Records the repair and reports success, so the handler's path after a successful repair runs
    // without touching any database.
    bool repairDatabases() override
    {
        opened << QStringLiteral("Repair");
        return true;
    }
    void openLogon() override { opened << QStringLiteral("Logon"); }
    void openReports() override { opened << QStringLiteral("Reports"); }
    void openAbout() override { opened << QStringLiteral("About"); }
    // Records the tick, so Timer3's handler can be seen reaching the scheduler.
    void runSchedulerTick() override { opened << QStringLiteral("SchedulerTick"); }
    // Does nothing, so switching the queue off has no scheduler to stop.
    void stopScheduler() override {}
};

// Each test starts with the shared state reset, the program folder at a fresh ShellFolder, no site
// selected and no UI calls recorded.
class frmMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSharedState();
        files::setProgramFolder(folder.path());
        // With kNotSelected, every command that needs a site starts out refused.
        CurrentSite = kNotSelected;
        ui.clear();
    }
    void TearDown() override { files::resetProgramFolder(); }

    // The site picked is a row of siteconfig.mdb: a current site without its
    // row is forgotten before any command that needs one.
    void selectSite(const QString &connection, int16_t port = 1)
    {
        // Created only when missing, so a siteconfig.mdb a test already prepared is reused.
        if (!folder.exists(QStringLiteral("siteconfig.mdb")))
            folder.addSiteConfig();
        // The row's one-character port; the state below may name one no row can hold.
        folder.setSites({{QStringLiteral("1"), QStringLiteral("North"), QStringLiteral("Profile0.mdb"), connection,
                          port >= 0 && port <= 9 ? QString::number(port) : QStringLiteral("1")}});
        // The state keeps the port as given. For example, port -1 puts "1" in the row but -1 in
        // the state; StateBehindTheRow relies on that gap.
        SetCurrentSite({QStringLiteral("North"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"), connection, port},
                       true);
    }

    ShellFolder folder;
    ui::ScopedFakeServices fakes;
    ui::FakeServices &ui = fakes.fake;
    // Declared after folder and the fake services, so it is constructed after them and destroyed
    // before them.
    RecordingMain form;
};

TEST_F(frmMainTest, WindowMenusAndToolbarAsTheOperatorKnowsThem)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tolvane Z.E.K. Tessaline"));
    // As designed, wider only where the status panels need it.
    EXPECT_GE(form.width(), 535);
    EXPECT_EQ(form.height(), 346);
    // The main window offers no maximize button.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    QStringList bar;
    // Each top menu becomes "text: item | item", and a menu without items is just its text, so the
    // whole bar compares as one list.
    for (QAction *top : form.menuBar()->actions()) {
        QString entry = top->text();
        if (top->menu()) {
            QStringList items;
            for (QAction *item : top->menu()->actions())
                items << item->text();
            entry += QStringLiteral(": ") + items.join(QStringLiteral(" | "));
        }
        bar << entry;
    }
    EXPECT_EQ(bar, QStringList({
                       QStringLiteral("&File: &Exit"),
                       QStringLiteral("&Transactions: &View/Export  | &Edit | &Download | &Archive Transactions | "
                                      "&Import Transactions From Archived DB | View &Totalizers"),
                       QStringLiteral("&Setup / Configuration: &ZEK | &Sites | Setup &Job Queue | &Enable Job Queue"),
                       QStringLiteral("&Utilities: &Select Site | &Activity Log | &Network Diagnostics | View Comm. Log "
                                      "File | &Repair/Compact Database | Set UserID/&Password | Delete &UserID/Password"),
                       QStringLiteral("&Reports"),
                       QStringLiteral("&Help: &About Z.E.K."),
                   }));

    QStringList keys, tips;
    // Buttons are numbered from 1 to 10; each button's data holds the key Toolbar1_ButtonClick
    // dispatches on.
    for (int i = 1; i <= 10; ++i) {
        keys << form.toolbarButton(i)->data().toString();
        tips << form.toolbarButton(i)->toolTip();
    }
    EXPECT_EQ(keys, QStringList({"EXIT", "ZEKCONFIG", "EXPORT", "DIAG", "COMCONFIG", "REPORTS", "DOWNLOADTRANS",
                                 "ACTIVITYLOG", "SITESELECT", "JOBQUEUE"}));
    EXPECT_EQ(tips, QStringList({"Exit", "ZEK Configuration", "Export Transactions", "Network Diagnostics",
                                 "Configure Sites", "Reports", "Download Transactions", "Activity Log",
                                 "Site Selection", "Job Queue Enable / Disable"}));
    EXPECT_EQ(form.toolbarButton(1)->text(), QStringLiteral("Exit Program"));
    // Image 11 goes with the queue off; once the queue is on, JobQueueTest expects 10.
    EXPECT_EQ(form.toolbarButtonImage(10), 11);
    EXPECT_FALSE(form.mnuEnableJobQueue->isChecked());
    // Timer3 drives the scheduler ticks; it is idle until the queue is switched on and has a 15000
    // ms interval.
    EXPECT_FALSE(form.Timer3->isActive());
    EXPECT_EQ(form.Timer3->interval(), 15000);
    EXPECT_FALSE(form.lblJobQueue->isVisibleTo(&form));
    EXPECT_EQ(form.lblJobQueue->text(), QStringLiteral("Job Queue Enabled"));
}

// ---- pre-checks

enum class Site { None, Selected };

// One click and what must follow: the box text if refused, the number of beeps, and the window
// opened if allowed.
struct PrecheckCase {
    const char *name;
    std::function<void(frmMain &)> click;
    Site site;
    QString connection;
    QString message;     // empty: no message
    int beeps;
    QString opened;      // empty: nothing opened
};

const QString kSite = QStringLiteral("Please select a site first.");
const QString kConnection = QStringLiteral("Please select an ZEK Connection first.");

class PrecheckTest : public frmMainTest, public ::testing::WithParamInterface<PrecheckCase>
{
};

TEST_P(PrecheckTest, RefusesWithTheMessageAndBeepsOrOpens)
{
    const PrecheckCase &c = GetParam();
    // Site::None leaves CurrentSite at kNotSelected, as set in SetUp.
    if (c.site == Site::Selected)
        selectSite(c.connection);

    c.click(form);

    if (c.message.isEmpty()) {
        EXPECT_TRUE(ui.boxes.empty());
    } else {
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.message);
        // Every refusal is a plain OK box with the information icon and no title.
        EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Information);
        EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::OK);
        EXPECT_EQ(ui.boxes[0].title, QString());
        // The beeps come before the message.
        EXPECT_EQ(ui.calls.indexOf(QStringLiteral("box ") + c.message), c.beeps);
        // Any busy cursor shown during the check is gone once the box is done.
        EXPECT_FALSE(ui.busy);
    }
    EXPECT_EQ(ui.beeps, c.beeps);
    EXPECT_EQ(form.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
}

// Each lambda triggers the menu action, so the click goes through the same handler a user's click
// reaches.
const auto kDownload = [](frmMain &f) { f.mnuTransactDownload->trigger(); };
const auto kConfigZek = [](frmMain &f) { f.mnuConfigZEK->trigger(); };
const auto kActivity = [](frmMain &f) { f.mnuutilActivity->trigger(); };
const auto kDiagnostics = [](frmMain &f) { f.mnuUtilDiag->trigger(); };
const auto kRepair = [](frmMain &f) { f.mnuRepairDB->trigger(); };

// Download accepts Direct or Modem, and diagnostics accepts Direct, also in lower case; "Not
// Connected" is refused with one beep. Configuration, activity log and repair need only a site. A
// missing site costs no beep for download and activity, and one beep for the others.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PrecheckTest,
    ::testing::Values(
        PrecheckCase{"DownloadNoSite", kDownload, Site::None, {}, kSite, 0, {}},
        PrecheckCase{"DownloadDirect", kDownload, Site::Selected, "Direct", {}, 0, "DownloadTrans"},
        PrecheckCase{"DownloadDirectLowerCase", kDownload, Site::Selected, "direct", {}, 0, "DownloadTrans"},
        PrecheckCase{"DownloadModem", kDownload, Site::Selected, "Modem", {}, 0, "DownloadTrans"},
        PrecheckCase{"DownloadNotConnected", kDownload, Site::Selected, "Not Connected", kConnection, 1, {}},
        PrecheckCase{"ConfigNoSite", kConfigZek, Site::None, {}, kSite, 1, {}},
        PrecheckCase{"ConfigNotConnected", kConfigZek, Site::Selected, "Not Connected", {}, 0, "Config"},
        PrecheckCase{"ActivityNoSite", kActivity, Site::None, {}, kSite, 0, {}},
        PrecheckCase{"ActivityNotConnected", kActivity, Site::Selected, "Not Connected", {}, 0, "Activity"},
        PrecheckCase{"DiagnosticsNoSite", kDiagnostics, Site::None, {}, kSite, 1, {}},
        PrecheckCase{"DiagnosticsDirect", kDiagnostics, Site::Selected, "Direct", {}, 0, "Diagnostic"},
        PrecheckCase{"DiagnosticsDirectLowerCase", kDiagnostics, Site::Selected, "direct", {}, 0, "Diagnostic"},
        PrecheckCase{"DiagnosticsNotConnected", kDiagnostics, Site::Selected, "Not Connected", kConnection, 1, {}},
        PrecheckCase{"RepairNoSite", kRepair, Site::None, {}, kSite, 1, {}},
        PrecheckCase{"RepairSite", kRepair, Site::Selected, "Not Connected", {}, 0, "Repair"}),
    [](const ::testing::TestParamInfo<PrecheckCase> &info) { return std::string(info.param.name); });

// The toolbar path wraps the refusal in a busy cursor: busy, then beep, then box, then normal
// again.
TEST_F(frmMainTest, ZekButtonWithoutSiteShowsTheHourglassUntilTheMessageIsDone)
{
    form.Toolbar1_ButtonClick(QStringLiteral("ZEKCONFIG"));

    EXPECT_EQ(ui.calls, QStringList({QStringLiteral("cursor busy"), QStringLiteral("beep"),
                                     QStringLiteral("box ") + kSite, QStringLiteral("cursor normal")}));
    EXPECT_TRUE(form.opened.isEmpty());
}

// A missing Trans.mdb and an empty Transactions table give the same untitled box. A single stored
// row is enough to open the editor.
TEST_F(frmMainTest, TransactionEditOpensOnlyOverStoredTransactions)
{
    form.mnuTransEdit->trigger();   // no Trans.mdb at all
    folder.copyTemplate(QStringLiteral("Trans-proto.mdb"), QStringLiteral("Trans.mdb"));
    form.mnuTransEdit->trigger();   // an empty table
    EXPECT_EQ(ui.boxTexts(),
              QStringList(2, QStringLiteral("There are no transactions in the table. Please download the transaction data.")));
    EXPECT_EQ(ui.boxes[1].title, QString());
    EXPECT_TRUE(form.opened.isEmpty());

    {
        db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
        db::Recordset rs = trans.openTable(QStringLiteral("Transactions"));
        rs.addNew();
        rs.setValue(QStringLiteral("Transaction Number"), QStringLiteral("0001"));
        rs.setValue(QStringLiteral("Site Number"), QStringLiteral("1"));
        rs.setValue(QStringLiteral("Unit Number"), QStringLiteral("1"));
        rs.setValue(QStringLiteral("Date"), QStringLiteral("01/02/2024"));
        rs.setValue(QStringLiteral("Time"), QStringLiteral("10:00"));
        rs.update();
    }
    // Clears the recorded UI so that only the third click is checked.
    ui.clear();
    form.mnuTransEdit->trigger();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(form.opened, QStringList{QStringLiteral("TransactionEditor")});
}

// Without ARCHIVE.MDB the import beeps once and shows nothing. With it, the import opens and the
// beep count stays at 1.
TEST_F(frmMainTest, ImportWithoutArchiveOnlyBeeps)
{
    form.mnuImportTransactions->trigger();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(form.opened.isEmpty());

    folder.copyTemplate(QStringLiteral("Trans-proto.mdb"), QStringLiteral("ARCHIVE.MDB"));
    form.mnuImportTransactions->trigger();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(form.opened, QStringList{QStringLiteral("Import")});
}

// ---- dispatch without checks

TEST_F(frmMainTest, MenuItemsLeadToTheirWindows)
{
    // Items that open their window with no site or file check, so none of them beeps or shows a
    // box.
    const std::vector<std::pair<QAction *, QString>> items = {
        {form.mnuViewExport, "Export"},       {form.mnuArchive, "ArchiveTrans"},
        {form.mnuViewTotalizers, "Totalizer"}, {form.mnuConfigSerial, "SiteConfiguration"},
        {form.mnuSetUpJobqueue, "JobQueue"},  {form.mnuSelectSite, "SitePick"},
        {form.mnuViewLog, "LogFile"},         {form.mnuReports, "Reports"},
        {form.mnuhelpAbout, "About"},
    };
    // opened is cleared before each item, so each trigger is checked alone.
    for (const auto &[action, target] : items) {
        form.opened.clear();
        action->trigger();
        EXPECT_EQ(form.opened, QStringList{target}) << action->objectName().toStdString();
    }
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.beeps, 0);
}

// Both items open the logon window in opposite modes; each sets its own flag and clears the other.
TEST_F(frmMainTest, UserMaintenanceItemsSetTheLogonMode)
{
    form.mnuSetUserId->trigger();
    EXPECT_TRUE(LogonSetMode);
    EXPECT_FALSE(LogonDeleteMode);
    form.mnuDeleteUser->trigger();
    EXPECT_FALSE(LogonSetMode);
    EXPECT_TRUE(LogonDeleteMode);
    EXPECT_EQ(form.opened, QStringList({QStringLiteral("Logon"), QStringLiteral("Logon")}));
}

TEST_F(frmMainTest, ToolbarButtonsDispatchOnTheirKeyInCapitals)
{
    selectSite(QStringLiteral("Direct"));
    // Lower- and mixed-case keys ("export", "siteSelect") reach the same window as their capitals,
    // and an unknown key opens nothing.
    const std::vector<std::pair<QString, QString>> cases = {
        {"ZEKCONFIG", "Config"},        {"EXPORT", "Export"},          {"export", "Export"},
        {"DIAG", "Diagnostic"},         {"COMCONFIG", "SiteConfiguration"}, {"REPORTS", "Reports"},
        {"DOWNLOADTRANS", "DownloadTrans"}, {"ACTIVITYLOG", "Activity"}, {"siteSelect", "SitePick"},
        {"NOSUCHKEY", ""},
    };
    for (const auto &[key, target] : cases) {
        form.opened.clear();
        form.Toolbar1_ButtonClick(key);
        EXPECT_EQ(form.opened, target.isEmpty() ? QStringList() : QStringList{target}) << key.toStdString();
    }
    // The buttons themselves carry their keys.
    form.opened.clear();
    // Button 3 carries the EXPORT key, so triggering it dispatches just as that key does.
    form.toolbarButton(3)->trigger();
    EXPECT_EQ(form.opened, QStringList{QStringLiteral("Export")});
    // None of the dispatched keys ends the program.
    EXPECT_FALSE(ui.ended());
}

TEST_F(frmMainTest, ExitFromMenuAndToolbarEndsTheProgram)
{
    // Menu Exit and button 1 each add exactly one end call.
    form.show();
    form.mnuExit->trigger();
    EXPECT_EQ(ui.endCalls.size(), 1u);
    form.show();
    form.toolbarButton(1)->trigger();
    EXPECT_EQ(ui.endCalls.size(), 2u);
}

// ---- status bar

struct PanelCase {
    const char *name;
    QString connection;
    int16_t port;
    QString text;
};

class ConnectionPanelTest : public frmMainTest, public ::testing::WithParamInterface<PanelCase>
{
};

// Panel 3 shows the site name and panel 4 the connection type with its port.
TEST_P(ConnectionPanelTest, ShowsTypeAndPortOrNotSelected)
{
    const PanelCase &c = GetParam();
    selectSite(c.connection, c.port);
    form.Form_Activate();
    EXPECT_EQ(form.panelText(3), QStringLiteral("North"));
    EXPECT_EQ(form.panelText(4), c.text);
}

// Port 0 reads "Not Selected". With port -1 the row holds "1", since selectSite writes only 0 to 9
// into it, and the panel shows "Direct,  1", read from the row rather than from the state.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionPanelTest,
    ::testing::Values(PanelCase{"DirectOne", "Direct", 1, "Direct,  1"},
                      PanelCase{"ModemFour", "Modem", 4, "Modem,  4"},
                      PanelCase{"PortZero", "Direct", 0, "Not Selected"},
                      // The row as it stands: the state took a port no row holds.
                      PanelCase{"StateBehindTheRow", "Direct", -1, "Direct,  1"}),
    [](const ::testing::TestParamInfo<PanelCase> &info) { return std::string(info.param.name); });

// With no current site and a busy cursor, activation fills the date and time from the clock and
// sets CurrentSite and panels 3 and 4 to "Not Selected". It also shows "Off Line", starts the
// one-second Timer1 and clears the cursor.
TEST_F(frmMainTest, ActivationFillsThePanelsAndStartsTheClock)
{
    CurrentSite.clear();
    ui::setBusyCursor(true);
    // A fixed clock makes the panels predictable: 2024-03-07 13:05:09 shows as "03/07/24" and
    // "1:05:09 PM".
    form.setClock([] { return QDateTime(QDate(2024, 3, 7), QTime(13, 5, 9)); });

    form.Form_Activate();

    EXPECT_EQ(form.panelText(1), QStringLiteral("03/07/24"));
    EXPECT_EQ(form.panelText(2), QStringLiteral("1:05:09 PM"));
    EXPECT_EQ(CurrentSite, QStringLiteral("Not Selected"));
    EXPECT_EQ(form.panelText(3), QStringLiteral("Not Selected"));
    EXPECT_EQ(form.panelText(4), QStringLiteral("Not Selected"));
    EXPECT_EQ(form.panelText(5), QStringLiteral("Off Line"));
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_FALSE(ui.busy);
}

TEST_F(frmMainTest, LinkWritesTheLineStateIntoPanelFive)
{
    // The hook must exist; calling it writes the given line state into panel 5.
    ASSERT_TRUE(linkHooks().setStatusPanel5);
    linkHooks().setStatusPanel5(QStringLiteral("On Line"));
    EXPECT_EQ(form.panelText(5), QStringLiteral("On Line"));
}

struct TickCase {
    const char *name;
    QDateTime shown;   // when the panels were last filled
    QDateTime tick;
    QString date;      // panel 1 after the tick
};

class ClockTickTest : public frmMainTest, public ::testing::WithParamInterface<TickCase>
{
};

// Activation fills the panels at the shown time; the next Timer1 tick, at the tick time, must show
// that tick's date and time.
TEST_P(ClockTickTest, TurnsTheDateOverAtTheFirstTickOfANewDay)
{
    const TickCase &c = GetParam();
    QDateTime now = c.shown;
    // The lambda captures now by reference, so assigning now after activation changes what the
    // form's clock returns.
    form.setClock([&now] { return now; });
    form.Form_Activate();
    now = c.tick;

    form.Timer1_Timer();

    EXPECT_EQ(form.panelText(1), c.date);
    EXPECT_EQ(form.panelText(2), QTime(c.tick.time()).toString(QStringLiteral("h:mm:ss AP")));
}

const QDate kDay1(2024, 12, 31);
const QDate kDay2(2025, 1, 1);

// A tick at 00:00:01, or one delayed to 00:00:07, after 23:59 on 12/31 both turn the date to
// "01/01/25". Ticks within one day keep that day's date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTickTest,
    ::testing::Values(
        TickCase{"FirstSecondOfNewDay", {kDay1, QTime(23, 59, 59)}, {kDay2, QTime(0, 0, 1)}, "01/01/25"},
        TickCase{"TickDelayedPastMidnight", {kDay1, QTime(23, 59, 58)}, {kDay2, QTime(0, 0, 7)}, "01/01/25"},
        TickCase{"SameDayEarlyMorning", {kDay2, QTime(0, 0, 2)}, {kDay2, QTime(0, 0, 3)}, "01/01/25"},
        TickCase{"SameDayAfternoon", {kDay1, QTime(14, 0, 0)}, {kDay1, QTime(14, 0, 1)}, "12/31/24"}),
    [](const ::testing::TestParamInfo<TickCase> &info) { return std::string(info.param.name); });

// ---- menu locks

// Everything a lock may switch, by name, with whether it is enabled now.
std::map<QString, bool> enabledState(const frmMain &f)
{
    std::map<QString, bool> state;
    // Top menus and their direct items are keyed by objectName; deeper submenus are not walked.
    for (QAction *top : f.menuBar()->actions()) {
        state[top->objectName()] = top->isEnabled();
        if (top->menu())
            for (QAction *item : top->menu()->actions())
                state[item->objectName()] = item->isEnabled();
    }
    // Buttons are keyed "button1" to "button10", and the toolbar itself "Toolbar1".
    for (int i = 1; i <= 10; ++i)
        state[QStringLiteral("button%1").arg(i)] = f.toolbarButton(i)->isEnabled();
    state[QStringLiteral("Toolbar1")] = f.Toolbar1->isEnabled();
    return state;
}

// The names of everything currently disabled; an empty set means nothing is locked.
std::set<QString> disabledNames(const frmMain &f)
{
    std::set<QString> names;
    for (const auto &[name, enabled] : enabledState(f))
        if (!enabled)
            names.insert(name);
    return names;
}

// What the job queue disables: every menu but File, all of their items except Enable Job Queue,
// and buttons 2 to 9. The Exit button and the queue button stay enabled.
const std::set<QString> kJobQueueLock = {
    "mnuArchive",   "mnuRepairDB",  "mnuTransactions", "mnuConfig", "mnuUtilities", "mnuReports",
    "mnuSetUpJobqueue", "mnuSelectSite", "mnuSetUserId", "mnuDeleteUser", "mnuhelp",
    "button2",      "button3",      "button4",         "button5",   "button6",      "button7",
    "button8",      "button9",
};

// Each lock, switched on, disables exactly its own set; switched off again, it leaves nothing
// disabled.
TEST_F(frmMainTest, LogonAndAboutLocksSwitchExactlyTheirItems)
{
    struct LockCase {
        const char *name;
        std::function<void(frmMain &, bool)> lock;
        std::set<QString> disabled;
    };
    // The logon lock disables the whole Toolbar1 rather than single buttons, while the about lock
    // disables buttons 2, 4, 5, 7 and 9 one by one.
    const std::vector<LockCase> cases = {
        {"logon", [](frmMain &f, bool on) { f.setLogonLock(on); },
         {"mnuArchive", "mnuRepairDB", "mnuTransactions", "mnuConfig", "mnuUtilities", "mnuReports",
          "mnuSetUpJobqueue", "mnuSelectSite", "Toolbar1"}},
        {"about", [](frmMain &f, bool on) { f.setAboutLock(on); },
         {"mnuhelp", "mnuTransactDownload", "mnuConfig", "mnuUtilDiag", "mnuSelectSite", "button2", "button4",
          "button5", "button7", "button9"}},
    };
    for (const LockCase &c : cases) {
        c.lock(form, true);
        EXPECT_EQ(disabledNames(form), c.disabled) << c.name;
        c.lock(form, false);
        EXPECT_TRUE(disabledNames(form).empty()) << c.name;
    }
}

// Every queue test starts with siteconfig.mdb in place.
class JobQueueTest : public frmMainTest
{
protected:
    void SetUp() override
    {
        frmMainTest::SetUp();
        folder.addSiteConfig();
    }
    // One inactive daily job in jobqueue is enough for the queue to switch on.
    void addJob()
    {
        db::Database db = folder.open(QStringLiteral("siteconfig.mdb"));
        db::Recordset rs = db.openTable(QStringLiteral("jobqueue"));
        rs.addNew();
        rs.setValue(QStringLiteral("Job Name"), QStringLiteral("Download Transactions"));
        rs.setValue(QStringLiteral("Frequency"), QStringLiteral("Daily"));
        rs.setValue(QStringLiteral("Status"), QStringLiteral("Inactive"));
        rs.update();
    }
    void expectOff()
    {
        EXPECT_FALSE(form.mnuEnableJobQueue->isChecked());
        EXPECT_EQ(form.toolbarButtonImage(10), 11);
        EXPECT_FALSE(form.lblJobQueue->isVisibleTo(&form));
        EXPECT_FALSE(form.Timer3->isActive());
    }
};

// With no jobs, each click only beeps (1, then 2), and the queue stays off with nothing locked and
// no box.
TEST_F(JobQueueTest, EmptyQueueCannotBeSwitchedOn)
{
    for (int click = 1; click <= 2; ++click) {
        form.Toolbar1_ButtonClick(QStringLiteral("JOBQUEUE"));
        EXPECT_EQ(ui.beeps, click);
        expectOff();
        EXPECT_TRUE(disabledNames(form).empty());
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(JobQueueTest, QueueOnLocksTheWindowDownToExitAndTheQueueButton)
{
    addJob();

    form.mnuEnableJobQueue->trigger();

    EXPECT_TRUE(form.mnuEnableJobQueue->isChecked());
    EXPECT_EQ(form.toolbarButtonImage(10), 10);
    EXPECT_TRUE(form.lblJobQueue->isVisibleTo(&form));
    EXPECT_TRUE(form.Timer3->isActive());
    // Everything in kJobQueueLock is disabled, and nothing else.
    EXPECT_EQ(disabledNames(form), kJobQueueLock);

    // Switching off enables everything in its list and the whole toolbar,
    // also what something else had disabled meanwhile.
    form.setLogonLock(true);
    // The JOBQUEUE key toggles, so a second switch turns the queue off.
    form.Toolbar1_ButtonClick(QStringLiteral("JOBQUEUE"));

    expectOff();
    EXPECT_TRUE(disabledNames(form).empty());
    // Switching on and then off with a job present never beeps.
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(JobQueueTest, SchedulerTickReachesTheScheduler)
{
    // Timer3's handler goes straight to runSchedulerTick.
    form.Timer3_Timer();
    EXPECT_EQ(form.opened, QStringList{QStringLiteral("SchedulerTick")});
}

// A siteconfig.mdb that is not a database gives one box and leaves the queue off.
TEST_F(JobQueueTest, UnreadableSiteConfigurationLeavesTheQueueOff)
{
    folder.writeFile(QStringLiteral("siteconfig.mdb"), "garbage");
    form.Toolbar1_ButtonClick(QStringLiteral("JOBQUEUE"));
    expectOff();
    EXPECT_EQ(ui.boxes.size(), 1u);
}

} // namespace
