// How a transaction download ends when the unit, the line or the operator
// ends it, as the operator meets it (Transactions > Download, or the job of
// the queue): a unit that sends its transactions over again, the operator's
// Cancel, records kept for a site deleted since, a line that cannot be
// opened or goes away. Every record the unit was told to forget is kept, and
// the message says what happened.

#include "download/frmDownloadTable.h"
#include "download/frmDownloadTrans.h"
#include "link/frmDiagnostic.h"
#include "link/MessageTypes.h"
#include "platform/serial/MemoryLine.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/ModemEmulator.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using unitemu::Reaction;
using unitemu::UnitEmulator;
using namespace programroutes;

const QString kTrans = QStringLiteral("Trans.mdb");
const QString kSiteConfig = QStringLiteral("siteconfig.mdb");
const QString kLoopText = QStringLiteral("The ZEK sent the same transactions over again: the download was stopped, "
                                         "and the transactions received were kept.");

// How the download is started: by the operator, or by the job of the queue.
enum class Route { Operator, Job };
std::ostream &operator<<(std::ostream &os, Route r) { return os << (r == Route::Operator ? "Operator" : "Job"); }

// The Transaction Numbers stored, in stored order.
QStringList storedNumbers(WholeProgram &program)
{
    return columnTexts(program, kTrans, QStringLiteral("SELECT \"Transaction Number\" FROM \"Transactions\""));
}

QStringList numbers(int first, int last)
{
    QStringList out;
    for (int n = first; n <= last; ++n)
        out << QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    return out;
}

// The lines of a text file of the folder.
QStringList fileLines(WholeProgram &program, const QString &name)
{
    QFile f(program.path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The unit answers the request for new transactions with `count` of them
// (from `first` on), `passes` times over, each once the office acknowledged
// the one before; at the office's hand-back of the token it gives the rest up.
Reaction &sendTransactions(WholeProgram &program, int first, int count, int passes = 1)
{
    program.unit().setUnanswered(UnitEmulator::Unanswered::EndOnTokenPass, 1000, 3);
    Reaction &r = program.unit().on(MessageType::NewTransactionsRequest).ack();
    for (int pass = 0; pass < passes; ++pass)
        for (int n = first; n < first + count; ++n)
            r.sendFrame(0, MessageType::RecordReply, transaction(n)).awaitAck();
    return r;
}

// Runs a job of the queue for the current site, as the queue's tick starts
// it, until it has ended.
void runJob(WholeProgram &program, const QString &name = QStringLiteral("Download Transactions"))
{
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                "\"Time\", \"Status\") VALUES (?, 'Daily', ?, '', '07:00:00', 'Pending')"),
                 {name, program.main().panelText(3)});
    const QDateTime at(QDate::currentDate(), QTime(7, 0));
    scheduler::SetClock([at] { return at; });
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    ASSERT_TRUE(program.tick());
    ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); },
                                 QStringLiteral("the job")));
    EXPECT_TRUE(jobLog(program).contains(QStringLiteral("Job ") + name + QStringLiteral(" Ended")))
        << jobLog(program).join(u'|').toStdString();
}

// What the operator sees of the window once the conversation is over.
struct Ended {
    QString status;
    QStringList lines;
    bool usable = false;   // Begin Transfer, Clear Window and Finished work again; Cancel does not
};

Ended endedIn(frmDownloadTrans &w)
{
    Ended e;
    e.status = w.Text2->text();
    for (int i = 0; i < w.List1->count(); ++i)
        e.lines << w.List1->item(i)->text();
    e.usable = w.Command1->isEnabled() && w.Command2->isEnabled() && w.cmdFinished->isEnabled()
        && !w.cmdCancel->isEnabled();
    return e;
}

// Transactions > Download, Begin Transfer; once it is over, Finished.
Ended downloadByTheOperator(WholeProgram &program)
{
    Ended ended;
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        program.click(w.Command1);
        ended = endedIn(w);
        program.click(w.cmdFinished);
    });
    EXPECT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
    return ended;
}

// ---- A unit that sends its transactions over again

class LoopingUnitTest : public ::testing::TestWithParam<Route>
{
};

