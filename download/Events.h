#pragma once
// The Events table of a site database: a short history of what the program
// did with the site's unit. Rows are added and purged, never changed.

#include <QDate>
#include <QDateTime>
#include <QString>

// Days an Events row is kept.
inline constexpr int EventsKeptDays = 90;

// Rows dated before this moment are purged: midnight of today less 90 days.
QDateTime EventsPurgeCutoff(const QDate &today);

// Adds one row (Date/Time now, the event text) to the Events table of the
// database file. Throws db::Error.
void AddEvent(const QString &siteDbPath, const QString &event, const QDateTime &when);

// Deletes the Events rows of the file dated before the cut-off of `today`.
// Returns the number of rows deleted. Throws db::Error.
int PurgeEventsBefore(const QString &siteDbPath, const QDate &today);

// Purges the current site's Events table (SiteDbName in the program folder)
// of rows older than 90 days. Reports nothing to the operator; in an
// unattended run a failure goes to jobs.log.
void PurgeOldEvents();
