/*
 * Writes the previous day's transactions to a dated file in the program folder without a window.
 * It clears leftovers of earlier daily runs, reads the Transactions field names and applies the
 * saved column order, then gives the selection writer a request with no selected rows, no grid and
 * a one-day range, so every stored row is read and kept by its Date alone. JobMode stays true
 * across the run, and the outcome goes to jobs.log unless it is Busy.
 */
#include "export/YesterdayExport.h"

#include "platform/db/Database.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QRegularExpression>

QString YesterdayExportPath(const QDate &today)
{
    // The name carries the day of the run, month, day and four-digit year, while the rows written
    // are those of the day before.
    return files::programPath(QStringLiteral("export") + today.toString(QStringLiteral("MMddyyyy"))
                              + QStringLiteral(".txt"));
}

QStringList OpeningColumnOrder(const QString &transPath, const ExportSettings &settings)
{
    db::Database trans = db::Database::open(transPath, db::Database::OpenMode::ReadOnly);
    QStringList headings;
    for (const db::FieldDef &f : trans.tableDef(QStringLiteral("Transactions")).fields)
        headings << f.name;
    return ApplySavedColumnOrder(headings, settings.savedColumnOrder());
}

ExportOutcome ExportYesterdaysTransactions(const QDate &today, const std::function<void()> &yield)
{
    // Checked before the cleanup, so nothing at all happens while another writer runs.
    if (ExportRunning()) {
        ExportOutcome busy;
        busy.result = ExportOutcome::Busy;
        return busy;
    }
    // Each day's file has a name of its own, so what a run killed on an
    // earlier day left beside its file would never meet a writer of that name
    // again: those leftovers go here.
    static const QRegularExpression daily(QStringLiteral("^export[0-9]{8}\\.txt$"),
                                          QRegularExpression::CaseInsensitiveOption);
    files::removeAbandonedOutput(files::programFolder(),
                                 [](const QString &name) { return daily.match(name).hasMatch(); });
    // Both bounds are this one day number, so only rows whose Date falls on the previous day are
    // kept.
    const int day = vb::NumericDateOf(today.addDays(-1));

    ExportSettings settings;
    ExportRequest request;
    request.transPath = files::programPath(QStringLiteral("Trans.mdb"));
    request.file = YesterdayExportPath(today);
    request.fileChosenBy = files::Whose::Programs;
    request.rows.dates = std::make_pair(day, day);
    request.yield = yield;

    ExportOutcome outcome;
    JobMode = true;
    // The writer turns its own failures into an outcome; this catch is what makes an unreadable
    // table definition Failed, with nameNote left empty.
    try {
        request.gridHeadings = OpeningColumnOrder(request.transPath, settings);
        outcome = RunSelectionExport(settings, request);
    } catch (const db::Error &e) {
        outcome.result = ExportOutcome::Failed;
        outcome.error = e.number();
        outcome.description = e.description();
    }
    if (outcome.result == ExportOutcome::Done)
        WriteJobLog(outcome.rowsGone > 0 ? ExportRowsGoneText(outcome.rowsGone)
                                         : QStringLiteral("Export was completed successfully."));
    else if (outcome.result != ExportOutcome::Busy)
        WriteJobLog(QStringLiteral("Error In Exporting Yesterdays Transaction. Please Try Manual Export")
                    + (outcome.nameNote.isEmpty() ? QString() : QLatin1Char(' ') + outcome.nameNote));
    JobMode = false;
    return outcome;
}
