// The routes the operator takes, through the whole program: every menu item
// and toolbar button of the main window to its window and back; every command
// that talks to the unit, once, from where the operator gives it; every job
// target, run from the queue. Each is checked where the operator and the unit
// see it: the window, the boxes, the databases and files, the unit's frames.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTrans.h"
#include "export/YesterdayExport.h"
#include "link/MessageTypes.h"
#include "link/frmDiagnostic.h"
#include "link/frmSetDateTime.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "shell/frmMain.h"
#include "state/SharedState.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTime>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using unitemu::Reaction;
using namespace programroutes;

// Database files the checks open through the program. Transactions live in Trans, downloaded Card,
// Vehicle, Driver, Department and Vehicle Class rows in Profile0, and Events, Fueltype and FuelPos
// in Site1. The job queue and the pending Update rows live in siteconfig.
const QString kTrans = QStringLiteral("Trans.mdb");
const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kSite = QStringLiteral("Site1.mdb");
const QString kSiteConfig = QStringLiteral("siteconfig.mdb");


// Counts the rows of one table in one file. The table name is wrapped in double quotes, so names
// with spaces such as "Vehicle Class" or keywords such as "Update" work as table names.
int count(WholeProgram &program, const QString &file, const QString &table)
{
    return program.open(file).queryValue(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt();
}

// ============================================================ windows

// Every menu item and toolbar button that opens a window, to it and back by
// its close box; the items that open none follow the table.
struct Route {
    // Object name of the menu action or toolbar button, as program.choose looks it up.
    const char *item;
    // Class name matched with QObject::inherits, so a class inside a namespace must be written
    // with its namespace, as in "reports::frmZekReports".
    const char *window;
};
// Windows reached from both the menu and the toolbar appear twice, and mnuSetUserId and
// mnuDeleteUser both lead to frmLogon. Each row is its own pass through the loop below.
const Route kRoutes[] = {
    {"mnuViewExport", "frmExport"},
    {"mnuTransEdit", "frmTransact"},
    {"mnuTransactDownload", "frmDownloadTrans"},
    {"mnuArchive", "frmArchiveTrans"},
    {"mnuImportTransactions", "frmImport"},
    {"mnuViewTotalizers", "frmTotalizer"},
    {"mnuConfigZEK", "frmConfig"},
    {"mnuConfigSerial", "frmSiteConfiguration"},
    {"mnuSetUpJobqueue", "frmJobQueue"},
    {"mnuSelectSite", "frmSitePick"},
    {"mnuutilActivity", "frmActivity"},
    {"mnuUtilDiag", "frmDiagnostic"},
    {"mnuViewLog", "frmLogFile"},
    {"mnuSetUserId", "frmLogon"},
    {"mnuDeleteUser", "frmLogon"},
    {"mnuReports", "reports::frmZekReports"},
    {"mnuhelpAbout", "frmAbout"},
    {"Toolbar1_ZEKCONFIG", "frmConfig"},
    {"Toolbar1_EXPORT", "frmExport"},
    {"Toolbar1_DIAG", "frmDiagnostic"},
    {"Toolbar1_COMCONFIG", "frmSiteConfiguration"},
    {"Toolbar1_REPORTS", "reports::frmZekReports"},
    {"Toolbar1_DOWNLOADTRANS", "frmDownloadTrans"},
    {"Toolbar1_ACTIVITYLOG", "frmActivity"},
    {"Toolbar1_SITESELECT", "frmSitePick"},
};

TEST(RoutesTest, EveryMenuItemAndToolbarButtonToItsWindowAndBack)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // What the windows behind the pre-checks need: a transaction, an archive,
    // a job in the queue.
    addTransaction(program, QStringLiteral("0001"), QDate::currentDate());
    // The archive window needs an archive file, made from the empty prototype. QFile::copy returns
    // false if the target already exists, so this also asserts the program's directory starts
    // without one.
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Trans-proto.mdb")), program.path(QStringLiteral("archive.mdb"))));
    // One row in the job queue, so the job list window has something to show rather than starting
    // empty.
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                "\"Time\", \"Status\") VALUES ('Download Transactions', 'Daily', 'Default', '', "
                                "'07:00:00', 'Inactive')"));

    for (const Route &r : kRoutes) {
        SCOPED_TRACE(r.item);
        // Clears the desktop's record of boxes and end, so the checks below see only this route.
        program.desktop().clear();
        bool shown = false;
        // Registers a one-time handler. When a widget of the route's class appears, it records
        // that it was shown and closes it by its close box, the way the operator would.
        program.whenShown<QWidget>(
            [&](QWidget &w) { return w.inherits(r.window); },
            [&](QWidget &w) {
                shown = true;
                program.closeBox(&w);
            });
        ASSERT_TRUE(program.choose(QString::fromLatin1(r.item)));
        // Waits both for the handler to have run and for the main window to be visible again, so a
        // window that never opens fails here with the item's name.
        ASSERT_TRUE(program.runUntil([&] { return shown && program.main().isVisible(); }, QString::fromLatin1(r.item)));
        EXPECT_EQ(program.facedWindow(), &program.main());
        // Panel 3 shows the site description. Opening and closing a window, including the site
        // picker closed without a choice, must leave it at "Default".
        EXPECT_EQ(program.main().panelText(3), QStringLiteral("Default"));
        // No message box may appear along any route; on failure their texts are printed joined by
        // '|'.
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
    }

    // The items that open no window. The job queue on: its menu is locked,
    // and its toolbar button switches it off again.
    ASSERT_TRUE(program.choose(QStringLiteral("mnuEnableJobQueue")));
    EXPECT_TRUE(program.main().lblJobQueue->isVisible());
    EXPECT_FALSE(program.main().mnuConfig->menuAction()->isEnabled());
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    EXPECT_FALSE(program.main().lblJobQueue->isVisible());
    EXPECT_TRUE(program.main().mnuConfig->menuAction()->isEnabled());

    // Cleared again so ended() below answers for the repair alone.
    program.desktop().clear();
    ASSERT_TRUE(program.choose(QStringLiteral("mnuRepairDB")));
    // Repairing the database opens no window and must not end the program.
    EXPECT_FALSE(program.desktop().ended());

    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_EXIT")));
    EXPECT_TRUE(program.desktop().ended());
}