// The unit starts its 25 transactions again at their end, over and over:
// once they have all come round again the download stops (Trans.txt holds
// the two passes), the 25 are stored once each, the token goes back, and the
// operator (or jobs.log) is told why.
TEST_P(LoopingUnitTest, StopsAfterTheSecondPassKeepingEachRecordOnce)
{
    WholeProgram program(WholeProgram::Line::Memory);
    sendTransactions(program, 1, 25, 4);
    ASSERT_TRUE(program.start());

    if (GetParam() == Route::Operator) {
        const Ended ended = downloadByTheOperator(program);
        EXPECT_EQ(ended.status, QStringLiteral("Error"));
        EXPECT_TRUE(ended.usable);
        EXPECT_EQ(program.boxes(), QStringList{kLoopText});
    } else {
        runJob(program);
        EXPECT_TRUE(jobLog(program).contains(kLoopText)) << jobLog(program).join(u'|').toStdString();
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    }

    EXPECT_EQ(storedNumbers(program), numbers(1, 25));
    EXPECT_EQ(fileLines(program, QStringLiteral("Trans.txt")).size(), 2 * 25);
    EXPECT_FALSE(QFile::exists(program.path(QStringLiteral("Trans.pending"))));
    program.stopUnit();
    EXPECT_EQ(program.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1);
    // The first pass and the second, and nothing of the third.
    EXPECT_EQ(program.unit().endedByTokenPass(), 1);
    EXPECT_FALSE(program.unit().officeHoldsToken());
    int acknowledgedRecords = 0;
    for (const QString &step : program.unit().trace())
        acknowledgedRecords += step == QLatin1String("PC ACK") ? 1 : 0;
    // Each record of the two passes; the token offers taken for the request and the hand-back.
    EXPECT_EQ(acknowledgedRecords, 2 * 25 + 2);
}

INSTANTIATE_TEST_SUITE_P(Routes, LoopingUnitTest, ::testing::Values(Route::Operator, Route::Job),
                         [](const ::testing::TestParamInfo<Route> &info) {
                             return std::string(info.param == Route::Operator ? "Operator" : "Job");
                         });

// The same unit while another program holds Trans.mdb: the operator is told
// how many transactions wait to be stored, each counted once however often
// the unit sent it, and that many are stored once the file is free.
TEST(LoopingUnitHeldTest, KeptTransactionsAreCountedOnce)
{
    WholeProgram program(WholeProgram::Line::Memory);
    sendTransactions(program, 1, 25, 4);
    program.unit().on(MessageType::NewTransactionsRequest).ack().sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());

    QStringList lines;
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        {
            FileHolder held(program.path(kTrans));
            program.click(w.Command1);
        }
        lines = endedIn(w).lines;
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
    ASSERT_TRUE(storedNumbers(program).isEmpty());

    const QString kept = QStringLiteral("25 transactions received and kept; they will be stored when Trans.mdb can be written");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), kept);
    ASSERT_EQ(program.boxes().size(), 2) << program.boxes().join(u'|').toStdString();
    EXPECT_EQ(program.boxes()[0], kLoopText);
    EXPECT_TRUE(program.boxes()[1].startsWith(kept)) << program.boxes()[1].toStdString();

    // The file free again, the next download stores what was kept.
    program.desktop().clear();
    const Ended next = downloadByTheOperator(program);
    EXPECT_EQ(storedNumbers(program), numbers(1, 25));
    EXPECT_TRUE(next.lines.contains(QStringLiteral(" 25 transactions of an interrupted download stored")))
        << next.lines.join(u'|').toStdString();
}

// ---- The operator's Cancel

enum class Press { Button, Escape, CloseBox };
struct CancelCase {
    const char *name;
    Route route;
    Press press;
};
std::ostream &operator<<(std::ostream &os, const CancelCase &c) { return os << c.name; }

class CancelTest : public ::testing::TestWithParam<CancelCase>
{
};

