#include "scheduler/SchedulerTick.h"

#include "platform/db/Database.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SitesTable.h"

namespace scheduler {

namespace {

void runRow(const JobRow &row, TickHost &host)
{
    // The operator's own window comes first: the job stays due, unstamped,
    // and no site changes under that window.
    if (const QString waiting = JobWaiting(row.jobName); !waiting.isEmpty()) {
        WriteJobLog(waiting);
        return;
    }
    const bool monthly = row.frequency == kMonthly;
    host.restoreMainWindow();
    const QString kept = CurrentSite;
    host.selectSiteForJob(row.siteDescription);
    RunJob(row.jobName, host);
    // A Monthly job leaves its own site current and is stamped even when the
    // line was busy; the others put the operator's site back and try again
    // while their window lasts when the line was busy.
    if (!monthly) {
        if (kept != kNotSelected)
            host.selectSiteForJob(kept);
        if (DialBusy == 1)
            return;
    }
    db::Database siteconfig = OpenSiteConfig();
    StampLastRun(siteconfig, row.bookmark, Now());
}

} // namespace

void SchedulerTick(TickHost &host)
{
    // A modeless job's window still works on the line after its job ended.
    if (JobRunning || ModelessJobOpen())
        return;
    DialBusy = 0;

    bool timerOff = false;
    try {
        std::optional<JobRow> due;
        {
            db::Database siteconfig = OpenSiteConfig();
            const std::vector<JobRow> rows = ReadJobRows(siteconfig);
            if (rows.empty())
                return;
            host.setTimer(false);
            timerOff = true;
            due = FirstDueJob(siteconfig, rows, Now());
        }
        // No database stays open while the job runs.
        if (due)
            runRow(*due, host);
    } catch (const db::Error &e) {
        WriteJobLog(DbErrorText(e));
    } catch (const std::exception &e) {
        WriteJobLog(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    if (!timerOff)
        return;
    // One failed job must not stop the queue.
    JobRunning = false;
    if (!ModelessJobOpen())
        JobMode = false;
    host.setTimer(true);
}

} // namespace scheduler
