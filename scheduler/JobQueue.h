#pragma once
// The jobqueue table of siteconfig.mdb and the scheduler's due tests, apart
// from any window. One row per scheduled job; the tick reads them in stored
// order and runs the first Pending row that is due.
//
// Distances between two moments count the hour, midnight or minute boundaries
// between them on the local wall clock (10:59:50 and 11:00:05 are one hour and
// one minute apart). Times of day carry no date: 23:59 and 00:00 are 1439
// minutes apart.

#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

namespace db { class Database; }

namespace scheduler {

// The table and its fields, as the job list shows them.
inline const QString kJobQueueTable = QStringLiteral("jobqueue");
inline const QString kJobName = QStringLiteral("Job Name");
inline const QString kFrequency = QStringLiteral("Frequency");
inline const QString kSiteDescription = QStringLiteral("Site Description");
inline const QString kDay = QStringLiteral("Day");
inline const QString kTime = QStringLiteral("Time");
inline const QString kStatus = QStringLiteral("Status");
inline const QString kLastRun = QStringLiteral("Last Run");

inline const QString kHourly = QStringLiteral("Hourly");
inline const QString kDaily = QStringLiteral("Daily");
inline const QString kWeekly = QStringLiteral("Weekly");
inline const QString kMonthly = QStringLiteral("Monthly");
inline const QString kPending = QStringLiteral("Pending");
inline const QString kInactive = QStringLiteral("Inactive");

// One jobqueue row as the tick reads it. A null text field reads as "".
struct JobRow {
    db::Bookmark bookmark = 0;
    QString jobName;
    QString frequency;
    QString siteDescription;
    QString status;
    std::optional<QDateTime> lastRun;   // empty: never run
    QString day;
    QString time;
};

// The time of day a Time text holds: "h:mm" or "h:mm:ss" (blanks around it
// allowed), hours 0 to 23, minutes and seconds 0 to 59. Anything else: none.
std::optional<QTime> ParseTimeOfDay(const QString &text);

// Boundaries between two moments (never negative).
qint64 HoursApart(const QDateTime &a, const QDateTime &b);
qint64 DaysApart(const QDateTime &a, const QDateTime &b);
// Minutes between two times of day, without a date.
int MinutesApart(const QTime &a, const QTime &b);

// Sunday 1 ... Saturday 7 for a day name compared upper-cased ("MONDAY",
// "monday", "Monday"); 0 for anything else.
int WeekdayNumber(const QString &dayName);
// Today's number in the same count.
int WeekdayNumber(const QDate &date);

// The due test of the row's Frequency at `now`. Frequency and Status compare
// exactly, letter case included; a row that is not Pending is never due, nor is
// one whose Time is no time of day or whose Weekly Day is no weekday.
bool IsDue(const JobRow &row, const QDateTime &now);
// Every condition of the due test but the distance from Last Run.
bool DueWindowOpen(const JobRow &row, const QDateTime &now);

// Every row of the table in stored order, with every field but Last Run
// (lastRun stays empty).
std::vector<JobRow> ReadJobRows(db::Database &siteconfig);
// The Last Run of the row with this bookmark; empty when it holds none.
std::optional<QDateTime> ReadLastRun(db::Database &siteconfig, db::Bookmark bookmark);
// The first of the rows (in their order) that is due at `now`, with its Last
// Run, which is read only for the rows whose due window is open.
std::optional<JobRow> FirstDueJob(db::Database &siteconfig, const std::vector<JobRow> &rows, const QDateTime &now);
// Sets the Last Run of the row with this bookmark, never to an earlier one
// than it holds. False when nothing was written (the row is gone, or its Last
// Run is `when` or later).
bool StampLastRun(db::Database &siteconfig, db::Bookmark bookmark, const QDateTime &when);

// The row of a job as the job list shows it: equal in Job Name, Frequency,
// Site Description and Time.
db::Criteria ListedJobCriteria(const QString &name, const QString &frequency, const QString &site,
                               const QString &time);

// The scheduler's clock: the current local date and time unless a test set
// another. nullptr puts the real clock back.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

} // namespace scheduler
