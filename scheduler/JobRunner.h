#pragma once
// The job runner: turns a Job Name of the queue into work. It marks the run as
// unattended (JobMode, JobRunning), writes the start and end of every job to
// jobs.log, and starts the job's work: the transaction and table downloads
// and the repair through the main window (JobHost), Transmit Updates, the
// export and the archive through the registry of job targets (JobTargets.h).

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace scheduler {

// What the runner asks of the main window and the download windows.
class JobHost {
public:
    virtual ~JobHost() = default;
    // Puts a minimised main window back to its normal state.
    virtual void restoreMainWindow() = 0;
    // The "Download Transactions" job: the download window with its job timer
    // on, shown modally by the main window's download handler; returns when it
    // has closed.
    virtual void downloadTransactions() = 0;
    // StartTableDownloadJob / StartAllTablesDownloadJob: the table download
    // window shown modally with its job timer on; returns when it has closed.
    virtual void startTableDownloadJob(int kind) = 0;
    virtual void startAllTablesDownloadJob() = 0;
    // The main window's repair handler; true when every database was repaired.
    virtual bool repairDatabases() = 0;
};

// The job names the job editor offers, in its order.
const QStringList &OfferedJobNames();

// The names the runner knows and what each one does.
enum class JobWork {
    TransmitUpdates,
    DownloadTransactions,
    ExportYesterday,
    DownloadAllTables,
    DownloadTable,
    ArchiveTransactions,
    RepairDatabases,
    TransmitTables,
    Unknown,
};
struct JobSpec {
    JobWork work = JobWork::Unknown;
    int tableKind = 0;       // DownloadTable: 1 to 8
    bool needsSite = false;
};
// Compared exactly, letter case included.
JobSpec JobSpecFor(const QString &name);

// The last day the archive job moves: today minus 90 days, as yyyymmdd.
int32_t ArchiveCutoffFor(const QDate &today);

// Runs one job. JobRunning is clear when it returns, whatever happened; JobMode
// too, except after a modeless target that opened its window (which clears it
// itself). A failure of the work, an exception included, is written to
// jobs.log and the job's end line follows.
void RunJob(const QString &name, JobHost &host);

} // namespace scheduler
