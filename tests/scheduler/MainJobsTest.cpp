// Jobs run through the main window as the program runs them: queued in the job
// list and editor, the queue switched on, Timer3's tick at the job's minute,
// the download window against the unit emulator on the virtual link clock.

#include "tests/support/Fork.h"
#include "SchedulerFixture.h"

#include "download/frmDownloadTrans.h"
#include "export/ExportWriter.h"
#include "export/frmExport.h"
#include "export/YesterdayExport.h"
#include "link/MessageTypes.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "sites/RepairDatabase.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"
#include "tests/download/DownloadFixture.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PtyUnit.h"
#include "tests/support/TemplateFolder.h"
#include "templates/Templates.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace scheduler;

namespace {

class MainJobsTest : public SchedulerTest {
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        AckTimeout = 2;
        // What the start-up connects before the main window exists.
        startup::ConnectSubsystems();
        main.emplace();
        makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));
    }
    void TearDown() override
    {
        frmDownloadTrans::Unload();
        frmJobQueue::Unload();
        main.reset();
        unit.reset();
        SchedulerTest::TearDown();
    }

    // The unit answers a request for new transactions with these records and its end.
    static void serveTransactions(unitemu::UnitEmulator &emulator, int count)
    {
        unitemu::Reaction &r = emulator.on(MessageType::NewTransactionsRequest).ack();
        for (int n = 1; n <= count; ++n)
            r.send(unitemu::frame(0, 2, transactionRecord(n).toLatin1())).awaitAck();
        r.send(unitemu::frame(0, MessageType::TransferEnd, QByteArray()));
    }

    // The download window as the job will show it, loaded now so that its
    // half-second job timer fires at once (the link's waits run on the
    // virtual clock; the window's own timer does not).
    void preloadDownloadWindow() { frmDownloadTrans::instance().Timer1->setInterval(0); }

    int transactionCount()
    {
        db::Database trans = db::Database::open(path(QStringLiteral("Trans.mdb")));
        return trans.openTable(QStringLiteral("Transactions")).recordCount();
    }

    std::optional<unitemu::MemoryUnit> unit;
    std::optional<frmMain> main;
};

TEST_F(MainJobsTest, QueuedDownloadRunsAtItsMinuteWithNoBoxAndLogsItsLines)
{
    unit.emplace();
    serveTransactions(unit->unit(), 2);

    // The operator opens Setup Job Queue: the empty list asks for a first job.
    whenEditorShown([](frmNewJob &editor) {
        editor.JobnameCombo->setCurrentIndex(editor.JobnameCombo->findText(QStringLiteral("Download Transactions")));
        editor.FrequencyCombo->setCurrentIndex(editor.FrequencyCombo->findText(kDaily));
        editor.txtTime->setText(QStringLiteral("07:31"));
        editor.cmdOK_Click();
        QTimer::singleShot(0, [] { frmJobQueue::loadedInstance()->cmdFinished_Click(); });
    });
    main->mnuSetUpJobqueue_Click();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].time, QStringLiteral("07:31:00"));

    // Then switches the queue on.
    main->mnuEnableJobQueue_Click();
    ASSERT_TRUE(main->mnuEnableJobQueue->isChecked());
    ASSERT_TRUE(main->Timer3->isActive());
    m_services->fake.clear();

    // A tick before its minute runs nothing.
    main->Timer3_Timer();
    EXPECT_EQ(transactionCount(), 0);

    // The first tick in its minute runs it; the job is noted as run by the
    // time its window closes.
    setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 31, 5)));
    preloadDownloadWindow();
    std::optional<QDateTime> stampedAtClose;
    QObject::connect(&frmDownloadTrans::instance(), &QDialog::finished,
                     [&] { stampedAtClose = jobs()[0].lastRun; });
    main->Timer3_Timer();
    EXPECT_EQ(stampedAtClose, std::optional<QDateTime>(m_now));

    EXPECT_EQ(transactionCount(), 2);
    EXPECT_TRUE(m_services->fake.boxes.empty()) << m_services->fake.boxTexts().join(QLatin1Char('|')).toStdString();
    const QStringList log = jobLogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.first(), QStringLiteral("Starting job Download Transactions"));
    EXPECT_EQ(log.last(), QStringLiteral("Job Download Transactions Ended"));
    EXPECT_EQ(frmDownloadTrans::loadedInstance(), nullptr);
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
    EXPECT_TRUE(main->Timer3->isActive()) << "the queue goes on";
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    EXPECT_EQ(CurrentSite, QStringLiteral("North Depot"));

    // Not again that day.
    setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 31, 20)));
    main->Timer3_Timer();
    EXPECT_EQ(jobLogLines().size(), log.size());
}

TEST_F(MainJobsTest, QueuedDownloadOverARealLine)
{
    // The device line on a pseudo-terminal, the unit on its far side in real time.
    serial::SteadyClock steady;
    serial::ScopedLinkClock realTime(steady);
    unitemu::PtyUnit pty;
    if (!pty.ok())
        GTEST_SKIP() << "no pseudo-terminal here";
    pty.unit().setOfferInterval(20);
    serveTransactions(pty.unit(), 3);
    pty.start();
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    main->mnuEnableJobQueue_Click();
    preloadDownloadWindow();

    main->Timer3_Timer();
    pty.stop();

    EXPECT_EQ(transactionCount(), 3);
    EXPECT_TRUE(m_services->fake.boxes.empty());
    const QStringList log = jobLogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.first(), QStringLiteral("Starting job Download Transactions"));
    EXPECT_EQ(log.last(), QStringLiteral("Job Download Transactions Ended"));
    EXPECT_EQ(jobs()[0].lastRun, m_now);
}

