// Which site a command acts on, through the whole program, while another seat
// on the same folder changes the Sites table: every command that talks to a
// unit or stores for the site takes the row as it stands when it starts and
// reads it again at each point of no return. Two units: COM1's (unit()),
// another site's once site 1 moves to COM2, where its own unit answers.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTable.h"
#include "download/frmDownloadTrans.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "link/frmDiagnostic.h"
#include "link/frmModemConnect.h"
#include "link/frmSetDateTime.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/WindowCommand.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "sites/frmSitePick.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "state/frmProgress.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/ModemEmulator.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using unitemu::Reaction;
using unitemu::UnitEmulator;
using namespace programroutes;

const QString kSiteConfig = QStringLiteral("siteconfig.mdb");

// Another seat's change of site 1's row.
enum class Change {
    ToPort2,        // its Comm Port: 2, where its own unit answers
    NotConnected,   // its Connection Type
    Gone,           // deleted, and another unit stored under its number on COM1
};

std::string changeName(Change c)
{
    static const char *const kChanges[] = {"ToPort2", "NotConnected", "Gone"};
    return kChanges[int(c)];
}

// The ports opened since the last change of the row.
std::vector<int> &portsOpened()
{
    static std::vector<int> ports;
    return ports;
}

void change(WholeProgram &program, Change c)
{
    portsOpened().clear();
    db::Database siteconfig = program.open(kSiteConfig);
    switch (c) {
    case Change::ToPort2:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Comm Port\" = '2' WHERE trim(\"Site Number\") = '1'"));
        break;
    case Change::NotConnected:
        siteconfig.execute(
            QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = 'Not Connected' WHERE trim(\"Site Number\") = '1'"));
        break;
    case Change::Gone:
        siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"));
        siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                          "\"Connection Type\", \"Comm Port\", \"Init String\", \"Phone Number\") "
                                          "VALUES ('1', 'Yard', 'Profile0.mdb', 'Direct', '1', 'ATZ', '')"));
        break;
    }
}

// A transaction as the unit sends it (number n).
QByteArray transaction(int n)
{
    return QStringLiteral("%1 001 002 03/15/2024 07:05 12345 54321 0000000100 010 003 0000000012 020 "
                          "0000123456 0000000000 001 004 000012.5 0000037.49 02.999 1 015.2 000.3 007")
        .arg(n, 4, 10, QLatin1Char('0'))
        .toLatin1();
}

// What a unit answers besides its configuration memory: the department table,
// every table of an all-tables run, its new transactions; each as often as asked.
void serve(UnitEmulator &unit)
{
    for (const auto &[type, record] : kTableRecords) {
        Reaction &r = unit.on(type).ack().sendFrame(0, MessageType::RecordReply, record).awaitAck();
        if (type != MessageType::SConfigRequest)
            r.sendFrame(0, MessageType::TransferEnd, "");
        r.always();
    }
    unit.on(MessageType::NewTransactionsRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, transaction(7))
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "")
        .always();
}

// Runs a job of the queue for the site with this description, as its tick does.
void runJob(WholeProgram &program, const QString &job, const QString &site = QStringLiteral("Default"))
{
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                "\"Time\", \"Status\") VALUES (?, 'Daily', ?, '', '07:00:00', 'Pending')"),
                 {job, site});
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    const QDateTime at(QDate::currentDate(), QTime(7, 0));
    scheduler::SetClock([at] { return at; });
    ASSERT_TRUE(program.tick());
    ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); }, job));
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
}

// Department 012 flagged on Profile0.mdb and listed for site 1 in the Update list.
void departmentToSend(WholeProgram &program)
{
    addDepartment(program, QStringLiteral("012"));
    program.open(kSiteConfig).execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", "
                                                    "\"Site Number\") VALUES ('Department', '012', 'Add', '1')"));
}

