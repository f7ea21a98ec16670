#pragma once
// Variables of report printing that live for the whole run of the program,
// shared by the report window and its runners.

#include <QDate>
#include <cstdint>

namespace reports {

// The index of the report chosen on the current tab.
inline int16_t ReportOption = 0;
// The range the last transaction date check accepted: days as yyyymmdd,
// times as hhmm (hours * 100 + minutes).
inline int32_t ReportFromDate = 0;
inline int32_t ReportToDate = 0;
inline int32_t ReportStartTime = 0;
inline int32_t ReportEndTime = 0;
// -1 when the last transaction check accepted a start and an end time.
inline int16_t ReportTimeRange = 0;
// -1 when the last date check rejected the entry.
inline int16_t ReportDateError = 0;
// The orientation the next printer selection uses: 1 portrait, 2 landscape.
// The printer chooser sets it each time it shows.
inline int16_t PrintOrientation = 2;
// Set when an engine call reports that the operator cancelled (545).
inline bool PrintCancelled = false;

// Today, as the reports see it: the system's date unless a test set one.
QDate ReportToday();
void setReportToday(const QDate &today);  // an invalid date: the system's again

} // namespace reports
