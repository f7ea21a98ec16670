/*
 * Checks the typed date and time texts two characters at a time and, once they pass, copies their
 * month, day, year, hour and minute parts by position into RecordFields 1 to 5.
 */
#include "link/UnitClock.h"

#include "platform/vb/Runtime.h"
#include "state/SharedState.h"

#include <cmath>

namespace {

// Two positions of a text as a whole number, when they form one. A blank
// followed by a digit counts as that digit.
bool wholeNumberAt(const QString &text, int at, int &value)
{
    const QString part = text.mid(at, 2);
    // A text too short to give two characters at this position fails here, as does any pair that
    // is not numeric.
    if (part.size() != 2 || !vb::IsNumeric(part))
        return false;
    double v = 0;
    try {
        v = vb::Val(part);
    } catch (const vb::Error &) {
        return false;
    }
    // A pair whose value has a fraction is not a whole number and fails.
    if (v != std::floor(v))
        return false;
    value = int(v);
    return true;
}

bool inRange(const QString &text, int at, int low, int high)
{
    int value = 0;
    return wholeNumberAt(text, at, value) && value >= low && value <= high;
}

} // namespace

QString CheckDateTimeEntry(const QString &date, const QString &time)
{
    // Checks run in order and the first failure's message is returned; the day accepts 31 for
    // every month.
    if (!inRange(date, 0, 1, 12))
        return QStringLiteral("Please enter a month from 1 to 12");
    if (!inRange(date, 3, 1, 31))
        return QStringLiteral("Please enter a day from 1 to 31");
    if (!inRange(time, 0, 0, 23))
        return QStringLiteral("Please enter an hour from 0 to 23");
    if (!inRange(time, 3, 0, 59))
        return QStringLiteral("Please enter minutes from 0 to 59");
    return {};
}

void FillDateTimeRecord(const QString &date, const QString &time)
{
    RecordFields[1] = date.mid(0, 2);
    RecordFields[2] = date.mid(3, 2);
    // The year is copied without any check.
    RecordFields[3] = date.mid(6, 2);
    RecordFields[4] = time.mid(0, 2);
    RecordFields[5] = time.mid(3, 2);
}
