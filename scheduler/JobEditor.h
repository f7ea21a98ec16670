#pragma once
// The job editor's rules apart from its window: the composed time, the minute
// and time checks, and the spacing test that keeps queued jobs at least six
// minutes apart. Also the variables the job list hands the editor.

#include <QString>
#include <vector>

// ---- Shared by the job list and the job editor.
inline int JobEditMode = 0;          // 1 edit, 0 add; the editor's unload clears it
inline QString EditedJobName;        // the picked job's cells as the list shows them
inline QString EditedJobFrequency;
inline QString EditedJobSite;
inline QString EditedJobDay;
inline QString EditedJobTime;
inline QString EditedJobStatus;
inline int EditedJobRow = 0;         // the job's row in the list, 1 for the first

namespace scheduler {

// The Time stored for an Hourly job: "00:", the two minute digits, ":00".
QString ComposeHourlyTime(const QString &minutes);
// The Time stored for a Daily or Weekly job from the "##:##" box: its first
// two characters, ":", its last two, ":00".
QString ComposeDailyTime(const QString &boxText);

// The minutes box holds two digits giving 0 to 59.
bool IsValidMinute(const QString &minutes);
// A composed time is a valid time of day.
bool IsValidComposedTime(const QString &composed);

// The spacing test: true when any of the other rows' Times lies within five
// minutes of timeText. Hourly compares only the minutes after the hour (58
// and 02 are 56 apart); any other frequency compares the times of day (23:58
// and 00:02 are 1436 minutes apart). Every row counts, whatever its frequency,
// site, day or status; a Time that is no time of day is passed over.
bool Overlapp(const QString &timeText, const QString &frequency, const std::vector<QString> &otherTimes);

} // namespace scheduler
