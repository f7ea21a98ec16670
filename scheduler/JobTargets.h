#pragma once
// The registry of job targets: the work that the job runner starts for a job
// name but that belongs to another subsystem ("Transmit Updates",
// "Export Yesterdays Transactions", "Archive Transactions").
//
// The subsystem that owns the work registers it under the job name, from a
// registration function of its own that the program calls once at start-up
// (see startup::ConnectSubsystems() in app/StartupSteps.cpp). It includes only this
// header: the scheduler never includes the target's form, and the target never
// includes the scheduler's.
//
// A name with no target is still a valid job: the runner writes
// "<name> is not available in this version" to jobs.log and ends the job.

#include <QString>
#include <functional>

namespace scheduler {

enum class TargetKind {
    // run() does the whole work and returns when it is over (a procedure, or a
    // window shown modally). The runner clears JobMode after it.
    Modal,
    // run() opens a window that does the work later, on its own timer, and
    // returns at once. The window clears JobMode when it is done; until it has
    // closed, the scheduler starts no other job.
    Modeless,
};

struct JobTarget {
    TargetKind kind = TargetKind::Modal;
    // Called with JobMode and JobRunning set and the job's site current.
    // Modal: true when the work succeeded. Modeless: true when the window is
    // open (false: nothing was opened, and the runner clears JobMode).
    // Messages go to jobs.log (ui::msgBox does that while JobMode is set).
    std::function<bool()> run;
    // Modeless only: whether the window opened by run() is still open.
    std::function<bool()> isOpen;
    // Optional: the jobs.log line while the work cannot start now (the
    // operator has its window open); empty when it can.
    std::function<QString()> waiting;
};

// Registers (or replaces) the target of a job name, compared exactly.
void RegisterJobTarget(const QString &jobName, JobTarget target);
void UnregisterJobTarget(const QString &jobName);
// The target of a job name, or nullptr when none is registered.
const JobTarget *FindJobTarget(const QString &jobName);
// The waiting line of the job's target; empty when the job can start now or
// has no target.
QString JobWaiting(const QString &jobName);
// Whether the window of any modeless target is open.
bool ModelessJobOpen();
// Forgets every target (tests).
void ClearJobTargets();

} // namespace scheduler
