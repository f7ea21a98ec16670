// The job runner with a fake main window and fake job targets.

#include "JobLog.h"

#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobRunner.h"
#include "scheduler/JobTargets.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace scheduler;

namespace {

// Records what the runner asked, and the flags at that moment.
class FakeHost : public JobHost {
public:
    // Logs a bare "restore" without touching flagsDuringWork, so the flags checked afterwards come
    // only from the work call that follows; the tests expect "restore" to come before that call.
    void restoreMainWindow() override { calls << QStringLiteral("restore"); }
    void downloadTransactions() override { record(QStringLiteral("download")); }
    void startTableDownloadJob(int kind) override { record(QStringLiteral("table %1").arg(kind)); }
    void startAllTablesDownloadJob() override { record(QStringLiteral("all tables")); }
    // The runner writes "Database Repaired and Compacted" only when this returns true, so
    // repairSucceeds decides whether that success line appears.
    bool repairDatabases() override
    {
        record(QStringLiteral("repair"));
        return repairSucceeds;
    }

    // Snapshots JobMode and JobRunning at the moment of the work call; each call overwrites the
    // pair, so it holds only the latest call's flags. Clearing JobMode afterwards stands in for
    // the target form finishing, which the runner needs before it can end the job with both flags
    // clear.
    void record(const QString &call)
    {
        calls << call;
        flagsDuringWork = {JobMode, JobRunning};
        // A modal target form clears JobMode when it is done.
        if (formsClearJobMode)
            JobMode = false;
    }

    QStringList calls;
    std::pair<bool, bool> flagsDuringWork{false, false};
    // Both switches start true; the tests here only ever set repairSucceeds to false.
    bool repairSucceeds = true;
    bool formsClearJobMode = true;
};

// Each test gets a new temporary program folder, so jobs.log starts absent. The shared flags are
// reset, the job log hooks are installed, no targets are registered and the clock is fixed. The
// current site is North Depot with a Direct connection, so site checks pass unless a test clears
// CurrentSite.
class RunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here stops SetUp, and gtest then skips the test body, so no test runs
        // against an invalid folder.
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        ResetSharedState();
        InstallJobLogHooks();
        ClearJobTargets();
        // Fixing the clock at 2024-05-30 02:00 makes the archive cutoff 20240301, which
        // ArchiveCutoffIsNinetyDaysBack checks.
        SetClock([] { return QDateTime(QDate(2024, 5, 30), QTime(2, 0)); });
        SetCurrentSite({QStringLiteral("North Depot"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                        QStringLiteral("Direct"), 1},
                       false);
    }
    void TearDown() override
    {
        ClearJobTargets();
        SetClock(nullptr);
        ResetSharedState();
        files::resetProgramFolder();
    }

    // A registered target that records its call and the flags then.
    void addTarget(const QString &name, TargetKind kind, bool result)
    {
        // Tests register the same name again to flip its result, which relies on a later
        // registration replacing the earlier one. The closure copies name and result and captures
        // this, so it writes into this fixture's targetCalls and targetFlags.
        JobTarget t;
        t.kind = kind;
        t.run = [this, name, result] {
            targetCalls << name;
            targetFlags = {JobMode, JobRunning};
            return result;
        };
        // Never reports a window as open, so ModelessJobOpen stays false for these targets.
        t.isOpen = [] { return false; };
        RegisterJobTarget(name, std::move(t));
    }

    QStringList started(const QString &name) { return {QStringLiteral("Starting job ") + name}; }
    // Builds the expected log lines. For example, startAndEnd("Defragment") gives "Starting job
    // Defragment" and then "Job Defragment Ended", with any between lines placed in the middle.
    QStringList startAndEnd(const QString &name, const QStringList &between = {})
    {
        return started(name) + between + QStringList{QStringLiteral("Job ") + name + QStringLiteral(" Ended")};
    }

    QTemporaryDir dir;
    ui::ScopedFakeServices boxes;
    FakeHost host;
    QStringList targetCalls;
    std::pair<bool, bool> targetFlags{false, false};
};

