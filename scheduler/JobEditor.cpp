/*
 * Builds the Time text stored for a job from the editor's minute or "##:##" box and validates it
 * through the queue's ParseTimeOfDay. Overlapp then tests that time against the other rows' Times
 * for the five-minute spacing rule.
 */
#include "scheduler/JobEditor.h"

#include "scheduler/JobQueue.h"

#include <cstdlib>

namespace scheduler {

QString ComposeHourlyTime(const QString &minutes)
{
    return QStringLiteral("00:") + minutes + QStringLiteral(":00");
}

QString ComposeDailyTime(const QString &boxText)
{
    // "07:30" gives "07:30:00"; left and right take two characters each, whatever the box holds.
    return boxText.left(2) + QLatin1Char(':') + boxText.right(2) + QStringLiteral(":00");
}

bool IsValidMinute(const QString &minutes)
{
    // The minutes of a time of day are exactly two digits up to 59.
    return IsValidComposedTime(ComposeHourlyTime(minutes));
}

bool IsValidComposedTime(const QString &composed)
{
    return ParseTimeOfDay(composed).has_value();
}

bool Overlapp(const QString &timeText, const QString &frequency, const std::vector<QString> &otherTimes)
{
    const std::optional<QTime> own = ParseTimeOfDay(timeText);
    if (!own)
        return false;
    const bool hourly = frequency == kHourly;
    for (const QString &other : otherTimes) {
        const std::optional<QTime> t = ParseTimeOfDay(other);
        if (!t)
            continue;
        // Hourly own minute 10 against 14 gives 4, an overlap; against 16 it gives 6, which
        // passes.
        const int distance = hourly ? std::abs(own->minute() - t->minute()) : MinutesApart(*own, *t);
        if (distance <= 5)
            return true;
    }
    return false;
}

} // namespace scheduler