// One command: the operator's route up to the moment the command starts
// (`open`, before the other seat's change), and the command itself (`give`).
// `frame`: the type of the frame it sends first that only this command
// sends; `told`: where a refusal is told (true: jobs.log).
struct Route {
    const char *name;
    std::function<void(WholeProgram &)> open;
    std::function<void(WholeProgram &, Change)> give;
    int frame;
    bool job = false;
    bool mainWindow = false;   // refused by the main window's own pre-check
};
std::ostream &operator<<(std::ostream &os, const Route &r) { return os << r.name; }

// The editor on the Department tab with department 012 flagged; the change; a key.
Route editorKey(const char *name, int key, int frame)
{
    return {name,
            [](WholeProgram &program) {
                departmentToSend(program);
                ASSERT_NE(openEditor(program, 5), nullptr);
            },
            [key](WholeProgram &program, Change c) {
                change(program, c);
                ASSERT_TRUE(program.key(key));
            },
            frame};
}

Route jobRoute(const char *job, int frame)
{
    return {job,
            departmentToSend,
            [job](WholeProgram &program, Change c) {
                change(program, c);
                runJob(program, QString::fromLatin1(job));
            },
            frame, true};
}

const Route kRoutes[] = {
    editorKey("F5", Qt::Key_F5, MessageType::StatusRequest),
    editorKey("F6", Qt::Key_F6, MessageType::StatusRequest),
    editorKey("F7", Qt::Key_F7, MessageType::StatusRequest),
    editorKey("F8", Qt::Key_F8, MessageType::StatusRequest),
    editorKey("F9", Qt::Key_F9, MessageType::StatusRequest),
    editorKey("F11", Qt::Key_F11, MessageType::StatusRequest),
    editorKey("F12", Qt::Key_F12, MessageType::StatusRequest),
    {"Clock",
     [](WholeProgram &program) { ASSERT_NE(openEditor(program, 1), nullptr); },
     [](WholeProgram &program, Change c) {
         program.whenShown<frmSetDateTime>([&program, c](frmSetDateTime &w) {
             program.type(w.mebDate, QStringLiteral("031524"));
             program.type(w.mebTime, QStringLiteral("0705"));
             change(program, c);
             program.click(w.cmdTransmit);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuDateTime")));
         ASSERT_TRUE(program.runUntil([] { return frmConfig::instance()->isEnabled(); }, QStringLiteral("the clock")));
     },
     MessageType::DateTimeRecord},
    // The window is open (and its line on COM1) before the change.
    {"TransactionDownload", {},
     [](WholeProgram &program, Change c) {
         program.whenShown<frmDownloadTrans>([&program, c](frmDownloadTrans &w) {
             change(program, c);
             program.click(w.Command1);
             program.click(w.cmdFinished);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
     },
     MessageType::NewTransactionsRequest},
    // The main window takes the site as the menu item is chosen.
    {"TransactionDownloadMenu", {},
     [](WholeProgram &program, Change c) {
         change(program, c);
         // A refused pre-check opens no window.
         if (c == Change::ToPort2)
             program.whenShown<frmDownloadTrans>([&program](frmDownloadTrans &w) {
                 program.click(w.Command1);
                 program.click(w.cmdFinished);
             });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
     },
     MessageType::NewTransactionsRequest, false, true},
    jobRoute("Transmit Updates", MessageType::StatusRequest),
    jobRoute("Download Transactions", MessageType::NewTransactionsRequest),
    jobRoute("Download Table Department", MessageType::DepartmentDownloadRequest),
    jobRoute("Download All Tables", MessageType::SConfigRequest),
};

class ChangedSiteTest : public ::testing::TestWithParam<std::tuple<Route, Change>>
{
};

TEST_P(ChangedSiteTest, GoesToTheSitesUnitOrIsRefused)
{
    const auto &[route, c] = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    serve(program.unit());
    serve(program.unitOnPort(2));
    ASSERT_TRUE(program.start());
    program.memoryLine()->onOpen([](int port) { portsOpened().push_back(port); });
    if (route.open)
        route.open(program);
    route.give(program, c);
    program.stopUnit();
    // Only site 1's own line is ever opened after the change: COM2, or none.
    const std::vector<int> opened = portsOpened();
    if (c == Change::ToPort2)
        EXPECT_TRUE(!opened.empty() && std::all_of(opened.begin(), opened.end(), [](int p) { return p == 2; }))
            << ::testing::PrintToString(opened);
    else
        EXPECT_TRUE(opened.empty()) << "opened COM" << ::testing::PrintToString(opened);

    UnitEmulator &com1 = program.unit();
    UnitEmulator &com2 = program.unitOnPort(2);
    const QString shown = program.boxes().join(u'|') + u'|' + jobLog(program).join(u'|');
    // Nothing ever goes to COM1: another site's unit after each change.
    EXPECT_TRUE(com1.frames().isEmpty()) << "COM1 was sent " << com1.trace().join(u' ').toStdString();
    switch (c) {
    case Change::ToPort2:
        EXPECT_FALSE(com2.framesOfType(route.frame).isEmpty()) << "site 1's own unit was asked; " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("site list"))) << shown.toStdString();
        break;
    case Change::NotConnected:
        EXPECT_TRUE(com2.frames().isEmpty());
        EXPECT_TRUE(shown.contains(QStringLiteral("Please select an ZEK Connection first."))) << shown.toStdString();
        break;
    case Change::Gone:
        EXPECT_TRUE(com2.frames().isEmpty());
        if (route.job)
            EXPECT_TRUE(shown.contains(QStringLiteral("Site Default Is No Longer Configured"))) << shown.toStdString();
        else if (route.mainWindow)
            EXPECT_TRUE(shown.contains(QStringLiteral("Please select a site first."))) << shown.toStdString();
        else
            EXPECT_TRUE(shown.contains(QStringLiteral("This site is no longer in the site list."))) << shown.toStdString();
        break;
    }
    // What succeeded is what went to site 1's unit.
    if (c != Change::ToPort2)
        for (const char *success : {"Data was transmitted successfully", "Record Received", "Transmission complete.",
                                    "Successfully", "records were received and saved"})
            EXPECT_FALSE(shown.contains(QLatin1String(success))) << shown.toStdString();
}

std::string changedSiteName(const ::testing::TestParamInfo<std::tuple<Route, Change>> &info)
{
    std::string name = std::get<0>(info.param).name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name + "_" + changeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Routes, ChangedSiteTest,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::Values(Change::ToPort2, Change::NotConnected, Change::Gone)),
                         changedSiteName);

// Site 2 added in the Sites window and left as added ("Not Connected", on
// COM1 by default), beside site 1, Direct on COM1: a job for site 2 of every
// kind that talks to a unit is refused with the line the menu's own check
// writes; COM1 is never opened, and nothing of site 2 is sent or stored.
class NotConnectedJobTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(NotConnectedJobTest, TalksToNoUnit)
{
    const QString job = QString::fromLatin1(GetParam());
    WholeProgram program(WholeProgram::Line::Memory);
    serve(program.unit());
    ASSERT_TRUE(program.start());
    addDepotSite2(program);
    ASSERT_EQ(columnTexts(program, kSiteConfig,
                          QStringLiteral("SELECT \"Connection Type\" FROM \"Sites\" WHERE trim(\"Site Number\") = '2'")),
              QStringList{"Not Connected"});
    addDepartment(program, QStringLiteral("012"));
    program.open(kSiteConfig).execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", "
                                                    "\"Site Number\") VALUES ('Department', '012', 'Add', '2')"));
    const auto kept = [&] {
        return columnTexts(program, QStringLiteral("Profile0.mdb"),
                           QStringLiteral("SELECT \"Dept Totalizer Transmit\" || \"Department Totalizer\" FROM "
                                          "\"Department\""))
            + columnTexts(program, kSiteConfig, QStringLiteral("SELECT \"Site Number\" FROM \"Update\""));
    };
    const QStringList before = kept();
    program.memoryLine()->onOpen([](int port) { portsOpened().push_back(port); });
    portsOpened().clear();
    runJob(program, job, QStringLiteral("Depot"));
    program.stopUnit();

    EXPECT_TRUE(portsOpened().empty()) << "opened COM" << ::testing::PrintToString(portsOpened());
    EXPECT_TRUE(program.unit().frames().isEmpty()) << program.unit().trace().join(u' ').toStdString();
    EXPECT_TRUE(jobLog(program).contains(QStringLiteral("Please select an ZEK Connection first.")))
        << jobLog(program).join(u'|').toStdString();
    EXPECT_EQ(kept(), before);
}

