#include "scheduler/SchedulerTick.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace scheduler {

namespace {

// Runs whose Last Run could not be written (another program held
// siteconfig.mdb): kept so that the row does not run again in the same due
// window, and stamped by a later tick once the file can be written. They are
// kept in a file beside siteconfig.mdb as well, so that a program killed or
// ended before that tick does not run the job again after its restart.
struct UnstampedRun {
    QString file;      // the siteconfig.mdb the row is in
    JobRow row;
    QDateTime ranAt;
};

std::vector<UnstampedRun> &unstampedRuns()
{
    static std::vector<UnstampedRun> runs;
    return runs;
}

QString siteConfigFile() { return files::programPath(QStringLiteral("siteconfig.mdb")); }
QString unstampedRunsFile() { return files::programPath(QStringLiteral("jobstamps.pending")); }

bool sameJob(const JobRow &a, const JobRow &b)
{
    return a.bookmark == b.bookmark && a.jobName == b.jobName && a.frequency == b.frequency
        && a.siteDescription == b.siteDescription && a.day == b.day && a.time == b.time;
}

// Writes the remembered runs to their file (none: no file). A file that
// cannot be written is logged: the runs are then kept in memory only.
void saveUnstampedRuns()
{
    const QString path = unstampedRunsFile();
    try {
        if (unstampedRuns().empty()) {
            if (files::exists(path))
                files::deleteFile(path);
            return;
        }
        QJsonArray list;
        for (const UnstampedRun &run : unstampedRuns()) {
            list.append(QJsonObject{{QStringLiteral("file"), run.file},
                                    {QStringLiteral("ranAt"), run.ranAt.toString(Qt::ISODateWithMs)},
                                    {QStringLiteral("bookmark"), QString::number(run.row.bookmark)},
                                    {QStringLiteral("jobName"), run.row.jobName},
                                    {QStringLiteral("frequency"), run.row.frequency},
                                    {QStringLiteral("siteDescription"), run.row.siteDescription},
                                    {QStringLiteral("day"), run.row.day},
                                    {QStringLiteral("time"), run.row.time}});
        }
        // Every user whose program runs the jobs of this folder reads it, as
        // they read siteconfig.mdb: a note one of them cannot read would run
        // its job again.
        files::writeWholeFile(path, QJsonDocument(list).toJson(), siteConfigFile());
    } catch (const vb::Error &e) {
        WriteJobLog(e.description());
    }
}

// Takes the runs an earlier run of the program remembered and did not stamp.
void loadUnstampedRuns()
{
    QByteArray bytes;
    try {
        bytes = files::readName(unstampedRunsFile());
    } catch (const files::PlantedName &e) {
        // Neither opened nor waited on.
        WriteJobLog(e.description());
        return;
    }
    std::vector<UnstampedRun> &runs = unstampedRuns();
    for (const QJsonValue &value : QJsonDocument::fromJson(bytes).array()) {
        const QJsonObject o = value.toObject();
        UnstampedRun run;
        run.file = o.value(QStringLiteral("file")).toString();
        run.ranAt = QDateTime::fromString(o.value(QStringLiteral("ranAt")).toString(), Qt::ISODateWithMs);
        run.row.bookmark = o.value(QStringLiteral("bookmark")).toString().toLongLong();
        run.row.jobName = o.value(QStringLiteral("jobName")).toString();
        run.row.frequency = o.value(QStringLiteral("frequency")).toString();
        run.row.siteDescription = o.value(QStringLiteral("siteDescription")).toString();
        run.row.day = o.value(QStringLiteral("day")).toString();
        run.row.time = o.value(QStringLiteral("time")).toString();
        if (!run.ranAt.isValid())
            continue;
        const bool known = std::any_of(runs.begin(), runs.end(), [&](const UnstampedRun &r) {
            return r.file == run.file && sameJob(r.row, run.row);
        });
        if (!known)
            runs.push_back(run);
    }
}

// Remembers a run whose stamp is not written, in place of an earlier one of its row.
void rememberUnstampedRun(const QString &file, const JobRow &row, const QDateTime &ranAt)
{
    std::vector<UnstampedRun> &runs = unstampedRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const UnstampedRun &r) { return sameJob(r.row, row); }),
               runs.end());
    runs.push_back({file, row, ranAt});
    saveUnstampedRuns();
}

void stampLastRun(const JobRow &row)
{
    const QDateTime ranAt = Now();
    try {
        db::Database siteconfig = OpenSiteConfig();
        StampLastRun(siteconfig, row.bookmark, ranAt);
    } catch (const db::Error &e) {
        WriteJobLog(DbErrorText(e));
        rememberUnstampedRun(siteConfigFile(), row, ranAt);
    }
}

// The run of a job, from its start until it is stamped or its window has
// closed. Its Last Run is written the moment its work is done (JobWorkDone):
// a program killed before that runs the job again within its window, one
// killed after it does not.
struct RunningJob {
    QString file;
    JobRow row;
    bool monthly = false;
    bool stamped = false;   // done with: written, remembered, or held back for a busy line
};

std::optional<RunningJob> &runningJob()
{
    static std::optional<RunningJob> run;
    return run;
}

void endRun()
{
    SetJobWorkDone({});
    runningJob().reset();
}

