/*
 * Reads the jobqueue table and decides which row runs now. ReadJobRows loads every row except Last
 * Run. FirstDueJob screens those rows with DueWindowOpen, reads Last Run only for the rows that
 * pass, and lets IsDue measure it against now in boundary counts. StampLastRun then records a run
 * without ever moving the stamp backwards. Time texts go through ParseTimeOfDay, and the current
 * time comes from Now, which a test can replace through SetClock.
 */
#include "scheduler/JobQueue.h"

#include "platform/db/Database.h"

#include <QStringList>
#include <cstdlib>

namespace scheduler {

namespace {

// A function-local static shared by Now and SetClock; it is empty until SetClock gives it a
// function.
std::function<QDateTime()> &clock()
{
    static std::function<QDateTime()> c;
    return c;
}

// Counts on the wall-clock fields, so that a change of daylight saving time
// moves no boundary.
qint64 dayIndex(const QDateTime &t) { return t.date().toJulianDay(); }
// Julian day times 24 plus the wall-clock hour, so 10:59:50 and 11:00:05 of one day differ by 1
// although they are only 15 seconds apart.
qint64 hourIndex(const QDateTime &t) { return dayIndex(t) * 24 + t.time().hour(); }
int minuteOfDay(const QTime &t) { return t.hour() * 60 + t.minute(); }

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

std::optional<QTime> ParseTimeOfDay(const QString &text)
{
    // " 7:05 " trims to "7:05", splits into "7" and "05", and yields 07:05:00. "07:5" fails
    // because its minute part has one digit, and an empty text splits into a single part and
    // fails.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts[i];
        // The hour may have one digit; minutes and seconds always have two.
        if (!allDigits(p) || p.size() > 2 || (i > 0 && p.size() != 2))
            return std::nullopt;
        values[i] = p.toInt();
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return std::nullopt;
    return QTime(values[0], values[1], values[2]);
}

qint64 HoursApart(const QDateTime &a, const QDateTime &b)
{
    return std::llabs(hourIndex(a) - hourIndex(b));
}

qint64 DaysApart(const QDateTime &a, const QDateTime &b)
{
    return std::llabs(dayIndex(a) - dayIndex(b));
}

int MinutesApart(const QTime &a, const QTime &b)
{
    return std::abs(minuteOfDay(a) - minuteOfDay(b));
}

int WeekdayNumber(const QString &dayName)
{
    static const QString names[7] = {
        QStringLiteral("SUNDAY"), QStringLiteral("MONDAY"), QStringLiteral("TUESDAY"),
        QStringLiteral("WEDNESDAY"), QStringLiteral("THURSDAY"), QStringLiteral("FRIDAY"),
        QStringLiteral("SATURDAY"),
    };
    const QString upper = dayName.toUpper();
    for (int i = 0; i < 7; ++i)
        if (upper == names[i])
            return i + 1;
    return 0;
}

// Monday gives 1 % 7 + 1 = 2, Sunday 7 % 7 + 1 = 1, and Saturday 6 % 7 + 1 = 7.
int WeekdayNumber(const QDate &date)
{
    // Qt counts Monday 1 ... Sunday 7.
    return date.dayOfWeek() % 7 + 1;
}

bool DueWindowOpen(const JobRow &row, const QDateTime &now)
{
    if (row.status != kPending)
        return false;
    const std::optional<QTime> t = ParseTimeOfDay(row.time);
    if (!t)
        return false;
    // Hourly skips this distance, so 10:15 and 14:15 match on the minute alone. Daily needs the
    // same minute, Weekly at most one minute either side on the named day, and Monthly under 30
    // minutes either side on the 1st. With no date involved, a Time of 23:59 is 1439 minutes from
    // 00:00.
    const int minutes = MinutesApart(now.time(), *t);
    if (row.frequency == kHourly)
        return now.time().minute() == t->minute();
    if (row.frequency == kDaily)
        return minutes == 0;
    if (row.frequency == kWeekly) {
        const int day = WeekdayNumber(row.day);
        return day != 0 && WeekdayNumber(now.date()) == day && minutes <= 1;
    }
    if (row.frequency == kMonthly)
        return now.date().day() == 1 && minutes < 30;
    return false;
}

bool IsDue(const JobRow &row, const QDateTime &now)
{
    if (!DueWindowOpen(row, now))
        return false;
    // A row never run is as far from now as can be.
    if (!row.lastRun)
        return true;
    if (row.frequency == kHourly)
        return HoursApart(now, *row.lastRun) >= 1;
    if (row.frequency == kDaily)
        return DaysApart(now, *row.lastRun) >= 1;
    // Weekly needs at least two midnights since Last Run and Monthly at least 29, so a second pass
    // through the same window is refused.
    if (row.frequency == kWeekly)
        return DaysApart(now, *row.lastRun) > 1;
    return DaysApart(now, *row.lastRun) > 28;   // Monthly
}

std::vector<JobRow> ReadJobRows(db::Database &siteconfig)
{
    // Last Run is left out: converting a date and time costs more than
    // reading all the rest, and only rows whose window is open need it.
    QStringList fields;
    for (const QString &f : {kJobName, kFrequency, kSiteDescription, kStatus, kDay, kTime})
        fields << db::quoteIdentifier(f);
    // The select list's order fixes the indexes v[0] to v[5] below, so adding or reordering a
    // field means changing both places.
    db::Recordset rs = siteconfig.openQuery(QStringLiteral("SELECT ") + fields.join(QStringLiteral(", "))
                                            + QStringLiteral(" FROM ") + db::quoteIdentifier(kJobQueueTable));
    const int count = rs.recordCount();
    std::vector<db::Bookmark> bookmarks;
    // One page holding the whole count; bookmarks come back in step with it, and row i takes
    // bookmark i.
    const std::vector<QVariantList> page = rs.page(0, count, &bookmarks);
    std::vector<JobRow> rows;
    rows.reserve(page.size());
    for (int i = 0; i < int(page.size()); ++i) {
        const QVariantList &v = page[size_t(i)];
        JobRow row;
        row.bookmark = bookmarks[size_t(i)];
        row.jobName = v[0].toString();
        row.frequency = v[1].toString();
        row.siteDescription = v[2].toString();
        row.status = v[3].toString();
        row.day = v[4].toString();
        row.time = v[5].toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<QDateTime> ReadLastRun(db::Database &siteconfig, db::Bookmark bookmark)
{
    db::Recordset rs = siteconfig.openTable(kJobQueueTable);
    rs.setBookmark(bookmark);
    const QVariant v = rs.value(kLastRun);
    // A null or non-date Last Run reads as never run, which IsDue treats as due at once.
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<JobRow> FirstDueJob(db::Database &siteconfig, const std::vector<JobRow> &rows, const QDateTime &now)
{
    for (const JobRow &candidate : rows) {
        if (!DueWindowOpen(candidate, now))
            continue;
        JobRow row = candidate;
        row.lastRun = ReadLastRun(siteconfig, row.bookmark);
        if (IsDue(row, now))
            return row;
    }
    return std::nullopt;
}

// The bookmark is matched as the rowid, and when is bound twice: as the new value and as the bound
// the old one must be below. An equal or later stamp therefore matches no row, execute reports 0,
// and the result is false.
bool StampLastRun(db::Database &siteconfig, db::Bookmark bookmark, const QDateTime &when)
{
    // Last Run alone: a row an older program stored with a field the table's
    // checks now refuse (an empty Job Name) can still be stamped. Never
    // backwards: a later run stamped meanwhile stays, checked in the one
    // statement that writes.
    return siteconfig.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ? AND (%2 IS NULL OR %2 < ?)")
                                  .arg(db::quoteIdentifier(kJobQueueTable), db::quoteIdentifier(kLastRun)),
                              {when, bookmark, when})
        > 0;
}

// Day and Status take no part, so two rows that differ only in those match the same criteria.
db::Criteria ListedJobCriteria(const QString &name, const QString &frequency, const QString &site,
                               const QString &time)
{
    return {{kJobName, db::Op::Equal, name},
            {kFrequency, db::Op::Equal, frequency},
            {kSiteDescription, db::Op::Equal, site},
            {kTime, db::Op::Equal, time}};
}

QDateTime Now()
{
    // A set test clock wins; after SetClock(nullptr) the function is empty and the current local
    // time is used.
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

} // namespace scheduler