INSTANTIATE_TEST_SUITE_P(Jobs, NotConnectedJobTest,
                         ::testing::Values("Transmit Updates", "Download Transactions", "Download All Tables",
                                           "Download Table Gen Config", "Download Table Card",
                                           "Download Table Department", "Download Table Driver",
                                           "Download Table Vehicle", "Download Table Vehicle Class",
                                           "Download Table FuelPos", "Download Table Fuel Type"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The editor left open while another seat moves its site to another profile,
// or deletes it: F9, F11 and F12 store nothing of the unit's into the profile
// the site has left, and ask the unit nothing.
struct LeftCase {
    const char *name;
    int key;
    bool gone;
};
std::ostream &operator<<(std::ostream &os, const LeftCase &c) { return os << c.name; }

class LeftProfileTest : public ::testing::TestWithParam<LeftCase>
{
};

TEST_P(LeftProfileTest, StoresNothingIntoTheProfileTheSiteLeft)
{
    const LeftCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    serve(program.unit());
    ASSERT_TRUE(program.start());
    program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3");
    addDepartment(program, QStringLiteral("012"));
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Profile0.mdb")), program.path(QStringLiteral("Profile1.mdb"))));
    const auto department = [&] {
        return program.open(QStringLiteral("Profile0.mdb"))
            .queryValue(QStringLiteral("SELECT \"Department Totalizer\" || ' ' || \"Allocation\" FROM \"Department\" "
                                       "WHERE \"Department\" = '012'"))
            .toString();
    };
    const QString before = department();
    ASSERT_NE(openEditor(program, 5), nullptr);
    if (c.gone) {
        change(program, Change::Gone);
    } else {
        db::Database siteconfig = program.open(kSiteConfig);
        StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), QStringLiteral("Profile1.mdb"), [&] {
            siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'Profile1.mdb'"));
        });
    }
    ASSERT_TRUE(program.key(c.key));
    program.stopUnit();

    EXPECT_EQ(department(), before) << "Profile0 keeps what it held";
    EXPECT_TRUE(program.unit().frames().isEmpty()) << program.unit().trace().join(u' ').toStdString();
    EXPECT_EQ(program.boxes(), QStringList{c.gone ? SiteRefusalText(SiteRefusal::Gone)
                                                  : QStringLiteral("This site now uses the profile Profile1.mdb. Close "
                                                                   "this window and open it again to work with that "
                                                                   "profile.")});
}