TEST_F(MainJobsTest, DownloadForASiteWithoutAConnectionLoadsNoWindow)
{
    setSites({directSite(QStringLiteral("1"), QStringLiteral("North Depot")),
              {QStringLiteral("2"), QStringLiteral("South Yard"), QStringLiteral("Profile0.mdb"),
               QStringLiteral("Not Connected"), QStringLiteral("2"), QString(), QString()}});
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("South Yard"), kPending, yesterday()});
    main->mnuEnableJobQueue_Click();

    main->Timer3_Timer();

    EXPECT_EQ(jobLogLines(), (QStringList{QStringLiteral("Starting job Download Transactions"),
                                          QStringLiteral("Please select an ZEK Connection first."),
                                          QStringLiteral("Job Download Transactions Ended")}));
    EXPECT_EQ(frmDownloadTrans::loadedInstance(), nullptr);
    EXPECT_TRUE(m_services->fake.boxes.empty());
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    EXPECT_EQ(CurrentSite, QStringLiteral("North Depot"));
}

TEST_F(MainJobsTest, RepairJobLogsSuccessOnlyAfterARepairThatWorked)
{
    addJob({QStringLiteral("Repair/Compact DB"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    main->mnuEnableJobQueue_Click();
    main->Timer3_Timer();
    EXPECT_EQ(jobLogLines(), (QStringList{QStringLiteral("Starting job Repair/Compact DB"),
                                          QStringLiteral("Databases Repaired And Compacted"),
                                          QStringLiteral("Database Repaired and Compacted"),
                                          QStringLiteral("Job Repair/Compact DB Ended")}));

    // A repair that fails: its reason, no success line, the end line.
    clearJobLog();
    setNow(m_now.addDays(1));
    SetRepairFaultHook([](const QString &file, RepairStep step) {
        if (step == RepairStep::Compact && file == QLatin1String("Site1.mdb"))
            throw db::Error(3049, QStringLiteral("The database is damaged."));
    });
    main->Timer3_Timer();
    const QStringList log = jobLogLines();
    ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log[0], QStringLiteral("Starting job Repair/Compact DB"));
    EXPECT_TRUE(log[1].startsWith(QLatin1String("Error Repairing Site1.mdb"))) << log[1].toStdString();
    EXPECT_EQ(log[2], QStringLiteral("Job Repair/Compact DB Ended"));
    EXPECT_TRUE(m_services->fake.boxes.empty());
}

// The archive deletes rows of Trans.mdb and replaces the file: a tick that
// comes while an export is writing (the writer lets the event loop, and with
// it Timer3, run between its blocks) leaves the job due, unstamped, and runs it
// at a later tick.
TEST_F(MainJobsTest, ArchiveJobWaitsWhileAnExportIsWriting)
{
    constexpr int kRows = 5000;
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    {
        db::Database trans = db::Database::open(path(QStringLiteral("Trans.mdb")));
        trans.beginTrans();
        for (int i = 0; i < kRows; ++i)
            trans.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                         "\"Unit Number\", \"Date\", \"Time\", \"Numeric Date\", \"Numeric Time\") "
                                         "VALUES (?, '001', '002', '01/01/2000', '07:05', 20000101, 705)"),
                          {QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))});
        trans.commitTrans();
    }
    addJob({QStringLiteral("Archive Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    main->mnuEnableJobQueue_Click();

    ExportSettings settings;
    settings.pointAtProgramFolder();
    ExportRequest r;
    r.transPath = path(QStringLiteral("Trans.mdb"));
    r.file = path(QStringLiteral("out.txt"));
    r.gridHeadings = OpeningColumnOrder(r.transPath, settings);
    for (qint64 id = 1; id <= kRows; ++id)
        r.rows.selected.push_back(id);
    int ticks = 0;
    r.yield = [&] {
        if (ticks++ == 0)
            main->Timer3_Timer();
    };
    const ExportOutcome outcome = RunSelectionExport(settings, r);
    ASSERT_EQ(outcome.result, ExportOutcome::Done);
    EXPECT_EQ(outcome.rowsWritten, kRows);
    EXPECT_EQ(outcome.rowsGone, 0);
    EXPECT_EQ(jobLogLines(), QStringList{QStringLiteral("Archive Transactions waits: an export is being written")});
    EXPECT_EQ(transactionCount(), kRows);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("archive.mdb"))));
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].lastRun, yesterday());

    // The export over, the next tick of the same minute archives.
    clearJobLog();
    main->Timer3_Timer();
    const QStringList log = jobLogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("Starting job Archive Transactions"));
    EXPECT_TRUE(log.contains(QStringLiteral("Transactions earlier than 90 days archived")))
        << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(transactionCount(), 0);
    EXPECT_TRUE(m_services->fake.boxes.empty());
}

// The export job killed once its window said "Export was completed
// successfully.", before the next tick: the restarted program's ticks in the
// job's minute do not write the file again.
TEST_F(MainJobsTest, AnExportJobKilledAfterItsExportIsNotRunAgain)
{
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    addJob({QStringLiteral("Export Yesterdays Transactions"), kDaily, QStringLiteral("North Depot"), kPending,
            yesterday()});
    main->mnuEnableJobQueue_Click();

    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        main->Timer3_Timer();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *job = qobject_cast<frmExport *>(w))
                job->Timer1_Timer();
        ::kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(jobLogLines().contains(QStringLiteral("Export was completed successfully.")))
        << jobLogLines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(jobs()[0].lastRun, m_now);

    clearJobLog();
    setNow(m_now.addSecs(15));
    main->Timer3_Timer();
    setNow(m_now.addSecs(15));
    main->Timer3_Timer();
    EXPECT_TRUE(jobLogLines().isEmpty()) << jobLogLines().join(QLatin1Char('|')).toStdString();
}

} // namespace
