// The scheduler tick over a real jobqueue table, with a fake main window.

#include "tests/support/Fork.h"
#include "SchedulerFixture.h"

#include "scheduler/SchedulerTick.h"
#include "state/SharedProcedures.h"
#include "sites/frmSitePick.h"

#include <csignal>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace scheduler;

namespace {

class FakeTickHost : public TickHost {
public:
    void restoreMainWindow() override { calls << QStringLiteral("restore"); }
    void downloadTransactions() override { work(QStringLiteral("download")); }
    void startTableDownloadJob(int kind) override { work(QStringLiteral("table %1").arg(kind)); }
    void startAllTablesDownloadJob() override { work(QStringLiteral("all tables")); }
    bool repairDatabases() override
    {
        work(QStringLiteral("repair"));
        return true;
    }
    void setTimer(bool on) override
    {
        timer.push_back(on);
        timerOn = on;
    }
    void selectSiteForJob(const QString &description) override
    {
        calls << QStringLiteral("select ") + description;
        if (throwOnSelect)
            throw std::runtime_error("selection failed");
        SelectSiteForJob(description);
    }
    void restoreSite(const SiteSelection &kept) override
    {
        calls << QStringLiteral("back to ") + kept.description;
        RestoreSiteAfterJob(kept);
    }

    void work(const QString &call)
    {
        calls << call + QStringLiteral(" at ") + CurrentSite;
        EXPECT_FALSE(timerOn) << "Timer3 is off while a job runs";
        if (onWork)
            onWork();
        JobMode = false;
    }

    QStringList calls;
    std::vector<bool> timer;
    bool timerOn = true;
    bool throwOnSelect = false;
    std::function<void()> onWork;
};

class TickTest : public SchedulerTest {
protected:
    FakeTickHost host;
};

TEST_F(TickTest, RunsTheFirstDueRowInStoredOrderAndStampsOnlyThatRow)
{
    addJob({QStringLiteral("Download Table Card"), kDaily, QStringLiteral("North Depot"), kInactive, yesterday()});
    addJob({QStringLiteral("Download Table Driver"), kDaily, QStringLiteral("North Depot"), kPending, yesterday(),
            {}, QStringLiteral("07:31:00")});
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    // The same job again, due as well: only the first one runs, and only its row is stamped.
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));

    SchedulerTick(host);

    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("restore"), QStringLiteral("select North Depot"),
                                       QStringLiteral("restore"), QStringLiteral("download at North Depot"),
                                       QStringLiteral("back to North Depot")}));
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true}));
    const std::vector<JobRow> rows = jobs();
    EXPECT_EQ(rows[0].lastRun, yesterday());
    EXPECT_EQ(rows[1].lastRun, yesterday());
    EXPECT_EQ(rows[2].lastRun, m_now);
    EXPECT_EQ(rows[3].lastRun, yesterday());
    EXPECT_EQ(jobLogLines(), (QStringList{QStringLiteral("Starting job Download Transactions"),
                                          QStringLiteral("Job Download Transactions Ended")}));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);

    // The next tick in the same minute runs the other one; the one after, none.
    SchedulerTick(host);
    EXPECT_EQ(jobs()[3].lastRun, m_now);
    host.calls.clear();
    SchedulerTick(host);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST_F(TickTest, NothingHappensWithoutRowsOrWhileAJobRuns)
{
    DialBusy = 1;
    SchedulerTick(host);
    EXPECT_EQ(DialBusy, 0);
    EXPECT_TRUE(host.timer.empty()) << "with no rows Timer3 is left on";

    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    JobRunning = true;
    DialBusy = 1;
    SchedulerTick(host);
    EXPECT_EQ(DialBusy, 1) << "not even DialBusy is cleared";
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(host.timer.empty());
    EXPECT_EQ(jobs()[0].lastRun, yesterday());
}