INSTANTIATE_TEST_SUITE_P(Reads, LeftProfileTest,
                         ::testing::Values(LeftCase{"F9Moved", Qt::Key_F9, false}, LeftCase{"F9Gone", Qt::Key_F9, true},
                                           LeftCase{"F11Moved", Qt::Key_F11, false},
                                           LeftCase{"F11Gone", Qt::Key_F11, true},
                                           LeftCase{"F12Moved", Qt::Key_F12, false},
                                           LeftCase{"F12Gone", Qt::Key_F12, true}),
                         [](const ::testing::TestParamInfo<LeftCase> &info) { return std::string(info.param.name); });

// The network monitor listens to the site's line while another seat changes
// the row: its loop stops at its next step with one message, the line is let
// go and opened nowhere else, and the window waits for Finished.
class MonitorChangeTest : public ::testing::TestWithParam<Change>
{
};

TEST_P(MonitorChangeTest, StopsListeningOnceTheRowChanged)
{
    const Change c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    program.memoryLine()->onOpen([](int port) { portsOpened().push_back(port); });
    bool changed = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning() && w.Text1->text().toInt() > 2; },
                                     [&](frmDiagnostic &) {
                                         change(program, c);
                                         changed = true;
                                     });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return changed && !w.monitorRunning(); },
                                     [&program](frmDiagnostic &w) {
                                         EXPECT_FALSE(MSComm1().portOpen()) << "the line was let go";
                                         program.click(w.Command2);
                                     });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuUtilDiag")));
    ASSERT_TRUE(program.runUntil([&] { return program.stepsQueued() == 0 && program.main().isVisible(); },
                                 QStringLiteral("the monitor closed")));
    EXPECT_EQ(program.boxes(), QStringList{SiteRefusalText(c == Change::Gone ? SiteRefusal::Gone : SiteRefusal::OtherLine)});
    EXPECT_TRUE(portsOpened().empty()) << "opened COM" << ::testing::PrintToString(portsOpened());
}

