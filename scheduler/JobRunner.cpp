/*
 * Maps a Job Name to a JobSpec through the kJobs table and runs it. RunJob restores the main
 * window, sets JobMode and JobRunning, and checks the site when the spec needs one. It then calls
 * the JobHost for the downloads and the repair, or the registered target for the archive, the
 * export and Transmit Updates. Failures go to the job log. Unless a modeless target took the work,
 * RunJob itself calls JobWorkDone and clears both flags.
 */
#include "scheduler/JobRunner.h"

#include "platform/db/Error.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"

#include <QLatin1String>

namespace scheduler {

namespace {

// Pairs a Latin-1 job name with its spec; JobSpecFor compares the name exactly.
struct NamedJob {
    const char *name;
    JobSpec spec;
};

// The editor's fourteen names in their order, then the one only the runner knows.
const NamedJob kJobs[] = {
    {"Transmit Updates", {JobWork::TransmitUpdates, 0, true}},
    {"Download Transactions", {JobWork::DownloadTransactions, 0, true}},
    {"Export Yesterdays Transactions", {JobWork::ExportYesterday, 0, false}},
    {"Download All Tables", {JobWork::DownloadAllTables, 0, true}},
    {"Download Table Gen Config", {JobWork::DownloadTable, 1, true}},
    {"Download Table Card", {JobWork::DownloadTable, 2, true}},
    {"Download Table Department", {JobWork::DownloadTable, 5, true}},
    {"Download Table Driver", {JobWork::DownloadTable, 4, true}},
    {"Download Table Vehicle", {JobWork::DownloadTable, 3, true}},
    {"Download Table Vehicle Class", {JobWork::DownloadTable, 6, true}},
    {"Download Table FuelPos", {JobWork::DownloadTable, 8, true}},
    {"Download Table Fuel Type", {JobWork::DownloadTable, 7, true}},
    {"Archive Transactions", {JobWork::ArchiveTransactions, 0, false}},
    {"Repair/Compact DB", {JobWork::RepairDatabases, 0, false}},
    {"Transmit Tables", {JobWork::TransmitTables, 0, false}},
};
// OfferedJobNames takes the first kOffered entries of kJobs. A new offered name must therefore go
// before Transmit Tables, and this count must rise with it.
constexpr int kOffered = 14;

// Runs a registered target; false when there is none.
bool runTarget(const QString &name, bool *modelessOpen)
{
    const JobTarget *target = FindJobTarget(name);
    if (!target || !target->run) {
        WriteJobLog(name + QStringLiteral(" is not available in this version"));
        return false;
    }
    const bool ok = target->run();
    // Set true only when run succeeded for a Modeless target; a caller passing nullptr learns
    // nothing of the kind.
    if (modelessOpen)
        *modelessOpen = ok && target->kind == TargetKind::Modeless;
    return ok;
}

} // namespace

const QStringList &OfferedJobNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (int i = 0; i < kOffered; ++i)
            out << QString::fromLatin1(kJobs[i].name);
        return out;
    }();
    return names;
}

JobSpec JobSpecFor(const QString &name)
{
    for (const NamedJob &job : kJobs)
        if (name == QLatin1String(job.name))
            return job.spec;
    // An unknown name gets Unknown work that needs no site, so RunJob starts nothing but still
    // writes its start and end lines.
    return {};
}

int32_t ArchiveCutoffFor(const QDate &today)
{
    // QDate::addDays crosses month and year ends, so the cutoff is 90 calendar days back.
    return vb::NumericDateOf(today.addDays(-90));
}

void RunJob(const QString &name, JobHost &host)
{
    host.restoreMainWindow();
    JobMode = true;
    JobRunning = true;
    WriteJobLog(QStringLiteral("Starting job ") + name);

    const JobSpec spec = JobSpecFor(name);
    // This early return writes no end line and skips JobWorkDone.
    if (spec.needsSite && CurrentSite == kNotSelected) {
        WriteJobLog(QStringLiteral("Site Was Not Selected"));
        JobMode = false;
        JobRunning = false;
        return;
    }

    // Whether a modeless window now does the work: it clears JobMode itself.
    bool modelessOpen = false;
    // db::Error is caught first so it gets its own text through DbErrorText; any other standard
    // exception logs its what() text.
    try {
        switch (spec.work) {
        case JobWork::DownloadTransactions:
            host.downloadTransactions();
            break;
        case JobWork::DownloadAllTables:
            host.startAllTablesDownloadJob();
            break;
        case JobWork::DownloadTable:
            host.startTableDownloadJob(spec.tableKind);
            break;
        case JobWork::TransmitTables:
            // Transmit Tables does nothing but beep.
            ui::beep();
            break;
        case JobWork::ArchiveTransactions:
            // Set before the target runs so the archive reads this job's cutoff; it is taken from
            // Now, so a test clock moves it.
            ArchiveCutoff = ArchiveCutoffFor(Now().date());
            if (runTarget(name, nullptr))
                WriteJobLog(QStringLiteral("Transactions earlier than 90 days archived"));
            break;
        case JobWork::RepairDatabases:
            if (host.repairDatabases())
                WriteJobLog(QStringLiteral("Database Repaired and Compacted"));
            break;
        case JobWork::TransmitUpdates:
        case JobWork::ExportYesterday:
            runTarget(name, &modelessOpen);
            break;
        case JobWork::Unknown:
            break;
        }
    } catch (const db::Error &e) {
        WriteJobLog(DbErrorText(e));
    } catch (const std::exception &e) {
        WriteJobLog(QString::fromLocal8Bit(e.what()));
    }
    // The work this call did (or gave up) is over; a window that did it has
    // said so already, a modeless one says so when its own work ends.
    if (!modelessOpen)
        JobWorkDone();

    JobRunning = false;
    if (!modelessOpen)
        JobMode = false;
    WriteJobLog(QStringLiteral("Job ") + name + QStringLiteral(" Ended"));
}

} // namespace scheduler
