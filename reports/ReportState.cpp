/*
 * Keeps a test override of today's date; an invalid QDate means none.
 */
#include "reports/ReportState.h"

namespace reports {

namespace {
QDate g_today;
}

QDate ReportToday() { return g_today.isValid() ? g_today : QDate::currentDate(); }

void setReportToday(const QDate &today) { g_today = today; }

} // namespace reports