INSTANTIATE_TEST_SUITE_P(Monitor, MonitorChangeTest,
                         ::testing::Values(Change::ToPort2, Change::NotConnected, Change::Gone),
                         [](const ::testing::TestParamInfo<Change> &info) { return changeName(info.param); });

// The windows that show the site say what became of its row: the main
// window's status bar at its clock's next tick, the editor's caption when
// it is next active.
TEST(ChangedSiteTest, WindowsShowTheRowAsItStands)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Profile0.mdb")), program.path(QStringLiteral("Profile1.mdb"))));
    ASSERT_EQ(program.main().panelText(4), QStringLiteral("Direct,  1"));
    change(program, Change::ToPort2);
    program.main().Timer1_Timer();
    EXPECT_EQ(program.main().panelText(4), QStringLiteral("Direct,  2"));

    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("ZEK Configuration - Profile Selected: Profile0"));
    program.open(kSiteConfig)
        .execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'Profile1.mdb' WHERE trim(\"Site Number\") = '1'"));
    editor->Form_Activate();
    EXPECT_EQ(editor->windowTitle(),
              QStringLiteral("ZEK Configuration - Profile Selected: Profile0 - the site now uses Profile1.mdb"));
    change(program, Change::Gone);
    editor->Form_Activate();
    EXPECT_EQ(editor->windowTitle(),
              QStringLiteral("ZEK Configuration - Profile Selected: Profile0 - the site is no longer in the site list"));
    ASSERT_TRUE(program.closeBox(editor));
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Not Selected"));
}

// ============================================================ a command owns its window

// A window that runs a command, the command started as the operator starts
// it with the unit slow to answer. While it waits, the operator tries the
// close box, the command once more (its key, its button), Escape and the
// window's menu bar: the window stays and no second command starts. Where
// the window has a Cancel, the close box and Escape are that Cancel, and the
// command ends as its Cancel ends it; else it ends as it would have.
struct Owner {
    const char *name;
    const char *window;    // the class of the window the command runs in
    std::function<void(WholeProgram &)> setUp;   // the unit slow, the data, windows before the command
    // Starts the command; `during` runs once while it waits on the unit.
    std::function<void(WholeProgram &, std::function<void()> during)> run;
    int key = 0;                                 // the command's key
    const char *button = nullptr;                // the command's button
    std::function<void(WholeProgram &)> check;   // one command ran
    bool modem = false;
};
std::ostream &operator<<(std::ostream &os, const Owner &o) { return os << o.name; }

// The unit answers its status request only after 1.5 s.
void slowStatus(WholeProgram &program)
{
    program.unit().on(MessageType::StatusRequest).ack().after(1500).sendFrame(0, 1, "35").always();
}

void oneStatusRequest(WholeProgram &program)
{
    EXPECT_EQ(program.unit().framesOfType(MessageType::StatusRequest).size(), 1);
}