// A unit with more transactions than the operator waits for: Cancel (or
// Escape, or the close box) while the sixth is awaited ends the download at
// once; the five the unit was told to forget are stored, the token goes
// back, the window stays and says so, and a job notes it in jobs.log.
TEST_P(CancelTest, EndsTheDownloadKeepingWhatWasAcknowledged)
{
    const CancelCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    sendTransactions(program, 1, 400);
    ASSERT_TRUE(program.start());

    bool pressed = false;
    Ended ended;
    bool stayed = false;
    const auto sixthAwaited = [](frmDownloadTrans &w) {
        return w.conversationRunning() && w.Text2->text() == QLatin1String("Receiving Transaction 6");
    };
    const auto cancel = [&](frmDownloadTrans &w) {
        EXPECT_TRUE(w.cmdCancel->isEnabled());
        EXPECT_FALSE(w.cmdFinished->isEnabled());
        switch (c.press) {
        case Press::Button: pressed = program.click(w.cmdCancel); break;
        case Press::Escape: pressed = program.key(Qt::Key_Escape); break;
        case Press::CloseBox: pressed = program.closeBox(&w); break;
        }
    };
    if (c.route == Route::Operator) {
        program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
            // Begin Transfer, from the window's event loop: the Cancel comes while it runs.
            QTimer::singleShot(0, &w, [&program, &w] { program.click(w.Command1); });
        });
        program.whenShown<frmDownloadTrans>(sixthAwaited, cancel);
        program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) { return pressed && !w.conversationRunning(); },
                                            [&](frmDownloadTrans &w) {
                                                ended = endedIn(w);
                                                stayed = w.isVisible();
                                                program.click(w.cmdFinished);
                                            });
        ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
        EXPECT_TRUE(stayed);
        EXPECT_EQ(ended.status, QStringLiteral("Error"));
        EXPECT_EQ(ended.lines.last(), QStringLiteral("Download Cancelled"));
        EXPECT_TRUE(ended.usable);
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    } else {
        program.whenShown<frmDownloadTrans>(sixthAwaited, cancel);
        runJob(program);
        EXPECT_TRUE(jobLog(program).contains(QStringLiteral("Download Cancelled")))
            << jobLog(program).join(u'|').toStdString();
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    }

    EXPECT_TRUE(pressed);
    EXPECT_EQ(storedNumbers(program), numbers(1, 5));
    EXPECT_FALSE(QFile::exists(program.path(QStringLiteral("Trans.pending"))));
    program.stopUnit();
    EXPECT_FALSE(program.unit().officeHoldsToken());
    EXPECT_EQ(program.unit().endedByTokenPass(), 1) << "the unit heard the token back";
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelTest,
                         ::testing::Values(CancelCase{"Button", Route::Operator, Press::Button},
                                           CancelCase{"Escape", Route::Operator, Press::Escape},
                                           CancelCase{"CloseBox", Route::Operator, Press::CloseBox},
                                           CancelCase{"ButtonInAJob", Route::Job, Press::Button}),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// ---- Records kept for a site deleted since

enum class After { NextDownload, Restart };
std::ostream &operator<<(std::ostream &os, After a) { return os << (a == After::NextDownload ? "NextDownload" : "Restart"); }

// Site 2 ("Depot", a database of its own whose fuel type 001 is "Diesel"),
// whose unit holds 25 transactions; site 1's unit holds 2. Site 2's download
// runs while another program holds Trans.mdb: its 25 are kept.
void keepTheTransactionsOfSite2(WholeProgram &program)
{
    Reaction &second = sendTransactions(program, 1, 25);
    second.sendFrame(0, MessageType::TransferEnd, "");
    Reaction &first = sendTransactions(program, 101, 2);
    first.sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                "\"Connection Type\", \"Comm Port\") VALUES ('2', 'Depot', 'Profile0.mdb', 'Direct', '1')"));
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Site1.mdb")), program.path(QStringLiteral("Site2.mdb"))));
    program.open(QStringLiteral("Site2.mdb"))
        .execute(QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = 'Diesel' WHERE \"Fueltype\" = '001'"));

    ASSERT_TRUE(pickSite(program, QStringLiteral("Depot")));
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        {
            FileHolder held(program.path(kTrans));
            program.click(w.Command1);
        }
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
    ASSERT_TRUE(storedNumbers(program).isEmpty());
}

// Site 2 deleted in the Sites window, its database with it; `then` runs in
// the window before its OK.
void deleteSite2(WholeProgram &program, const std::function<void(frmSiteConfiguration &)> &then = {})
{
    program.desktop().clear();
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.clickItem(w.List1, QStringLiteral("2,"));
        program.desktop().queueAnswer(ui::Answer::Yes);
        program.choose(w.mnuDeleteSite);
        if (then)
            then(w);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
}