TEST_F(TickTest, AModelessJobWindowStillOpenHoldsTheQueue)
{
    bool open = false;
    RegisterJobTarget(QStringLiteral("Transmit Updates"), {TargetKind::Modeless, [&open] {
                                                               open = true;
                                                               return true;
                                                           }, [&open] { return open; }, {}});
    addJob({QStringLiteral("Transmit Updates"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday(),
            {}, QStringLiteral("07:30:00")});

    SchedulerTick(host);
    EXPECT_TRUE(JobMode) << "the open window clears it when it is done";
    EXPECT_FALSE(JobRunning);
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true}));
    EXPECT_EQ(jobs()[0].lastRun, yesterday()) << "stamped when the window's work is done";

    // While the window is open the download, due as well, waits.
    host.calls.clear();
    SchedulerTick(host);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(jobs()[1].lastRun, yesterday());

    open = false;
    JobMode = false;
    setNow(m_now.addSecs(15));
    SchedulerTick(host);
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("download at North Depot")));
}

// The program killed while a job's window still works: the job was not done,
// so the restarted program runs it again, once, while its window lasts.
TEST_F(TickTest, AJobKilledBeforeItsWindowsWorkEndedRunsAgainOnce)
{
    for (const QString &name : {QStringLiteral("Export Yesterdays Transactions"), QStringLiteral("Transmit Updates")}) {
        SCOPED_TRACE(name.toStdString());
        clearJobs();
        setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
        bool open = false;
        int runs = 0;
        RegisterJobTarget(name, {TargetKind::Modeless, [&] {
                                     open = true;
                                     ++runs;
                                     return true;
                                 }, [&open] { return open; }, {}});
        addJob({name, kDaily, QStringLiteral("North Depot"), kPending, yesterday()});

        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            SchedulerTick(host);
            if (open)   // killed with the window at work
                kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(jobs()[0].lastRun, yesterday());

        // Started again, still in the job's minute.
        setNow(m_now.addSecs(15));
        SchedulerTick(host);
        EXPECT_EQ(runs, 1);
        setNow(m_now.addSecs(15));
        SchedulerTick(host);   // the window still at work
        open = false;
        JobMode = false;
        setNow(m_now.addSecs(15));
        const QDateTime done = m_now;
        SchedulerTick(host);
        EXPECT_EQ(jobs()[0].lastRun, done);
        setNow(m_now.addSecs(10));
        SchedulerTick(host);
        EXPECT_EQ(runs, 1);
        UnregisterJobTarget(name);
    }
}