// ============================================================ commands that talk to the unit

// The unit's answer to a table's download request: its records, one frame
// each, then its end (none after the System Configuration's one record).
Reaction &serveTable(unitemu::UnitEmulator &unit, int requestType, const QList<QByteArray> &records)
{
    // Acknowledges the request, then sends each record as a RecordReply and waits for its ack
    // before the next. For Department with one record, the unit sends ack, one RecordReply, waits
    // for the ack, then sends TransferEnd. The reaction is returned so a caller can chain always()
    // to serve it repeatedly.
    Reaction &r = unit.on(requestType).ack();
    for (const QByteArray &record : records)
        r.sendFrame(0, MessageType::RecordReply, record).awaitAck();
    if (requestType != MessageType::SConfigRequest)
        r.sendFrame(0, MessageType::TransferEnd, "");
    return r;
}

// Where each record lands: file, table, key field, key.
struct Landing {
    // Where the downloaded record should be stored: the file, the table, the key column and its
    // stored value.
    const char *file, *table, *keyField, *key;
};
// Keys are as the program stores them, zero-padded. The Department record sent by the unit as "12"
// is looked up below as '012'.
const Landing kLandings[] = {
    {"Site1.mdb", "System Configuration", "Site Number", "012"},
    {"Profile0.mdb", "Card", "Card Number", "00021"},
    {"Profile0.mdb", "Vehicle", "Vehicle Number", "0000000031"},
    {"Profile0.mdb", "Driver", "Driver Number", "0000000041"},
    {"Profile0.mdb", "Department", "Department", "051"},
    {"Profile0.mdb", "Vehicle Class", "Vehicle Class", "061"},
    {"Site1.mdb", "Fueltype", "Fueltype", "071"},
    {"Site1.mdb", "FuelPos", "Fueling Position", "081"},
};

// True only when exactly one row carries the key, so a missing record and a duplicated one both
// fail. The key is bound as a parameter; table and column are quoted into the text.
bool landed(WholeProgram &program, const Landing &l)
{
    return program.open(QString::fromLatin1(l.file))
        .queryValue(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = ?")
                        .arg(QLatin1String(l.table), QLatin1String(l.keyField)),
                    {QString::fromLatin1(l.key)})
        .toInt() == 1;
}

// The Event column of Site1's Events table, in the order the query returns the rows.
QStringList events(WholeProgram &program)
{
    return columnTexts(program, kSite, QStringLiteral("SELECT \"Event\" FROM \"Events\""));
}