class DeletedSiteTest : public ::testing::TestWithParam<After>
{
};

// Trans.mdb is held by another program during site 2's download: its 25
// transactions are kept. Site 2 is deleted, and its database with it. The
// next download of site 1 (or the next start) stores them all the same,
// with the descriptions the profile still holds and those of the gone site
// database left empty, and says so; site 1's unit is asked as ever.
TEST_P(DeletedSiteTest, ItsKeptRecordsNeverBlockTheOtherSites)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_NO_FATAL_FAILURE(keepTheTransactionsOfSite2(program));
    ASSERT_EQ(program.boxes().size(), 1);
    ASSERT_TRUE(program.boxes()[0].startsWith(QStringLiteral(
        "25 transactions received and kept; they will be stored when Trans.mdb can be written")))
        << program.boxes()[0].toStdString();
    program.open(QStringLiteral("Profile0.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Description\") "
                                "VALUES ('0000000100', 'Tanker 7')"));

    // Site 2 deleted, its database with it.
    ASSERT_NO_FATAL_FAILURE(deleteSite2(program));
    ASSERT_FALSE(QFile::exists(program.path(QStringLiteral("Site2.mdb"))));
    program.desktop().clear();

    const QString told = QStringLiteral(
        "25 transactions were stored without the descriptions in Site2.mdb, which could not be found");
    if (GetParam() == After::Restart) {
        // The only site left is current again after the start.
        ASSERT_TRUE(program.restart());
        EXPECT_EQ(program.boxes(), QStringList{told});
        EXPECT_EQ(storedNumbers(program), numbers(1, 25));
        program.desktop().clear();
    } else {
        ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    }
    const Ended ended = downloadByTheOperator(program);

    EXPECT_EQ(program.boxes(), GetParam() == After::Restart ? QStringList{} : QStringList{told});
    EXPECT_EQ(ended.lines.last(), QStringLiteral(" 2 transactions downloaded"));
    EXPECT_EQ(storedNumbers(program), numbers(1, 25) + numbers(101, 102));
    db::Database trans = program.open(kTrans);
    EXPECT_EQ(trans.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\" WHERE \"Vehicle Description\" = "
                                              "'Tanker 7' AND \"Fuel Type Description\" IS NOT 'Diesel'"))
                  .toInt(),
              27)
        << "the profile's descriptions, and none of the gone site database's";
    EXPECT_FALSE(QFile::exists(program.path(QStringLiteral("Trans.pending"))));
    program.stopUnit();
    EXPECT_EQ(program.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Then, DeletedSiteTest, ::testing::Values(After::NextDownload, After::Restart),
                         [](const ::testing::TestParamInfo<After> &info) {
                             return std::string(info.param == After::NextDownload ? "NextDownload" : "Restart");
                         });

// As above, but before the next download the number is given to a new site
// (another unit, a database of its own made afresh, with fuel types of its
// own). The deleted site's kept transactions are stored without its gone
// database's descriptions, never with the new site's.
TEST(DeletedSiteNumberTest, ItsKeptRecordsNeverTakeTheDescriptionsOfANewSiteUnderItsNumber)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_NO_FATAL_FAILURE(keepTheTransactionsOfSite2(program));

    // Site 2 deleted; a new site added under the number 2.
    ASSERT_NO_FATAL_FAILURE(deleteSite2(program, [&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("Quarry"));
            program.click(n.cmdFinished);
        });
        program.choose(w.mnuInsertSite);
    }));
    ASSERT_TRUE(QFile::exists(program.path(QStringLiteral("Site2.mdb"))));
    program.open(QStringLiteral("Site2.mdb"))
        .execute(QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = 'Propane' WHERE \"Fueltype\" = '001'"));
    program.desktop().clear();

    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    downloadByTheOperator(program);

    ASSERT_EQ(storedNumbers(program), numbers(1, 25) + numbers(101, 102));
    EXPECT_EQ(columnTexts(program, kTrans,
                          QStringLiteral("SELECT \"Transaction Number\" FROM \"Transactions\" "
                                         "WHERE \"Fuel Type Description\" = 'Propane'")),
              QStringList{})
        << "the new site's fuel type";
}

// ---- The line