// The program killed once a job's work was done, before anything after it
// (the window closing, the line hanging up, the next tick): the job was
// noted as run then, and the restarted program does not run it again in its
// window.
TEST_F(TickTest, AJobKilledAfterItsWorkWasDoneIsNotRunAgain)
{
    const struct {
        const char *name;
        bool modeless;   // else done by the main window's modal download window
    } cases[] = {
        {"Export Yesterdays Transactions", true},
        {"Transmit Updates", true},
        {"Download Transactions", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        clearJobs();
        setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
        bool open = false;
        int runs = 0;
        if (c.modeless)
            RegisterJobTarget(name, {TargetKind::Modeless, [&] {
                                         open = true;
                                         ++runs;
                                         return true;
                                     }, [&open] { return open; }, {}});
        // The window's work ends, and the program is killed as it closes.
        const pid_t program = getpid();
        host.onWork = [&runs, program] {
            ++runs;
            JobWorkDone();
            if (getpid() != program)
                ::kill(getpid(), SIGKILL);
        };
        addJob({name, kDaily, QStringLiteral("North Depot"), kPending, yesterday()});

        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            SchedulerTick(host);
            if (open) {
                JobWorkDone();
                ::kill(getpid(), SIGKILL);
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(jobs()[0].lastRun, m_now);

        // Started again, still in the job's minute.
        setNow(m_now.addSecs(15));
        SchedulerTick(host);
        EXPECT_EQ(runs, 0);
        host.onWork = {};
        if (c.modeless)
            UnregisterJobTarget(name);
    }
}

// A row an older program stored with an empty Job Name runs once and is
// stamped: only Last Run is written, so the table's checks of today do not
// refuse the row.
TEST_F(TickTest, RowWithAnEmptyJobNameIsStamped)
{
    {
        db::Database siteconfig = OpenSiteConfig();
        db::FieldDef name;
        for (const db::FieldDef &f : siteconfig.tableDef(kJobQueueTable).fields)
            if (db::compareText(f.name, kJobName) == 0)
                name = f;
        db::FieldDef lenient = name;
        lenient.allowZeroLength = true;
        siteconfig.alterField(kJobQueueTable, kJobName, lenient);
        addJob({QString(), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
        siteconfig.alterField(kJobQueueTable, kJobName, name);
    }
    clearJobLog();

    SchedulerTick(host);
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    for (int tick = 1; tick <= 2; ++tick) {
        setNow(m_now.addSecs(15));
        SchedulerTick(host);
    }
    EXPECT_EQ(jobLogLines().filter(QStringLiteral("Starting job ")).size(), 1)
        << jobLogLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(jobLogLines().filter(QStringLiteral("3315")).isEmpty());
}

TEST_F(TickTest, AJobWaitingForTheOperatorsWindowStaysDueAndChangesNoSite)
{
    QString waiting = QStringLiteral("Transmit Updates waits");
    int runs = 0;
    JobTarget target{TargetKind::Modal, [&runs] {
                         ++runs;
                         return true;
                     }, {}, {}};
    target.waiting = [&waiting] { return waiting; };
    RegisterJobTarget(QStringLiteral("Transmit Updates"), target);
    addJob({QStringLiteral("Transmit Updates"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});

    SchedulerTick(host);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(host.calls.isEmpty()) << "no site is selected under the operator's window";
    EXPECT_EQ(jobs()[0].lastRun, yesterday());
    EXPECT_EQ(jobLogLines(), QStringList{waiting});
    EXPECT_FALSE(JobMode);
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true}));

    waiting.clear();
    SchedulerTick(host);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(jobs()[0].lastRun, m_now);
}

TEST_F(TickTest, BusyLineLeavesTheRowToBeTriedAgainExceptMonthly)
{
    host.onWork = [] { DialBusy = 1; };
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    SchedulerTick(host);
    EXPECT_EQ(jobs()[0].lastRun, yesterday());
    SchedulerTick(host);
    EXPECT_EQ(host.calls.count(QStringLiteral("download at North Depot")), 2);
    EXPECT_EQ(jobs()[0].lastRun, yesterday());

    // Monthly: stamped anyway, and its site stays current.
    clearJobs();
    setNow(QDateTime(QDate(2024, 3, 1), QTime(7, 40)));
    addJob({QStringLiteral("Download Transactions"), kMonthly, QStringLiteral("South Yard"), kPending,
            QDateTime(QDate(2024, 1, 1), QTime(7, 30))});
    makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));
    host.calls.clear();
    SchedulerTick(host);
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("restore"), QStringLiteral("select South Yard"),
                                       QStringLiteral("restore"), QStringLiteral("download at South Yard")}));
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    EXPECT_EQ(CurrentSite, QStringLiteral("South Yard"));
}

TEST_F(TickTest, OperatorsSiteComesBackOrTheJobsSiteStays)
{
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("South Yard"), kPending, yesterday()});
    makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));
    SchedulerTick(host);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("download at South Yard")));
    EXPECT_EQ(CurrentSite, QStringLiteral("North Depot"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site1.mdb"));

    // With no site of the operator's, the job's site stays current.
    clearJobs();
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("South Yard"), kPending, yesterday()});
    ClearCurrentSiteState();
    SchedulerTick(host);
    EXPECT_EQ(CurrentSite, QStringLiteral("South Yard"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site2.mdb"));
}

TEST_F(TickTest, SiteThatCannotBeSelectedEndsTheJobAndIsStamped)
{
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("Closed Depot"), kPending, yesterday()});
    makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));
    SchedulerTick(host);
    EXPECT_EQ(jobLogLines(), (QStringList{QStringLiteral("Site Closed Depot Is No Longer Configured"),
                                          QStringLiteral("Starting job Download Transactions"),
                                          QStringLiteral("Site Was Not Selected")}));
    EXPECT_FALSE(host.calls.contains(QStringLiteral("download at Not Selected")));
    EXPECT_EQ(jobs()[0].lastRun, m_now);
    EXPECT_EQ(CurrentSite, QStringLiteral("North Depot")) << "the operator's site is selected again";
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
}