// Pairs a job name with the string FakeHost records for the call the runner should make.
struct HostJob {
    const char *name;
    const char *call;
};

// Each job the main window does, with its call: the table kinds follow the
// system's numbering, not the order of the names.
const HostJob kHostJobs[] = {
    {"Download Transactions", "download"},
    {"Download All Tables", "all tables"},
    {"Download Table Gen Config", "table 1"},
    {"Download Table Card", "table 2"},
    {"Download Table Department", "table 5"},
    {"Download Table Driver", "table 4"},
    {"Download Table Vehicle", "table 3"},
    {"Download Table Vehicle Class", "table 6"},
    {"Download Table FuelPos", "table 8"},
    {"Download Table Fuel Type", "table 7"},
};

// Clearing the calls and the log on each pass lets every job be checked alone. During the work
// both flags are true. Afterwards the fake form has cleared JobMode and the runner has cleared
// JobRunning. No message box may appear.
TEST_F(RunnerTest, EachModalJobRunsItsWindowInJobModeAndEndsWithBothFlagsClear)
{
    for (const HostJob &job : kHostJobs) {
        SCOPED_TRACE(job.name);
        const QString name = QString::fromLatin1(job.name);
        host.calls.clear();
        clearJobLog();

        RunJob(name, host);

        EXPECT_EQ(host.calls, (QStringList{QStringLiteral("restore"), QString::fromLatin1(job.call)}));
        EXPECT_EQ(host.flagsDuringWork, std::make_pair(true, true));
        EXPECT_FALSE(JobMode);
        EXPECT_FALSE(JobRunning);
        EXPECT_EQ(jobLogLines(), startAndEnd(name));
    }
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

// With no site selected, each site job logs its start and "Site Was Not Selected" and no end line.
// The host still receives one "restore" per job, so the restore happens before the site check. The
// registered Transmit Updates target is never called.
TEST_F(RunnerTest, SiteJobsWithoutASiteStopAtTheSiteCheck)
{
    CurrentSite = kNotSelected;
    addTarget(QStringLiteral("Transmit Updates"), TargetKind::Modeless, true);
    QStringList siteJobs{QStringLiteral("Transmit Updates")};
    for (const HostJob &job : kHostJobs)
        siteJobs << QString::fromLatin1(job.name);
    for (const QString &name : siteJobs) {
        SCOPED_TRACE(name.toStdString());
        clearJobLog();
        RunJob(name, host);
        EXPECT_EQ(jobLogLines(), started(name) << QStringLiteral("Site Was Not Selected"));
        EXPECT_FALSE(JobMode);
        EXPECT_FALSE(JobRunning);
    }
    EXPECT_EQ(host.calls, QStringList(siteJobs.size(), QStringLiteral("restore")));
    EXPECT_TRUE(targetCalls.isEmpty());
}

// Export, archive, repair and Transmit Tables all proceed with no site selected. The single beep
// comes from Transmit Tables.
TEST_F(RunnerTest, JobsWithoutASiteCheckRunWithNoSite)
{
    CurrentSite = kNotSelected;
    addTarget(QStringLiteral("Export Yesterdays Transactions"), TargetKind::Modeless, true);
    addTarget(QStringLiteral("Archive Transactions"), TargetKind::Modal, true);

    RunJob(QStringLiteral("Export Yesterdays Transactions"), host);
    RunJob(QStringLiteral("Archive Transactions"), host);
    RunJob(QStringLiteral("Repair/Compact DB"), host);
    RunJob(QStringLiteral("Transmit Tables"), host);

    EXPECT_EQ(targetCalls, (QStringList{QStringLiteral("Export Yesterdays Transactions"),
                                        QStringLiteral("Archive Transactions")}));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("repair")));
    EXPECT_EQ(boxes.fake.beeps, 1);
}