// Every command and window that opens the line, with the port held by
// another program: each says once, in the same words, that the line could
// not be opened, and asks the unit for nothing.
struct LineRoute {
    const char *name;
    std::function<void(WholeProgram &)> go;
    bool job = false;   // told in jobs.log
};
std::ostream &operator<<(std::ostream &os, const LineRoute &r) { return os << r.name; }

const LineRoute kLineRoutes[] = {
    {"TransactionDownload",
     [](WholeProgram &program) {
         const Ended ended = downloadByTheOperator(program);
         EXPECT_EQ(ended.lines, QStringList{QStringLiteral("Command Cancelled")});
         EXPECT_TRUE(ended.usable);
     }},
    {"TableDownloadF11", departmentKey(Qt::Key_F11)},
    {"AllTablesF12", departmentKey(Qt::Key_F12)},
    {"TransmitRecordF5", departmentKey(Qt::Key_F5)},
    {"ReadRecordF9", departmentKey(Qt::Key_F9)},
    {"NetworkMonitor",
     [](WholeProgram &program) {
         program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { program.click(w.Command2); });
         ASSERT_TRUE(program.choose(QStringLiteral("mnuUtilDiag")));
         ASSERT_TRUE(program.runUntil([&] { return program.stepsQueued() == 0 && program.main().isVisible(); },
                                      QStringLiteral("the monitor closed")));
     }},
    {"TransactionDownloadJob", [](WholeProgram &program) { runJob(program); }, true},
    {"TableDownloadJob", [](WholeProgram &program) { runJob(program, QStringLiteral("Download Table Department")); },
     true},
    {"AllTablesJob", [](WholeProgram &program) { runJob(program, QStringLiteral("Download All Tables")); }, true},
};

class LineNotOpenedTest : public ::testing::TestWithParam<LineRoute>
{
};

TEST_P(LineNotOpenedTest, IsToldOnceInTheSameWords)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    program.memoryLine()->peer().refuseOpen(serial::LineError::InUse);

    GetParam().go(program);

    const QString told = QStringLiteral("Unable to open the line to the ZEK on COM1");
    if (GetParam().job) {
        EXPECT_EQ(jobLog(program).count(told), 1) << jobLog(program).join(u'|').toStdString();
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    } else {
        EXPECT_EQ(program.boxes(), QStringList{told});
    }
    program.stopUnit();
    EXPECT_TRUE(program.unit().frames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, LineNotOpenedTest, ::testing::ValuesIn(kLineRoutes),
                         [](const ::testing::TestParamInfo<LineRoute> &info) { return std::string(info.param.name); });

// The same once the unit has been reached from the editor (a record sent
// with F5, so that the ZEK's version is known) and the line has gone since:
// each command of the editor says once that the line could not be opened.
class LineGoneInTheEditorTest : public ::testing::TestWithParam<std::pair<const char *, int>>
{
};

TEST_P(LineGoneInTheEditorTest, SaysOnceThatTheLineCouldNotBeOpenedNotThatTheZekIsSilent)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_FALSE(FirmwareVersion.isEmpty());
    // Department 012 waits in the update list too.
    program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                "VALUES ('Department', '012', 'Add', '1')"));
    program.desktop().clear();
    program.memoryLine()->peer().unplug();

    ASSERT_TRUE(program.key(GetParam().second));

    const QString told = QStringLiteral("Unable to open the line to the ZEK on COM1");
    EXPECT_EQ(program.boxes().count(told), 1) << program.boxes().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, LineGoneInTheEditorTest,
                         ::testing::Values(std::pair{"TransmitRecordF5", int(Qt::Key_F5)},
                                           std::pair{"TransmitTableF6", int(Qt::Key_F6)},
                                           std::pair{"TransmitAllTablesF7", int(Qt::Key_F7)},
                                           std::pair{"TransmitUpdatesF8", int(Qt::Key_F8)},
                                           std::pair{"ReadRecordF9", int(Qt::Key_F9)},
                                           std::pair{"TableDownloadF11", int(Qt::Key_F11)}),
                         [](const auto &info) { return std::string(info.param.first); });

