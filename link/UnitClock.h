#pragma once
// The date and time record that sets the unit's clock, and the checks of the
// date ("MM/DD/YY") and time ("HH:MM") texts typed for it.

#include <QString>

// The message of the first check the texts fail, or "" when they pass. The
// texts are the boxes' displays, prompt characters and literals included.
QString CheckDateTimeEntry(const QString &date, const QString &time);

// Month, day, year, hour and minute, two characters each, taken by position
// from the texts into RecordFields 1 to 5.
void FillDateTimeRecord(const QString &date, const QString &time);