// One field of the Department row keyed '012'; the field name is quoted into the query, since
// names can contain spaces.
QVariant departmentValue(WholeProgram &program, const char *field)
{
    return program.open(kProfile).queryValue(
        QStringLiteral("SELECT \"%1\" FROM \"Department\" WHERE \"Department\" = '012'").arg(QLatin1String(field)));
}

// One command: the unit's part (before the start), the operator's route
// with the data it works on, and what the unit and the files hold after.
struct Command {
    // The test name and the text printed for this parameter.
    const char *name;
    // Runs before the program starts, to set the unit's reactions or its stored records. It is
    // empty for commands the unit answers without a script.
    std::function<void(WholeProgram &)> script;
    // The operator's route, taken after the start.
    std::function<void(WholeProgram &)> give;
    // Runs after the unit has stopped, so the frames it saw are final.
    std::function<void(WholeProgram &)> check;
};
// Lets gtest print a parameter by its name instead of its bytes.
std::ostream &operator<<(std::ostream &os, const Command &c) { return os << c.name; }

const Command kCommands[] = {
    {"TransactionDownload",
     [](WholeProgram &program) {
         // The unit answers the request with two transactions, each acknowledged before the next,
         // then the end of transfer.
         Reaction &r = program.unit().on(MessageType::NewTransactionsRequest).ack();
         for (int n = 1; n <= 2; ++n)
             r.sendFrame(0, MessageType::RecordReply, transaction(n)).awaitAck();
         r.sendFrame(0, MessageType::TransferEnd, "");
     },
     [](WholeProgram &program) {
         // Command1 starts the download and cmdFinished closes the window, both as soon as it
         // appears.
         program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
             program.click(w.Command1);
             program.click(w.cmdFinished);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
     },
     [](WholeProgram &program) {
         EXPECT_EQ(program.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1);
         // Both served transactions must be stored, which makes the Transactions count exactly 2.
         EXPECT_EQ(count(program, kTrans, QStringLiteral("Transactions")), 2);
     }},
    {"TableDownloadF11",
     [](WholeProgram &program) { serveTable(program.unit(), MessageType::DepartmentDownloadRequest, {"12,99999.9,0,1,40,0, 3"}); },
     departmentKey(Qt::Key_F11),
     [](WholeProgram &program) {
         EXPECT_EQ(program.unit().framesOfType(MessageType::DepartmentDownloadRequest).size(), 1);
         // The unit sent 40 in the record's fifth field. The program stores it formatted as
         // "00040.00", the same field the transmit command sends as "00100.00".
         EXPECT_EQ(departmentValue(program, "Allocation").toString(), QStringLiteral("00040.00"));
         // The box text is compared exactly, leading space included.
         EXPECT_EQ(program.boxes(), QStringList{" 1 records were received and saved to the database successfully"});
         EXPECT_EQ(events(program), QStringList{"Downloaded Department Table"});
     }},
    {"AllTablesF12",
     [](WholeProgram &program) {
         // Each table's request is answered once with its one record.
         for (const auto &[type, record] : kTableRecords)
             serveTable(program.unit(), type, {QByteArray(record)});
     },
     [](WholeProgram &program) {
         // Opens the configuration editor, whose F12 key downloads every table.
         ASSERT_NE(openEditor(program, 1), nullptr);
         ASSERT_TRUE(program.key(Qt::Key_F12));
     },
     [](WholeProgram &program) {
         // Each table type was asked for exactly once, and every record landed in its file.
         for (const auto &[type, record] : kTableRecords)
             EXPECT_EQ(program.unit().framesOfType(type).size(), 1) << type;
         for (const Landing &l : kLandings)
             EXPECT_TRUE(landed(program, l)) << l.table;
     }},
    {"TransmitRecordF5", {}, departmentKey(Qt::Key_F5),
     [](WholeProgram &program) {
         // The program pads the record for the unit: key 12 goes out as "012" and the amount as
         // "0000012345.6".
         EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord),
                   QStringList{"012,0000012345.6,0000,1,00100.00,0, 3"});
         // The unit's store keys the department without padding, as "12".
         EXPECT_TRUE(program.store().has(ConfigStore::Department, QStringLiteral("12")));
         EXPECT_EQ(program.boxes(), QStringList{"Data was transmitted successfully"});
         EXPECT_EQ(events(program), QStringList{"Department 012 Configuration Transmitted"});
     }},
    {"TransmitTableF6", {}, departmentKey(Qt::Key_F6),
     [](WholeProgram &program) {
         EXPECT_TRUE(program.store().has(ConfigStore::Department, QStringLiteral("12")));
         EXPECT_EQ(program.boxes(), QStringList{"All records Transmitted Successfully"});
         EXPECT_EQ(events(program), QStringList{"All Department  Records Transmitted"});
     }},
    {"TransmitAllTablesF7", {}, departmentKey(Qt::Key_F7),
     [](WholeProgram &program) {
         EXPECT_TRUE(program.store().has(ConfigStore::SConfig, ConfigStore::sconfigKey()));
         EXPECT_TRUE(program.store().has(ConfigStore::Department, QStringLiteral("12")));
         // Transmitting all tables sends every Fueltype row, so the store holds as many as Site1
         // does.
         EXPECT_EQ(program.store().count(ConfigStore::Fueltype), count(program, kSite, QStringLiteral("Fueltype")));
         EXPECT_EQ(program.boxes(), QStringList{"All Tables Transmitted Successfully"});
     }},
    {"TransmitUpdatesF8", {},
     [](WholeProgram &program) {
         // Queues a pending Add of department 012 before pressing F8, which transmits the queued
         // updates.
         program.open(kSiteConfig).execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", "
                                                         "\"Action\", \"Site Number\") VALUES ('Department', '012', 'Add', '1')"));
         departmentKey(Qt::Key_F8)(program);
     },
     [](WholeProgram &program) {
         EXPECT_TRUE(program.store().has(ConfigStore::Department, QStringLiteral("12")));
         // A transmitted update is removed, leaving the Update table empty.
         EXPECT_EQ(count(program, kSiteConfig, QStringLiteral("Update")), 0);
         EXPECT_EQ(program.boxes(), QStringList{"Transmission complete."});
     }},
    {"ReadRecordF9",
     [](WholeProgram &program) { program.store().put(MessageType::DepartmentRecord, "012,0000055555.5,0000,1,00040.00,0, 3"); },
     departmentKey(Qt::Key_F9),
     [](WholeProgram &program) {
         // The read request names the department unpadded, and the stored Allocation comes from
         // the unit's record.
         EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentReadRequest), QStringList{"12"});
         EXPECT_EQ(departmentValue(program, "Allocation").toString(), QStringLiteral("00040.00"));
     }},
    {"SetTheClock", {},
     [](WholeProgram &program) {
         ASSERT_NE(openEditor(program, 1), nullptr);
         program.whenShown<frmSetDateTime>([&](frmSetDateTime &w) {
             // The masked fields take digits only: "031524" is the date and "0705" the time. They
             // reach the unit as "03,15,24" and "07,05".
             program.type(w.mebDate, QStringLiteral("031524"));
             program.type(w.mebTime, QStringLiteral("0705"));
             program.click(w.cmdTransmit);
         });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuDateTime")));
         // The editor is disabled while the clock window is in use. Waiting until it is enabled
         // again waits for the transmission to finish.
         ASSERT_TRUE(program.runUntil([] { return frmConfig::instance()->isEnabled(); }, QStringLiteral("the clock sent")));
     },
     [](WholeProgram &program) {
         EXPECT_EQ(payloads(program.unit(), MessageType::DateTimeRecord), QStringList{"03,15,24,07,05"});
     }},
    {"NetworkMonitor",
     [](WholeProgram &program) { program.unit().setOffering(false); },
     [](WholeProgram &program) {
         // The printer speaks on the network while the monitor listens.
         program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                          [&](frmDiagnostic &) {
                                              // Once the monitor runs, the unit puts a frame on
                                              // the line after a delay of 100, which the journal
                                              // printer box should show.
                                              program.unit().sendAfter(100, unitemu::frame(16, 2, "PRINTED"));
                                          });
         // When the printed text appears, Command2 closes the monitor.
         program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.Text_JournalPrinter->text() == "PRINTED"; },
                                          [&](frmDiagnostic &w) { program.click(w.Command2); });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuUtilDiag")));
         // Waits until both registered handlers have run and the main window is back.
         ASSERT_TRUE(program.runUntil([&] { return program.stepsQueued() == 0 && program.main().isVisible(); },
                                      QStringLiteral("the monitor closed")));
     },
     [](WholeProgram &program) {
         // The monitor must send nothing to the unit and acknowledge nothing it hears.
         EXPECT_TRUE(program.unit().frames().isEmpty()) << "the monitor only listens";
         EXPECT_EQ(program.unit().officeAcks(), 0);
     }},
};