// The line goes away in the middle of a download (the adapter unplugged)
// while the third record is awaited: the two acknowledged before are stored,
// the operator is told the line was lost (not that the unit timed out), and
// the status bar says "Off Line" from then on, in the window and after it.
struct LostCase {
    const char *name;
    std::function<void(WholeProgram &)> script;   // the unit's part, before the start
    // Starts the download; lose() takes the line away; the window's status
    // bar panel once the download is over, if the window stays to show it.
    std::function<QString(WholeProgram &, const std::function<void()> &lose)> run;
    std::function<int(WholeProgram &)> stored;
};
std::ostream &operator<<(std::ostream &os, const LostCase &c) { return os << c.name; }

const LostCase kLostCases[] = {
    {"Transactions",
     [](WholeProgram &program) { sendTransactions(program, 1, 400); },
     [](WholeProgram &program, const std::function<void()> &lose) {
         QString afterwards;
         bool lost = false;
         program.whenShown<frmDownloadTrans>(
             [&](frmDownloadTrans &w) { QTimer::singleShot(0, &w, [&program, &w] { program.click(w.Command1); }); });
         program.whenShown<frmDownloadTrans>(
             [](frmDownloadTrans &w) { return w.Text2->text() == QLatin1String("Receiving Transaction 3"); },
             [&](frmDownloadTrans &) {
                 lose();
                 lost = true;
             });
         program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) { return lost && !w.conversationRunning(); },
                                             [&](frmDownloadTrans &w) {
                                                 afterwards = program.main().panelText(5);
                                                 program.click(w.cmdFinished);
                                             });
         EXPECT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));
         return afterwards;
     },
     [](WholeProgram &program) { return int(storedNumbers(program).size()); }},
    {"DepartmentTable",
     [](WholeProgram &program) {
         Reaction &r = program.unit().on(MessageType::DepartmentDownloadRequest).ack();
         for (int n = 1; n <= 100; ++n)
             r.sendFrame(0, MessageType::RecordReply, QByteArray::number(n) + ",99999.9,0,1,40,0, 3").awaitAck();
     },
     [](WholeProgram &program, const std::function<void()> &lose) {
         program.whenShown<frmDownloadTable>(
             [](frmDownloadTable &w) { return w.Text2->text() == QLatin1String("Receiving Record 3"); },
             [&](frmDownloadTable &) { lose(); });
         EXPECT_NE(openEditor(program, 5), nullptr);
         EXPECT_TRUE(program.key(Qt::Key_F11));
         return QStringLiteral("Off Line");
     },
     [](WholeProgram &program) {
         return program.open(QStringLiteral("Profile0.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM \"Department\"")).toInt();
     }},
};

class LineLostTest : public ::testing::TestWithParam<LostCase>
{
};

TEST_P(LineLostTest, IsToldAndShownOffLine)
{
    const LostCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    c.script(program);
    ASSERT_TRUE(program.start());

    QString onLine;
    const QString afterwards = c.run(program, [&] {
        onLine = program.main().panelText(5);
        program.memoryLine()->peer().unplug();
    });

    EXPECT_EQ(onLine, QStringLiteral("On Line"));
    EXPECT_EQ(afterwards, QStringLiteral("Off Line"));
    EXPECT_EQ(program.main().panelText(5), QStringLiteral("Off Line"));
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("The line to the ZEK on COM1 was lost")});
    EXPECT_EQ(c.stored(program), 2);
}

INSTANTIATE_TEST_SUITE_P(Downloads, LineLostTest, ::testing::ValuesIn(kLostCases),
                         [](const ::testing::TestParamInfo<LostCase> &info) { return std::string(info.param.name); });

// A modem site whose carrier drops in the two seconds after the dialogue has
// said "* CONNECTION ESTABLISHED *": the line is closed, and the operator is
// told the connection was lost.
TEST(LineTest, ACarrierLostRightAfterTheConnectionIsTold)
{
    WholeProgram program(WholeProgram::Line::Memory);
    unitemu::ModemEmulator modem(*program.memoryLine());
    ASSERT_TRUE(program.start());
    makeCurrentSiteModem(program);
    // CONNECT comes 15 s after the dial, the dialogue says so 2 s later and
    // settles 2 s more: the carrier drops in between.
    modem.dropCarrierAfter(18000);

    // Transactions > Download dials as the window opens; Finished.
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) { program.click(w.cmdFinished); });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));

    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("The modem connection to the ZEK was lost")});
    EXPECT_EQ(program.main().panelText(5), QStringLiteral("Off Line"));
}

} // namespace