TEST_F(TickTest, AJobThatThrowsNeitherStopsTheQueueNorLeavesAFlagSet)
{
    // Inside the job: logged, the job ends and is stamped.
    host.onWork = [] { throw db::Error(3049, QStringLiteral("The database is damaged.")); };
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    makeCurrent(directSite(QStringLiteral("1"), QStringLiteral("North Depot")));
    SchedulerTick(host);
    EXPECT_EQ(jobLogLines(), (QStringList{QStringLiteral("Starting job Download Transactions"),
                                          QStringLiteral("The database is damaged.  3049"),
                                          QStringLiteral("Job Download Transactions Ended")}));
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true}));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
    EXPECT_EQ(jobs()[0].lastRun, m_now);

    // Around the job (the site selection): logged, Timer3 back on, flags clear.
    clearJobs();
    clearJobLog();
    host.onWork = nullptr;
    host.throwOnSelect = true;
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    SchedulerTick(host);
    EXPECT_EQ(jobLogLines(), QStringList{QStringLiteral("selection failed")});
    EXPECT_EQ(host.timer, (std::vector<bool>{false, true, false, true}));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
    EXPECT_EQ(jobs()[0].lastRun, yesterday());

    // And the next tick runs it.
    host.throwOnSelect = false;
    SchedulerTick(host);
    EXPECT_EQ(jobs()[0].lastRun, m_now);
}

TEST_F(TickTest, UnreadableQueueIsLoggedAndNothingRuns)
{
    QFile::remove(path(QStringLiteral("siteconfig.mdb")));
    SchedulerTick(host);
    ASSERT_EQ(jobLogLines().size(), 1);
    EXPECT_TRUE(jobLogLines()[0].endsWith(QLatin1String(" 3024"))) << jobLogLines()[0].toStdString();
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(host.timer.empty());
}

// Another connection holds siteconfig.mdb (a write transaction begun, or a
// read transaction open) when the job's Last Run is stamped: the job runs
// once in its window all the same, and the stamp is written once the file is
// free, with the time the job ran.
TEST_F(TickTest, LastRunThatCannotBeWrittenDoesNotRunTheJobAgain)
{
    for (const bool writeHeld : {true, false}) {
        SCOPED_TRACE(writeHeld ? "write transaction" : "read transaction");
        clearJobs();
        clearJobLog();
        host.calls.clear();
        setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
        addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
        const QDateTime ran = m_now;
        const int timeout = db::setBusyTimeout(0);
        std::optional<db::Database> other;
        host.onWork = [&] {
            // A read-only connection's transaction holds the read lock only.
            other = db::Database::open(path(QStringLiteral("siteconfig.mdb")),
                                       writeHeld ? db::Database::OpenMode::ReadWrite : db::Database::OpenMode::ReadOnly);
            other->beginTrans();
            if (writeHeld)
                other->execute(QStringLiteral("DELETE FROM \"jobqueue\" WHERE 0 = 1"));
            else
                other->queryValue(QStringLiteral("SELECT count(*) FROM \"jobqueue\""));
        };
        SchedulerTick(host);
        host.onWork = nullptr;
        EXPECT_EQ(jobs()[0].lastRun, yesterday());
        // Tried as the work ended, before the job's end line.
        ASSERT_EQ(jobLogLines().size(), 3);
        EXPECT_TRUE(jobLogLines()[1].endsWith(QLatin1String(" 3218"))) << jobLogLines()[1].toStdString();

        // Later ticks in the same minute, the file still held: no second run.
        for (int tick = 1; tick <= 2; ++tick) {
            setNow(m_now.addSecs(15));
            SchedulerTick(host);
        }
        EXPECT_EQ(host.calls.count(QStringLiteral("download at North Depot")), 1);

        // Free again: the next tick writes the stamp and runs nothing.
        other.reset();
        setNow(m_now.addSecs(15));
        SchedulerTick(host);
        EXPECT_EQ(host.calls.count(QStringLiteral("download at North Depot")), 1);
        EXPECT_EQ(jobs()[0].lastRun, ran);
        db::setBusyTimeout(timeout);
    }
}

// The same stamp held back, and the program killed before a later tick could
// write it: started again within the job's window, the job does not run a
// second time, and its stamp is written with the time it ran.
TEST_F(TickTest, LastRunHeldBackThenKilledDoesNotRunTheJobAgain)
{
    setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    const QDateTime ran = m_now;

    ASSERT_TRUE(tickHeldBackThenKilled(host));
    ASSERT_EQ(jobs()[0].lastRun, yesterday());

    // Started again, still in the job's minute, nothing held any more.
    setNow(m_now.addSecs(15));
    SchedulerTick(host);
    EXPECT_EQ(host.calls.count(QStringLiteral("download at North Depot")), 0);
    EXPECT_EQ(jobs()[0].lastRun, ran);
}

} // namespace
