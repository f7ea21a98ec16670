#pragma once
// The unattended export of the previous day: every transaction dated the day
// before `today`, in stored order and the saved column layout, written to
// "export" + today as mmddyyyy + ".txt" in the program folder, with JobMode set
// while it writes and its outcome in jobs.log. This is what the job "Export
// Yesterdays Transactions" runs.

#include "export/ExportWriter.h"

#include <QDate>
#include <QString>
#include <functional>

// The file the run of `today` writes.
QString YesterdayExportPath(const QDate &today);

// Runs the export; `yield` is called between chunks of rows. While another
// export writes it does nothing and returns Busy.
ExportOutcome ExportYesterdaysTransactions(const QDate &today = QDate::currentDate(),
                                           const std::function<void()> &yield = {});

// The data columns in the order the export window shows them when it opens:
// the fields of the Transactions table with the saved column order applied.
// Raises db::Error when Trans.mdb cannot be read.
QStringList OpeningColumnOrder(const QString &transPath, const ExportSettings &settings);