Owner editorCommand(const char *name, int key)
{
    return {name, "frmConfig",
            [](WholeProgram &program) {
                slowStatus(program);
                serve(program.unit());
                departmentToSend(program);
            },
            [key](WholeProgram &program, std::function<void()> during) {
                ASSERT_NE(openEditor(program, 5), nullptr);
                serial::VirtualClock &clock = program.memoryLine()->clock();
                clock.at(clock.now() + 500, during);
                ASSERT_TRUE(program.key(key));
                ASSERT_TRUE(program.runUntil([] { return !frmDownloadTable::existingInstance(); },
                                             QStringLiteral("the command over")));
            },
            key, nullptr,
            [](WholeProgram &program) {
                oneStatusRequest(program);
                EXPECT_NE(frmConfig::instance(), nullptr) << "the editor stayed";
                EXPECT_TRUE(program.boxes().isEmpty()) << "the close box was the command's Cancel: "
                                                       << program.boxes().join(u'|').toStdString();
            }};
}

const Owner kOwners[] = {
    editorCommand("F5", Qt::Key_F5),
    editorCommand("F6", Qt::Key_F6),
    editorCommand("F7", Qt::Key_F7),
    editorCommand("F8", Qt::Key_F8),
    editorCommand("F9", Qt::Key_F9),
    editorCommand("F11", Qt::Key_F11),
    editorCommand("F12", Qt::Key_F12),
    {"Clock", "frmSetDateTime",
     // The unit takes the clock only after a long silence.
     [](WholeProgram &program) { program.unit().on(MessageType::DateTimeRecord).after(1500).ack().always(); },
     [](WholeProgram &program, std::function<void()> during) {
         ASSERT_NE(openEditor(program, 1), nullptr);
         program.whenShown<frmSetDateTime>([&program, during](frmSetDateTime &w) {
             program.type(w.mebDate, QStringLiteral("031524"));
             program.type(w.mebTime, QStringLiteral("0705"));
             serial::VirtualClock &clock = program.memoryLine()->clock();
             clock.at(clock.now() + 500, during);
             program.click(w.cmdTransmit);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuDateTime")));
         ASSERT_TRUE(program.runUntil([] { return frmConfig::instance()->isEnabled(); }, QStringLiteral("the clock")));
     },
     0, "cmdTransmit",
     [](WholeProgram &program) {
         EXPECT_FALSE(program.boxes().contains(QStringLiteral("Data was transmitted successfully")))
             << "the close box was the send's Cancel";
     }},
    {"TransactionDownload", "frmDownloadTrans",
     [](WholeProgram &program) {
         program.unit()
             .on(MessageType::NewTransactionsRequest)
             .ack()
             .after(1500)
             .sendFrame(0, MessageType::RecordReply, transaction(7))
             .awaitAck()
             .sendFrame(0, MessageType::TransferEnd, "");
     },
     [](WholeProgram &program, std::function<void()> during) {
         program.whenShown<frmDownloadTrans>([&program, during](frmDownloadTrans &w) {
             serial::VirtualClock &clock = program.memoryLine()->clock();
             clock.at(clock.now() + 500, during);
             program.click(w.Command1);
             program.click(w.cmdFinished);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
     },
     0, "Command1",
     [](WholeProgram &program) {
         EXPECT_EQ(program.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1);
         EXPECT_EQ(program.open(QStringLiteral("Trans.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Transactions")).toInt(), 0)
             << "the close box was the conversation's Cancel";
     }},
    {"TableDownloadJob", "frmDownloadTable",
     [](WholeProgram &program) {
         program.unit()
             .on(MessageType::DepartmentDownloadRequest)
             .ack()
             .after(1500)
             .sendFrame(0, MessageType::RecordReply, "12,0000099999.9,0,1,00040.00,0, 3")
             .awaitAck()
             .sendFrame(0, MessageType::TransferEnd, "");
     },
     [](WholeProgram &program, std::function<void()> during) {
         program.whenShown<frmDownloadTable>(
             [&program](frmDownloadTable &w) {
                 return w.transferRunning() && !program.unit().framesOfType(MessageType::DepartmentDownloadRequest).isEmpty();
             },
             [during](frmDownloadTable &) { during(); });
         runJob(program, QStringLiteral("Download Table Department"));
     },
     0, "cmdBegin",
     [](WholeProgram &program) {
         EXPECT_EQ(program.unit().framesOfType(MessageType::DepartmentDownloadRequest).size(), 1);
         EXPECT_EQ(program.open(QStringLiteral("Profile0.mdb"))
                       .queryValue(QStringLiteral("SELECT count(*) FROM Department WHERE Department = '012'"))
                       .toInt(),
                   0)
             << "the close box was the transfer's Cancel: nothing stored";
     }},
    {"Dial", "frmModemConnect",
     [](WholeProgram &program) {
         program.open(kSiteConfig).execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = 'Modem', "
                                                         "\"Phone Number\" = '5550199'"));
     },
     [](WholeProgram &program, std::function<void()> during) {
         ASSERT_NE(openEditor(program, 1), nullptr);
         program.whenShown<frmModemConnect>([](frmModemConnect &w) { return ui::RunsCommand(&w); },
                                            [during](frmModemConnect &) { during(); });
         ASSERT_TRUE(program.key(Qt::Key_F5));
     },
     0, "cmdDial",
     [](WholeProgram &program) {
         EXPECT_EQ(program.boxes(), QStringList{"Data was transmitted successfully"});
     },
     true},
    // The monitor's loop is its command, and its close box its way out: the
    // loop lets go of the line, then the window closes.
    {"Monitor", "frmDiagnostic", [](WholeProgram &program) { program.unit().setOffering(false); },
     [](WholeProgram &program, std::function<void()> during) {
         program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                          [during](frmDiagnostic &) { during(); });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuUtilDiag")));
         ASSERT_TRUE(program.runUntil([&] { return program.stepsQueued() == 0 && program.main().isVisible(); },
                                      QStringLiteral("the monitor closed")));
     },
     0, nullptr,
     [](WholeProgram &program) {
         for (QWidget *w : QApplication::topLevelWidgets())
             EXPECT_FALSE(w->inherits("frmDiagnostic") && w->isVisible()) << "the monitor closed once its loop ended";
         EXPECT_EQ(program.main().panelText(5), QStringLiteral("Off Line"));
     }},
};

class OwnedWindowTest : public ::testing::TestWithParam<Owner>
{
};

TEST_P(OwnedWindowTest, StaysAndStartsNoSecondCommandWhileItsCommandWaits)
{
    const Owner &o = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    std::optional<unitemu::ModemEmulator> modem;
    if (o.modem) {
        modem.emplace(*program.memoryLine());
        modem->setDialAnswer(unitemu::ModemEmulator::DialAnswer::Connect, 3000);
    }
    ASSERT_TRUE(program.start());
    o.setUp(program);

    bool tried = false;
    const auto during = [&] {
        QPointer<QWidget> window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits(o.window) && w->isVisible())
                window = w;
        ASSERT_TRUE(window) << "no " << o.window << " up";
        ASSERT_TRUE(ui::RunsCommand(window)) << "the command owns its window";
        tried = true;
        // Everything the operator can reach, as the window system hands it over.
        window->close();
        QTest::keyClick(window, Qt::Key_Escape);
        if (o.key)
            QTest::keyClick(window, Qt::Key(o.key));
        if (o.button)
            if (auto *again = window->findChild<QPushButton *>(QString::fromLatin1(o.button)))
                QTest::mouseClick(again, Qt::LeftButton);
        if (auto *bar = window->findChild<QMenuBar *>(); bar && !bar->actions().isEmpty())
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened";
        ASSERT_TRUE(window) << "the window is gone under its command";
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(ui::RunsCommand(window)) << "the command still runs";
    };
    o.run(program, during);
    EXPECT_TRUE(tried);
    program.stopUnit();
    o.check(program);
    if (modem) {
        EXPECT_EQ(std::count_if(modem->commands().begin(), modem->commands().end(),
                                [](const QByteArray &c) { return c.startsWith("ATD"); }),
                  1);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, OwnedWindowTest, ::testing::ValuesIn(kOwners),
                         [](const ::testing::TestParamInfo<Owner> &info) { return std::string(info.param.name); });

// The editor's Cancel (under the progress window's bar) at each wait of its
// commands on the unit: the command stops there without a word, nothing more
// goes but the token's hand-back, nothing is stored, and the next command
// runs as ever.
struct CancelCase {
    const char *name;
    int key;
    int waitsOn;   // the frame the unit does not take (once): the Cancel comes as it arrives
    bool answerFirst = false;   // the unit acknowledges that request, and sends nothing more
};
std::ostream &operator<<(std::ostream &os, const CancelCase &c) { return os << c.name; }

class EditorCancelTest : public ::testing::TestWithParam<CancelCase>
{
};

TEST_P(EditorCancelTest, StopsTheWaitWithoutAWord)
{
    const CancelCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    departmentToSend(program);
    UnitEmulator &unit = program.unit();
    bool cancelShown = false;
    int seen = 0;
    unit.on([&](const unitemu::OfficeFrame &f) {
        if (f.type != c.waitsOn || ++seen != 1)
            return false;
        serial::VirtualClock &clock = program.memoryLine()->clock();
        clock.at(clock.now() + 1, [&] {
            ASSERT_TRUE(frmProgress::isLoaded());
            QPushButton *cancel = frmProgress::instance().cmdCancel;
            cancelShown = cancel->isVisible() && cancel->isEnabled();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        return false;
    });
    // The spy first: it sees the frame before the unit answers it. The unit
    // rejects it (and would take it tried again), or acknowledges a request
    // and then says nothing.
    Reaction &waiting = unit.on(c.waitsOn);
    if (c.answerFirst)
        waiting.ack();
    else
        waiting.nak();
    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    const auto flags = [&] {
        return columnTexts(program, QStringLiteral("Profile0.mdb"),
                           QStringLiteral("SELECT \"Dept Totalizer Transmit\" || \"Department Totalizer\" FROM "
                                          "\"Department\" WHERE \"Department\" = '012'"));
    };
    const QStringList before = flags();
    ASSERT_TRUE(program.key(c.key));
    EXPECT_TRUE(cancelShown) << "the progress window offered a Cancel";
    EXPECT_EQ(unit.framesOfType(c.waitsOn).size(), 1) << "nothing was tried again after the Cancel";
    for (int type : {MessageType::DepartmentRecord, MessageType::DepartmentReadRequest})
        if (type != c.waitsOn)
            EXPECT_TRUE(unit.framesOfType(type).isEmpty()) << "type " << type << " went after the Cancel";
    EXPECT_FALSE(unit.framesOfType(MessageType::TokenPass).isEmpty()) << "the token went back";
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    EXPECT_EQ(flags(), before) << "nothing stored";
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());

    // The Cancel was this command's: the next one runs to its end.
    ASSERT_TRUE(program.key(Qt::Key_F5));
    EXPECT_EQ(program.boxes(), QStringList{"Data was transmitted successfully"});
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EditorCancelTest,
    ::testing::Values(CancelCase{"FirmwareCheck", Qt::Key_F5, MessageType::StatusRequest, true},
                      CancelCase{"RecordSend", Qt::Key_F5, MessageType::DepartmentRecord},
                      CancelCase{"TableSend", Qt::Key_F6, MessageType::DepartmentRecord},
                      CancelCase{"Updates", Qt::Key_F8, MessageType::DepartmentRecord},
                      CancelCase{"ReadBack", Qt::Key_F9, MessageType::DepartmentReadRequest, true}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

} // namespace
