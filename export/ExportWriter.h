#pragma once
// The two export writers without their windows: the selection writer and the
// date-range writer. Both read the rows of the Transactions table of
// Trans.mdb that the grid holds, by their rowids and in the grid's order, in
// chunks through short statements (the rows are never copied, nor are the
// grid's cells rewritten), and write the rows the grid has selected, the range
// writer also those of its date range, to one file in the layout of
// export.ini. Only one export runs at a time.

#include "export/ExportFormat.h"
#include "export/ExportSettings.h"
#include "platform/files/OutputFile.h"
#include "platform/db/RowReader.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The rows of one export, as the window hands them over: rowids from the
// grid's keyset, so that rows another connection added, deleted or moved
// since the grid opened change nothing of which rows go out.
struct ExportRows {
    // The selected rows, in the grid's order.
    std::vector<qint64> selected;
    // yyyymmdd bounds: a row of the grid whose Date, read as a date (a
    // non-date is 0), lies between them is selected too.
    std::optional<std::pair<int, int>> dates;
    // Where the date range is looked for: the grid's rows in its order;
    // nothing: every row of the table in stored order.
    std::optional<std::vector<qint64>> grid;
};

struct ExportRequest {
    QString transPath;        // Trans.mdb
    QString file;             // the file written (created or replaced)
    // Programs: a name the program chose (the daily file), written whole
    // beside its name or not at all, never in place.
    files::Whose fileChosenBy = files::Whose::Operators;
    QStringList gridHeadings; // the data columns in grid order
    ExportRows rows;
    // Called between chunks, when no statement is open: the window lets
    // pending events through here.
    std::function<void()> yield;
    // The range writer's progress: 5, 60, 70 (with headings), 80, 100, 0.
    std::function<void(int)> progress;
};

struct ExportOutcome {
    // Refused: the file is the database read, another working file of the
    // program folder or a site's profile, or the name is a folder, a pipe or
    // a socket (nothing was written).
    enum Result { Done, DiskFull, Failed, Busy, Refused };
    Result result = Done;
    int error = 0;          // Failed: the run-time's error number
    QString description;    // Refused: what the operator is told, naming the file
    bool viewAfter = false; // ViewAfterExport was "True"
    qint64 rowsWritten = 0;
    // Done: rows chosen for the file that another connection deleted before
    // they were read; the file lacks them, and the operator is told so.
    qint64 rowsGone = 0;
    // DiskFull, Failed: what the file's name holds now ("... was left as it
    // was."), for the message.
    QString nameNote;
};

// A failure's message followed by what the file's name holds now.
QString withNameNote(const QString &message, const ExportOutcome &outcome);

// What the operator (or jobs.log) is told instead of the completion message
// when rows chosen for the file were deleted during the export.
QString ExportRowsGoneText(qint64 gone);

// The selection writer (ExportZeroQuantities is not read).
ExportOutcome RunSelectionExport(ExportSettings &settings, const ExportRequest &request);
// The date-range writer: request.rows.dates holds the range; a row of
// quantity 0 (the stored value) is left out when ExportZeroQuantities is
// exactly "False".
ExportOutcome RunRangeExport(ExportSettings &settings, const ExportRequest &request);
// True while a writer runs; a writer started meanwhile does nothing (Busy).
bool ExportRunning();

// Why an export may not be written to `file`: it is the database the export
// reads (`transPath`), or it is refused as any file the operator names is
// (OperatorFileRefusal: a file of the programs' own, a site's profile, a
// folder, a pipe).
files::Refusal ExportTargetRefusal(const QString &file, const QString &transPath);

// The checks of the range dialog's dates: each text must be 10 characters long
// and a valid date written month/day/year.
struct ExportRangeDates {
    enum Check { Valid, InvalidFrom, InvalidTo };
    Check check = Valid;
    int from = 0; // yyyymmdd
    int to = 0;
};
ExportRangeDates CheckExportRangeDates(const QString &fromText, const QString &toText);

// A Date cell read as a date, as yyyymmdd; 0 when it holds none.
int ExportDateNumber(const QString &cell);

// The delimiter the export window's copy command puts between cells: the
// DelChar text with the words "Space", "Tab", "None", "Asterisk", "Semicolon"
// and "Comma" read as their characters.
QString ClipboardDelimiterOf(const QString &delChar);

// The text the export window's copy command puts on the clipboard: for each
// selected row (rows.selected, in the grid's order), every data column's cell in grid order as
// stored (hidden columns included, no export settings), the delimiter between
// cells and CR LF after each row. Built in one buffer. Raises db::Error when
// the table cannot be read.
QString SelectedRowsText(const QString &transPath, const QStringList &gridHeadings, const ExportRows &rows,
                         const QString &delimiter, const std::function<void()> &yield = {});
