// The job list's times and weekdays: a jobqueue row's Time, Day, Frequency
// and Status as typed or stored, over any text, and the scheduler's due test
// at a moment the input chooses. The first nine bytes choose the moment and
// the Last Run (or none), up to 35 days either side of it, to the second;
// the rest are the row's Frequency, Status, Day and Time, one a line
// (Windows-1252). The expectations are the target's own. Properties:
//  - a Time is a time of day exactly when it is "h:mm" or "h:mm:ss" (the
//    hour of one or two digits, the others of two; blanks around), in range;
//  - a Day is a weekday exactly when it is a weekday's name in any letter
//    case, Sunday 1 to Saturday 7; a date's number follows the calendar;
//  - the due window is open only for a Pending row with a time of day:
//    Hourly at its minute, Daily at its minute of the day, Weekly on its day
//    within a minute, Monthly on the first within half an hour;
//  - a row is due exactly when its window is open and it never ran, or its
//    Last Run lies far enough from now, counting the boundaries between the
//    two on the wall clock: another clock hour for Hourly, another day for
//    Daily, two midnights or more for Weekly, more than 28 for Monthly;
//  - a row run at this very moment is not due, and is due again when its
//    window next opens, an hour, a day or a week on (a Monthly row a month
//    on, unless that month had 28 days).

#include "platform/vb/Win1252.h"
#include "scheduler/JobQueue.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>
#include <cstdlib>
#include <optional>

namespace {

bool digits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

std::optional<QTime> ownTime(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    if (!digits(parts[0]) || parts[0].size() > 2)
        return std::nullopt;
    for (int i = 1; i < parts.size(); ++i)
        if (!digits(parts[i]) || parts[i].size() != 2)
            return std::nullopt;
    const int h = parts[0].toInt(), m = parts[1].toInt(), s = parts.size() == 3 ? parts[2].toInt() : 0;
    if (h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return QTime(h, m, s);
}

int ownWeekday(const QString &name)
{
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Sunday 1 ... Saturday 7: Julian day 0 was a Monday.
int ownWeekday(const QDate &date) { return int((date.toJulianDay() + 1) % 7) + 1; }

// Hour and midnight boundaries between two moments, either way round.
qint64 ownHours(const QDateTime &a, const QDateTime &b)
{
    const auto hour = [](const QDateTime &t) { return t.date().toJulianDay() * 24 + t.time().hour(); };
    return std::llabs(hour(a) - hour(b));
}

qint64 ownDays(const QDateTime &a, const QDateTime &b)
{
    return std::llabs(a.date().toJulianDay() - b.date().toJulianDay());
}

bool ownWindow(const scheduler::JobRow &row, const QDateTime &now)
{
    const std::optional<QTime> t = ownTime(row.time);
    if (row.status != QLatin1String("Pending") || !t)
        return false;
    const int minutes = std::abs(now.time().hour() * 60 + now.time().minute() - (t->hour() * 60 + t->minute()));
    if (row.frequency == QLatin1String("Hourly"))
        return now.time().minute() == t->minute();
    if (row.frequency == QLatin1String("Daily"))
        return minutes == 0;
    if (row.frequency == QLatin1String("Weekly"))
        return ownWeekday(row.day) != 0 && ownWeekday(now.date()) == ownWeekday(row.day) && minutes <= 1;
    if (row.frequency == QLatin1String("Monthly"))
        return now.date().day() == 1 && minutes < 30;
    return false;
}

bool ownDue(const scheduler::JobRow &row, const QDateTime &now)
{
    if (!ownWindow(row, now))
        return false;
    if (!row.lastRun)
        return true;
    if (row.frequency == QLatin1String("Hourly"))
        return ownHours(now, *row.lastRun) >= 1;
    if (row.frequency == QLatin1String("Daily"))
        return ownDays(now, *row.lastRun) >= 1;
    if (row.frequency == QLatin1String("Weekly"))
        return ownDays(now, *row.lastRun) >= 2;
    return ownDays(now, *row.lastRun) > 28;
}

// When a row's window opens next after `now`, for a row whose window is open now.
QDateTime nextWindow(const scheduler::JobRow &row, const QDateTime &now)
{
    if (row.frequency == QLatin1String("Hourly"))
        return now.addSecs(3600);
    if (row.frequency == QLatin1String("Daily"))
        return now.addDays(1);
    if (row.frequency == QLatin1String("Weekly"))
        return now.addDays(7);
    return now.addMonths(1);
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::Choices choose(fuzz::bytes(data, size));
    // A moment in 1999 to 2034, to the second.
    const QDate day = QDate(1999, 1, 1).addDays((choose.byte() << 8 | choose.byte()) % 13000);
    const QTime time = QTime(0, 0).addSecs(((choose.byte() << 16) | (choose.byte() << 8) | choose.byte()) % 86400);
    const QDateTime now(day, time);
    const uint8_t last = choose.byte();
    // Seconds from now, 35 days either way.
    constexpr qint64 kReach = 35 * 86400;
    const qint64 lastOffset =
        qint64((choose.byte() << 16) | (choose.byte() << 8) | choose.byte()) % (2 * kReach + 1) - kReach;

    QList<QByteArray> lines = choose.rest().split('\n');
    lines.resize(4);
    scheduler::JobRow row;
    row.frequency = vb::fromWin1252(lines[0]);
    row.status = vb::fromWin1252(lines[1]);
    row.day = vb::fromWin1252(lines[2]);
    row.time = vb::fromWin1252(lines[3]);
    const QString what = QStringList{row.frequency, row.status, row.day, row.time}.join(QLatin1Char('|'));

    FUZZ_CHECK(scheduler::ParseTimeOfDay(row.time) == ownTime(row.time), row.time);
    FUZZ_CHECK(scheduler::WeekdayNumber(row.day) == ownWeekday(row.day), row.day);
    FUZZ_CHECK(scheduler::WeekdayNumber(now.date()) == ownWeekday(now.date()), now.toString(Qt::ISODate));

    const bool open = scheduler::DueWindowOpen(row, now);
    FUZZ_CHECK(open == ownWindow(row, now), what + QLatin1Char(' ') + now.toString(Qt::ISODate));

    row.lastRun.reset();
    FUZZ_CHECK(scheduler::IsDue(row, now) == open, what);
    if (last & 1) {
        row.lastRun = now.addSecs(lastOffset);
        FUZZ_CHECK(scheduler::IsDue(row, now) == ownDue(row, now),
                   what + QStringLiteral(" last run ") + row.lastRun->toString(Qt::ISODate) + QLatin1Char(' ')
                       + now.toString(Qt::ISODate));
    }
    row.lastRun = now;
    FUZZ_CHECK(!scheduler::IsDue(row, now), what + QStringLiteral(" just run"));
    if (open) {
        const QDateTime next = nextWindow(row, now);
        FUZZ_CHECK(scheduler::IsDue(row, next) == ownDue(row, next),
                   what + QStringLiteral(" run ") + now.toString(Qt::ISODate) + QStringLiteral(", then at ")
                       + next.toString(Qt::ISODate));
    }
}
