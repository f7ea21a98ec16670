/*
 * Keeps the Events table of a site database: AddEvent inserts one row dated `when`,
 * PurgeEventsBefore deletes rows older than the cut-off for a given day, and PurgeOldEvents
 * applies that purge to the current site's file for today. Each call opens its own connection to
 * the file it is given.
 */
#include "download/Events.h"

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QVariantList>

namespace {

const QString kEvents = QStringLiteral("Events");

} // namespace

QDateTime EventsPurgeCutoff(const QDate &today)
{
    // The cut-off is midnight at the start of the day EventsKeptDays back, so with 90 kept days, a
    // today of day 100 purges every row dated before day 10 at 00:00.
    return QDateTime(today.addDays(-EventsKeptDays), QTime(0, 0));
}

void AddEvent(const QString &siteDbPath, const QString &event, const QDateTime &when)
{
    db::Database site = db::Database::open(siteDbPath);
    site.execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                     .arg(db::quoteIdentifier(kEvents), db::quoteIdentifier(QStringLiteral("Date/Time")),
                          db::quoteIdentifier(QStringLiteral("Event"))),
                 {when, event});
}

int PurgeEventsBefore(const QString &siteDbPath, const QDate &today)
{
    db::Database site = db::Database::open(siteDbPath);
    return site.execute(QStringLiteral("DELETE FROM %1 WHERE %2 < ?")
                            .arg(db::quoteIdentifier(kEvents), db::quoteIdentifier(QStringLiteral("Date/Time"))),
                        {EventsPurgeCutoff(today)});
}

void PurgeOldEvents()
{
    try {
        // The count of deleted rows is dropped here. Only a db::Error is caught, and in an
        // attended run it passes without a word.
        PurgeEventsBefore(dataFilePath(SiteDbName), QDate::currentDate());
    } catch (const db::Error &e) {
        // The window closes regardless; an unattended run keeps a trace.
        if (Unattended())
            WriteJobLog(QStringLiteral("Error purging Events - Error#") + vb::Str(e.number())
                        + QLatin1Char(' ') + e.description());
    }
}