class CommandRouteTest : public ::testing::TestWithParam<Command>
{
};

TEST_P(CommandRouteTest, ReachesTheUnitAndTheFiles)
{
    const Command &c = GetParam();
    // The conversations' fixed pauses pass on the virtual clock.
    WholeProgram program(WholeProgram::Line::Memory);
    // Transmit commands have no script; the unit answers them without one.
    if (c.script)
        c.script(program);
    ASSERT_TRUE(program.start());
    c.give(program);
    // Stopping the unit before the checks makes the frame lists final.
    program.stopUnit();
    c.check(program);
}

// Names each test instance after its command; gtest accepts only letters, digits and underscores
// there, which every name uses.
INSTANTIATE_TEST_SUITE_P(Commands, CommandRouteTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command> &info) { return std::string(info.param.name); });

// ============================================================ jobs

// Every job the job editor offers, queued through the job list, run from the
// queue by its tick: what the unit was asked for, the Events row it left,
// and anything else it did to the files.
struct Job {
    const char *name;
    // Zero means the job talks to no unit, so frames aren't counted.
    int request = 0;            // the unit's frame type it sends, once
    const char *event = nullptr; // the Events row it adds
    std::function<void(WholeProgram &)> check = {};
};

// Order matters: a job's index sets both its queue time and its place in the run. Requests are
// counted relative to earlier jobs of the same type, as with the two SConfig jobs. Download All
// Tables leaves Fuel Pos as its last Events row.
const Job kJobs[] = {
    {"Transmit Updates", MessageType::DepartmentRecord, nullptr,
     [](WholeProgram &program) {
         EXPECT_TRUE(program.store().has(ConfigStore::Department, QStringLiteral("12")));
         EXPECT_EQ(count(program, kSiteConfig, QStringLiteral("Update")), 0);
     }},
    {"Download Transactions", MessageType::NewTransactionsRequest, nullptr,
     [](WholeProgram &program) {
         // Transaction 0009 is the one the unit serves below.
         EXPECT_EQ(program.open(kTrans).queryValue(QStringLiteral("SELECT count(*) FROM Transactions WHERE "
                                                                  "\"Transaction Number\" = '0009'")).toInt(), 1);
     }},
    {"Export Yesterdays Transactions", 0, nullptr,
     [](WholeProgram &program) {
         // The export path is derived from today's date. The file must start with transaction
         // 0002, the one dated yesterday.
         QFile exported(YesterdayExportPath(QDate::currentDate()));
         ASSERT_TRUE(exported.open(QIODevice::ReadOnly)) << exported.fileName().toStdString();
         EXPECT_TRUE(exported.readAll().startsWith("0002;")) << "yesterday's transaction";
     }},
    {"Download All Tables", MessageType::SConfigRequest, "Downloaded Fuel Pos Table",
     [](WholeProgram &program) {
         for (const Landing &l : kLandings)
             EXPECT_TRUE(landed(program, l)) << l.table;
     }},
    {"Download Table Gen Config", MessageType::SConfigRequest, "Downloaded Config Table"},
    {"Download Table Card", MessageType::CardDownloadRequest, "Downloaded Card Table"},
    {"Download Table Department", MessageType::DepartmentDownloadRequest, "Downloaded Department Table"},
    {"Download Table Driver", MessageType::DriverDownloadRequest, "Downloaded Driver Table"},
    {"Download Table Vehicle", MessageType::VehicleDownloadRequest, "Downloaded Vehicle Table"},
    {"Download Table Vehicle Class", MessageType::VehicleClassDownloadRequest, "Downloaded Vehicle Class Table"},
    {"Download Table FuelPos", MessageType::FuelPosDownloadRequest, "Downloaded FuelPos Table"},
    {"Download Table Fuel Type", MessageType::FueltypeDownloadRequest, "Downloaded FuelType Table"},
    {"Archive Transactions", 0, nullptr,
     [](WholeProgram &program) {
         // Transaction 0003, dated 100 days back, must move from Trans to the archive.
         const QString oldOne = QStringLiteral("SELECT count(*) FROM Transactions WHERE \"Transaction Number\" = '0003'");
         EXPECT_EQ(program.open(QStringLiteral("archive.mdb")).queryValue(oldOne).toInt(), 1);
         EXPECT_EQ(program.open(kTrans).queryValue(oldOne).toInt(), 0);
     }},
    {"Repair/Compact DB", 0, nullptr,
     [](WholeProgram &program) {
         EXPECT_TRUE(jobLog(program).contains(QStringLiteral("Database Repaired and Compacted")));
     }},
};