// A modeless target returning true leaves JobMode set for its window, yet the runner clears
// JobRunning and logs the end at once.
TEST_F(RunnerTest, ModelessTargetsKeepJobModeAndEndTheJobAtOnce)
{
    for (const char *n : {"Transmit Updates", "Export Yesterdays Transactions"}) {
        const QString name = QString::fromLatin1(n);
        SCOPED_TRACE(n);
        clearJobLog();
        targetCalls.clear();
        addTarget(name, TargetKind::Modeless, true);

        RunJob(name, host);

        EXPECT_EQ(targetCalls, QStringList{name});
        EXPECT_EQ(targetFlags, std::make_pair(true, true));
        EXPECT_TRUE(JobMode) << "the window clears it when its work is done";
        EXPECT_FALSE(JobRunning);
        EXPECT_EQ(jobLogLines(), startAndEnd(name));

        // A window that could not be opened leaves nothing running.
        JobMode = false;
        // Re-registered to return false, as a window that failed to open. The runner must then
        // clear JobMode itself.
        clearJobLog();
        addTarget(name, TargetKind::Modeless, false);
        RunJob(name, host);
        EXPECT_FALSE(JobMode);
        EXPECT_FALSE(JobRunning);
        EXPECT_EQ(jobLogLines(), startAndEnd(name));
    }
}

// ClearJobTargets in SetUp leaves these names unregistered, so the runner logs "<name> is not
// available in this version" between its start and end lines.
TEST_F(RunnerTest, MissingTargetsAreReportedAsNotAvailable)
{
    for (const char *n : {"Transmit Updates", "Export Yesterdays Transactions", "Archive Transactions"}) {
        const QString name = QString::fromLatin1(n);
        SCOPED_TRACE(n);
        clearJobLog();
        RunJob(name, host);
        EXPECT_EQ(jobLogLines(), startAndEnd(name, {name + QStringLiteral(" is not available in this version")}));
        EXPECT_FALSE(JobMode);
        EXPECT_FALSE(JobRunning);
    }
}

// Success lines appear only when the target or the host returns true. The second round, with both
// returning false, logs just the start and end lines.
TEST_F(RunnerTest, ArchiveAndRepairReportSuccessOnlyWhenTheyDidTheirWork)
{
    const QString archive = QStringLiteral("Archive Transactions");
    const QString repair = QStringLiteral("Repair/Compact DB");
    addTarget(archive, TargetKind::Modal, true);
    RunJob(archive, host);
    RunJob(repair, host);
    EXPECT_EQ(jobLogLines(),
              startAndEnd(archive, {QStringLiteral("Transactions earlier than 90 days archived")})
                  + startAndEnd(repair, {QStringLiteral("Database Repaired and Compacted")}));
    EXPECT_EQ(targetFlags, std::make_pair(true, true));

    clearJobLog();
    addTarget(archive, TargetKind::Modal, false);
    host.repairSucceeds = false;
    RunJob(archive, host);
    RunJob(repair, host);
    EXPECT_EQ(jobLogLines(), startAndEnd(archive) + startAndEnd(repair));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
}

// The cutoff is a yyyymmdd number 90 days before today. For example, from 2024-05-30 back to
// 2024-03-01 is 31 + 30 + 29 = 90 days. The cases cross a leap February (2024-03-31 gives
// 20240101), a common February (2025-03-31 gives 20241231) and a year boundary.
TEST_F(RunnerTest, ArchiveCutoffIsNinetyDaysBack)
{
    const struct {
        QDate today;
        int32_t cutoff;
    } cases[] = {
        {QDate(2024, 5, 30), 20240301},
        {QDate(2025, 5, 30), 20250301},
        {QDate(2024, 3, 31), 20240101},
        {QDate(2025, 3, 31), 20241231},
        {QDate(2024, 1, 1), 20231003},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArchiveCutoffFor(c.today), c.cutoff) << c.today.toString(Qt::ISODate).toStdString();

    // The job sets it from the scheduler's clock before the archive runs.
    int32_t seen = 0;
    // The target reads the global ArchiveCutoff only when it runs, so seeing 20240301 shows the
    // runner set it from the fixture clock before calling run.
    RegisterJobTarget(QStringLiteral("Archive Transactions"), {TargetKind::Modal, [&seen] {
                                                                   seen = ArchiveCutoff;
                                                                   return true;
                                                               }, {}});
    RunJob(QStringLiteral("Archive Transactions"), host);
    EXPECT_EQ(seen, 20240301);
}