// The work of the running job is done: stamped now, unless the line was busy
// for a job that is then tried again.
void stampWorkDone()
{
    std::optional<RunningJob> &run = runningJob();
    if (!run || run->stamped)
        return;
    run->stamped = true;
    if (run->monthly || DialBusy != 1)
        stampLastRun(run->row);
}

// The window of a modeless run has closed without saying its work was done:
// its stamp goes with the remembered runs (written by this tick when the file
// can be written), unless the line was busy for a job that is then tried again.
void finishOpenRun()
{
    std::optional<RunningJob> &run = runningJob();
    if (!run)
        return;
    if (!run->stamped && (run->monthly || DialBusy != 1))
        rememberUnstampedRun(run->file, run->row, Now());
    endRun();
}

// Stamps the runs remembered for these rows; forgets those whose row is gone
// or changed. What still cannot be written stays remembered.
void stampUnstampedRuns(db::Database &siteconfig, const std::vector<JobRow> &rows)
{
    loadUnstampedRuns();
    std::vector<UnstampedRun> &runs = unstampedRuns();
    const size_t before = runs.size();
    const QString file = siteConfigFile();
    for (auto it = runs.begin(); it != runs.end();) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const JobRow &r) { return sameJob(r, it->row); });
        // Gone or changed.
        if (it->file != file || row == rows.end()) {
            it = runs.erase(it);
            continue;
        }
        try {
            // A row stamped since with this run or a later one keeps its
            // Last Run (a note that could not be removed comes back at
            // every tick).
            StampLastRun(siteconfig, it->row.bookmark, it->ranAt);
            it = runs.erase(it);
        } catch (const db::Error &) {
            ++it;   // still held: the next tick tries again
        }
    }
    if (runs.size() != before)
        saveUnstampedRuns();
}

// The rows a remembered run does not keep from being due.
std::vector<JobRow> notRunInTheirWindow(const std::vector<JobRow> &rows, const QDateTime &now)
{
    std::vector<JobRow> out;
    for (const JobRow &row : rows) {
        bool ran = false;
        for (const UnstampedRun &run : unstampedRuns()) {
            if (sameJob(run.row, row)) {
                JobRow asRun = row;
                asRun.lastRun = run.ranAt;
                ran = !IsDue(asRun, now);
            }
        }
        if (!ran)
            out.push_back(row);
    }
    return out;
}

// The operator's site, to come back once the window of a job that still does
// its work there has closed: until then that window works on the job's site.
std::optional<SiteSelection> &siteToRestore()
{
    static std::optional<SiteSelection> site;
    return site;
}

void restoreOnceWindowClosed(TickHost &host)
{
    if (ModelessJobOpen() || !siteToRestore())
        return;
    const SiteSelection kept = *siteToRestore();
    siteToRestore().reset();
    host.restoreSite(kept);
}

void runRow(const JobRow &row, TickHost &host)
{
    // The operator's own window comes first: the job stays due, unstamped,
    // and no site changes under that window.
    if (const QString waiting = JobWaiting(row.jobName); !waiting.isEmpty()) {
        WriteJobLog(waiting);
        return;
    }
    const bool monthly = row.frequency == kMonthly;
    // The run ends here, unless a window still does its work.
    struct RunEnd {
        bool windowOpen = false;
        ~RunEnd()
        {
            if (!windowOpen)
                endRun();
        }
    } end;
    runningJob() = RunningJob{siteConfigFile(), row, monthly};
    SetJobWorkDone(&stampWorkDone);
    host.restoreMainWindow();
    // The operator's site is a row: two rows may share a description.
    const bool operatorsSite = !CurrentSite.isEmpty() && CurrentSite != kNotSelected;
    const SiteSelection kept = CurrentSiteSelection();
    host.selectSiteForJob(row.siteDescription);
    RunJob(row.jobName, host);
    // A Monthly job leaves its own site current and is stamped even when the
    // line was busy; the others put the operator's site back (once their
    // window has closed) and try again while their window lasts when the
    // line was busy.
    if (!monthly) {
        if (operatorsSite) {
            siteToRestore() = kept;
            restoreOnceWindowClosed(host);
        }
        if (DialBusy == 1)
            return;
    }
    // A window still doing the job's work: stamped when it is done.
    if (ModelessJobOpen()) {
        end.windowOpen = true;
        return;
    }
    // A job whose work never said it was done (given up before it began).
    stampWorkDone();
}

} // namespace

void SchedulerTick(TickHost &host)
{
    // A modeless job's window still works on the line after its job ended.
    if (JobRunning || ModelessJobOpen())
        return;
    finishOpenRun();
    restoreOnceWindowClosed(host);
    DialBusy = 0;

    bool timerOff = false;
    try {
        std::optional<JobRow> due;
        {
            db::Database siteconfig = OpenSiteConfig();
            const std::vector<JobRow> rows = ReadJobRows(siteconfig);
            stampUnstampedRuns(siteconfig, rows);
            if (rows.empty())
                return;
            host.setTimer(false);
            timerOff = true;
            due = FirstDueJob(siteconfig, notRunInTheirWindow(rows, Now()), Now());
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

void SchedulerStopped(TickHost &host)
{
    restoreOnceWindowClosed(host);
}

} // namespace scheduler