// The time of day job i is queued at, ten minutes apart.
QTime jobTime(int i)
{
    // Job 0 runs at 07:00, job 3 at 07:30, and the fourteenth at 09:10, all within the same day.
    return QTime(7, 0).addSecs(600 * i);
}

TEST(RoutesTest, EveryJobRunsFromTheQueue)
{
    // The unit serves each table and the new transactions as often as asked;
    // the fixed pauses pass on the virtual clock.
    WholeProgram program(WholeProgram::Line::Memory);
    // always() keeps each reaction for every request, since several jobs ask for the same table.
    for (const auto &[type, record] : kTableRecords)
        serveTable(program.unit(), type, {QByteArray(record)}).always();
    // The new-transactions reaction also repeats, serving transaction 0009 each time.
    program.unit()
        .on(MessageType::NewTransactionsRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, transaction(9))
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "")
        .always();
    ASSERT_TRUE(program.start());
    const QDate today = QDate::currentDate();
    // Department 012 and its pending Update row are what the Transmit Updates job sends and
    // clears.
    addDepartment(program, QStringLiteral("012"));
    program.open(kSiteConfig).execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", "
                                                    "\"Site Number\") VALUES ('Department', '012', 'Add', '1')"));
    addTransaction(program, QStringLiteral("0002"), today.addDays(-1));
    addTransaction(program, QStringLiteral("0003"), today.addDays(-100));

    // Setup Job Queue: the empty list asks for a first job, New Job adds the rest.
    auto fillIn = [&](int i) {
        // i is captured by value because the handler runs after fillIn has returned. Frequency and
        // site are set only when the editor enables them for the chosen job.
        program.whenShown<frmNewJob>([&, i](frmNewJob &w) {
            const QString name = QString::fromLatin1(kJobs[i].name);
            program.pick(w.JobnameCombo, name);
            if (w.FrequencyCombo->isEnabled())
                program.pick(w.FrequencyCombo, scheduler::kDaily);
            if (w.SiteCombo->isEnabled())
                program.pick(w.SiteCombo, QStringLiteral("Default"));
            // Typed as four digits, e.g. "0710" for job 1, into the masked time field.
            program.type(w.txtTime, jobTime(i).toString(QStringLiteral("HHmm")));
            program.click(w.cmdOK);
        });
    };
    const int jobs = int(std::size(kJobs));
    // The first job fills the editor that the empty list opens. The OK queued below answers the
    // list's question.
    fillIn(0);
    // Each further job's handler is registered before its New Job click, so the editor it opens
    // finds it waiting.
    program.whenShown<frmJobQueue>([&](frmJobQueue &w) {
        for (int i = 1; i < jobs; ++i) {
            fillIn(i);
            program.click(w.cmdAddJob);
        }
        program.click(w.cmdFinished);
    });
    program.desktop().queueAnswer(ui::Answer::OK);
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSetUpJobqueue")));
    // One queue row per job, so no job was dropped or doubled.
    ASSERT_EQ(count(program, kSiteConfig, QStringLiteral("jobqueue")), jobs);

    // The queue on; each job at its minute.
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    for (int i = 0; i < jobs; ++i) {
        const Job &job = kJobs[i];
        SCOPED_TRACE(job.name);
        const QDateTime now(today, jobTime(i));
        // Fixes the scheduler's clock at job i's minute, so the tick starts that job and no other.
        scheduler::SetClock([now] { return now; });
        // The count before the run, since earlier jobs may have sent the same request type.
        const qsizetype asked = job.request ? program.unit().framesOfType(job.request).size() : 0;
        // The log is removed so that it holds only this job's lines.
        QFile::remove(program.path(QStringLiteral("jobs.log")));
        program.desktop().clear();

        ASSERT_TRUE(program.tick());
        // The job is finished when the job flags are both clear and no modeless job window
        // remains.
        ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); },
                                     QString::fromLatin1(job.name)));

        const QStringList log = jobLog(program);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.first(), QStringLiteral("Starting job ") + QString::fromLatin1(job.name));
        EXPECT_TRUE(log.contains(QStringLiteral("Job ") + QString::fromLatin1(job.name) + QStringLiteral(" Ended")))
            << log.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
        if (job.request)
            EXPECT_EQ(program.unit().framesOfType(job.request).size(), asked + 1);
        if (job.event)
            EXPECT_EQ(events(program).last(), QString::fromLatin1(job.event));
        if (job.check)
            job.check(program);
    }
    // Running every job must leave the main window's site description unchanged.
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Default"));
}

} // namespace