// Name lookup is case-sensitive, so the lowercase name and the unknown "Defragment" only log start
// and end. Each of the three gets just "restore" from the host.
TEST_F(RunnerTest, TransmitTablesBeepsAndAnUnknownNameOnlyStartsAndEnds)
{
    RunJob(QStringLiteral("Transmit Tables"), host);
    EXPECT_EQ(boxes.fake.beeps, 1);
    RunJob(QStringLiteral("download transactions"), host);   // names compare exactly
    RunJob(QStringLiteral("Defragment"), host);
    EXPECT_EQ(jobLogLines(), startAndEnd(QStringLiteral("Transmit Tables"))
                                 + startAndEnd(QStringLiteral("download transactions"))
                                 + startAndEnd(QStringLiteral("Defragment")));
    EXPECT_EQ(host.calls, QStringList(3, QStringLiteral("restore")));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
}

// A thrown db::Error is logged as its message, two spaces, then its code. The job still logs its
// end and clears both flags.
TEST_F(RunnerTest, WorkThatThrowsIsLoggedAndTheJobStillEnds)
{
    RegisterJobTarget(QStringLiteral("Archive Transactions"),
                      {TargetKind::Modal, []() -> bool { throw db::Error(3024, QStringLiteral("Could not find file 'archive.mdb'.")); }, {}});
    RunJob(QStringLiteral("Archive Transactions"), host);
    EXPECT_EQ(jobLogLines(), startAndEnd(QStringLiteral("Archive Transactions"),
                                         {QStringLiteral("Could not find file 'archive.mdb'.  3024")}));
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(JobRunning);
}

// OfferedJobNames is returned by reference. It holds 14 names in a fixed order, and Transmit
// Tables is left out even though RunJob handles it.
TEST(JobNames, TheEditorOffersFourteenInItsOrder)
{
    const QStringList &names = OfferedJobNames();
    ASSERT_EQ(names.size(), 14);
    EXPECT_EQ(names.first(), QStringLiteral("Transmit Updates"));
    EXPECT_EQ(names[11], QStringLiteral("Download Table Fuel Type"));
    EXPECT_EQ(names.last(), QStringLiteral("Repair/Compact DB"));
    EXPECT_FALSE(names.contains(QStringLiteral("Transmit Tables")));
}

// ModelessJobOpen calls each modeless target's isOpen when asked, so flipping open after
// registration changes the answer. The modal target, with an empty isOpen, never counts.
// Unregistering removes one name, and ClearJobTargets empties the registry.
TEST(JobTargets, RegistryFindsByExactNameAndTellsOpenModelessWindows)
{
    ClearJobTargets();
    bool open = false;
    RegisterJobTarget(QStringLiteral("Transmit Updates"),
                      {TargetKind::Modeless, [] { return true; }, [&open] { return open; }});
    RegisterJobTarget(QStringLiteral("Archive Transactions"), {TargetKind::Modal, [] { return true; }, {}});
    EXPECT_NE(FindJobTarget(QStringLiteral("Transmit Updates")), nullptr);
    EXPECT_EQ(FindJobTarget(QStringLiteral("transmit updates")), nullptr);
    EXPECT_FALSE(ModelessJobOpen());
    open = true;
    EXPECT_TRUE(ModelessJobOpen());
    UnregisterJobTarget(QStringLiteral("Transmit Updates"));
    EXPECT_FALSE(ModelessJobOpen());
    ClearJobTargets();
    EXPECT_EQ(FindJobTarget(QStringLiteral("Archive Transactions")), nullptr);
}

} // namespace
