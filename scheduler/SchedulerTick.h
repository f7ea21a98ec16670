#pragma once
// The scheduler tick (the event of the main window's Timer3, every 15 seconds
// while the job queue is on): finds the first Pending job that is due, makes
// its site current, runs it, puts the operator's site back (its row, found
// again as it stands) and stamps its
// Last Run; the stamp is written the moment the job's work is done (its
// window calls JobWorkDone), so that no kill after it runs the work again. At
// most one job per tick. A job whose target waits for a window
// of the operator's (JobWaiting) logs that line and stays due, unstamped.
// A Last Run that cannot be written (siteconfig.mdb held by another program)
// is logged and remembered for as long as the program runs: the row does not
// run again in that due window, and a later tick writes the stamp.

#include "scheduler/JobRunner.h"
#include "state/SharedState.h"

namespace scheduler {

// What the tick asks of the main window besides the runner's needs.
class TickHost : public JobHost {
public:
    // Switches Timer3 off (false) or on again (true: a new 15-second interval).
    virtual void setTimer(bool on) = 0;
    // SelectSiteForJob: makes the Sites row with this description current.
    virtual void selectSiteForJob(const QString &description) = 0;
    // After the job: the operator's site current again, the very row it was
    // (descriptions need not differ), as it stands now (RestoreSiteAfterJob).
    virtual void restoreSite(const SiteSelection &kept) = 0;
};

// One tick. Nothing starts while a job runs (JobRunning) or while the window
// of a modeless job is open. The tick holds no database open while the job
// runs; it switches Timer3 on again and clears JobRunning on every way out,
// an exception included, and writes any failure of its own to jobs.log.
void SchedulerTick(TickHost &host);

// The queue goes off: the operator's site comes back now if a job's window
// that kept the job's site current has closed since the last tick.
void SchedulerStopped(TickHost &host);

} // namespace scheduler
