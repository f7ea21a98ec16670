#include "export/ExportWriter.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "state/SiteFiles.h"

#include <algorithm>

namespace {

// Rows read per statement: large enough that statements cost little, small
// enough that the window answers while a million rows go out.
constexpr int kChunk = 2048;

bool s_running = false;

class RunningGuard
{
public:
    RunningGuard() { s_running = true; }
    ~RunningGuard() { s_running = false; }
};

// Whether the cell's UTF-8 is plain ASCII, so that its bytes are its text.
bool isAscii(const db::TextCell &cell)
{
    const auto *p = reinterpret_cast<const unsigned char *>(cell.data);
    for (int i = 0; i < cell.size; ++i) {
        if (p[i] >= 0x80)
            return false;
    }
    return true;
}

// UTF-8 from the file to single-byte text, in place in `out`.
std::string_view toSingleByte(const db::TextCell &cell, std::string &out)
{
    if (isAscii(cell))
        return std::string_view(cell.data ? cell.data : "", size_t(cell.size));
    const QByteArray b = vb::toWin1252(QString::fromUtf8(cell.data, cell.size));
    out.assign(b.constData(), size_t(b.size()));
    return out;
}

// Whether a rowid is among the selected ones.
class SelectedRowids
{
public:
    explicit SelectedRowids(std::vector<qint64> rowids) : m_rowids(std::move(rowids))
    {
        std::sort(m_rowids.begin(), m_rowids.end());
    }
    bool contains(qint64 rowid) const { return std::binary_search(m_rowids.begin(), m_rowids.end(), rowid); }

private:
    std::vector<qint64> m_rowids;
};

// The rows of a range export, picked out of the grid's before the file is
// opened: the selected ones and those whose Date lies in the range, in the
// grid's order. A selected row already gone is kept, so that it is counted as
// not written.
std::vector<qint64> rangeRows(db::Database &trans, const ExportRequest &request)
{
    const ExportRows &rows = request.rows;
    const SelectedRowids selected(rows.selected);
    const std::vector<qint64> &grid = *rows.grid;
    std::vector<qint64> chosen;
    std::vector<qint64> inRange;
    db::RowReader reader(trans, QStringLiteral("Transactions"), {QStringLiteral("Date")}, grid);
    size_t next = 0;
    for (;;) {
        inRange.clear();
        const int n = reader.read(kChunk, [&](qint64 rowid, const db::TextCell *row) {
            const int date = ExportDateNumber(QString::fromUtf8(row[0].data, row[0].size));
            if (date >= rows.dates->first && date <= rows.dates->second)
                inRange.push_back(rowid);
        });
        if (n == 0)
            break;
        std::sort(inRange.begin(), inRange.end());
        for (size_t i = next; i < next + size_t(n); ++i) {
            if (selected.contains(grid[i]) || std::binary_search(inRange.begin(), inRange.end(), grid[i]))
                chosen.push_back(grid[i]);
        }
        next += size_t(n);
        if (request.yield)
            request.yield();
    }
    return chosen;
}

void report(const ExportRequest &r, int step)
{
    if (r.progress)
        r.progress(step);
}

ExportOutcome runExport(ExportSettings &settings, const ExportRequest &request, ExportWriterKind kind)
{
    ExportOutcome outcome;
    if (s_running) {
        outcome.result = ExportOutcome::Busy;
        return outcome;
    }
    if (const files::Refusal why = ExportTargetRefusal(request.file, request.transPath); why != files::Refusal::None) {
        outcome.result = ExportOutcome::Refused;
        outcome.description = files::refusalText(request.file, why);
        return outcome;
    }
    // Settings the gate refuses read as none: the file is made without them,
    // and the operator (or jobs.log) hears why.
    if (const QString notice = files::refusalNotice(settings.file(), files::Access::Read,
                                                    QStringLiteral("The export is made without its settings."));
        !notice.isEmpty())
        ui::msgBox(notice, ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
    RunningGuard running;
    const bool range = kind == ExportWriterKind::Range;
    files::OutputFile out;
    try {
        if (range)
            report(request, 5);
        const ExportPlan plan = BuildExportPlan(settings, request.gridHeadings, kind);
        outcome.viewAfter = plan.viewAfter;
        if (range)
            report(request, 60);

        // The fields read: the grid's columns that are written, and Date and
        // Quantity where the row choice needs them.
        const int columns = int(plan.columns.size());
        QStringList fields;
        std::vector<int> fieldOfColumn(size_t(columns), -1);
        int dateField = -1;
        int quantityField = -1;
        for (int c = 0; c < columns; ++c) {
            const ExportColumn &col = plan.columns[size_t(c)];
            const bool needDate = col.kind == ExportColumn::Kind::Date && request.rows.dates;
            const bool needQuantity = col.isQuantity && plan.dropZeroQuantities;
            if (!col.exported && !needDate && !needQuantity)
                continue;
            fieldOfColumn[size_t(c)] = int(fields.size());
            if (needDate)
                dateField = int(fields.size());
            if (needQuantity)
                quantityField = int(fields.size());
            fields << col.heading;
        }

        db::Database trans = db::Database::open(request.transPath, db::Database::OpenMode::ReadOnly);
        // The rows to write by their rowids, every one of them chosen; without
        // such a list (a range over the whole table) the stored rows are read
        // and the range picks.
        std::vector<qint64> picked;
        const std::vector<qint64> *list = nullptr;
        if (!request.rows.dates) {
            list = &request.rows.selected;
        } else if (request.rows.grid) {
            picked = rangeRows(trans, request);
            list = &picked;
        }
        const qint64 listed = list ? qint64(list->size()) : 0;
        const QString table = QStringLiteral("Transactions");
        db::RowReader reader = list ? db::RowReader(trans, table, fields, *list) : db::RowReader(trans, table, fields);

        out.open(request.file, request.fileChosenBy);
        if (plan.headings) {
            out.write(ExportHeadingLine(plan));
            out.write("\r\n\r\n");
            if (range)
                report(request, 70);
        }
        if (range)
            report(request, 80);

        ExportLineBuilder lines(plan);
        // Over the whole table the selected rows are picked out of the stored ones.
        const std::optional<SelectedRowids> selected =
            list ? std::nullopt : std::optional<SelectedRowids>(request.rows.selected);
        std::vector<std::string_view> cells(static_cast<size_t>(columns));
        std::vector<std::string> scratch(static_cast<size_t>(columns));
        qint64 found = 0;
        const auto visit = [&](qint64 rowid, const db::TextCell *row) {
            ++found;
            bool chosen = !selected || selected->contains(rowid);
            if (!chosen && dateField >= 0) {
                const db::TextCell &d = row[dateField];
                const int date = ExportDateNumber(QString::fromUtf8(d.data, d.size));
                chosen = date >= request.rows.dates->first && date <= request.rows.dates->second;
            }
            if (chosen && quantityField >= 0) {
                const db::TextCell &q = row[quantityField];
                chosen = vb::Val(QString::fromUtf8(q.data, q.size)) != 0;
            }
            if (!chosen)
                return;
            for (int c = 0; c < columns; ++c) {
                const int f = fieldOfColumn[size_t(c)];
                if (f >= 0)
                    cells[size_t(c)] = toSingleByte(row[f], scratch[size_t(c)]);
            }
            ++outcome.rowsWritten;
            if (lines.add(cells))
                out.write(lines.line());
        };
        while (reader.read(kChunk, visit) > 0) {
            if (request.yield)
                request.yield();
        }
        if (lines.finish())
            out.write(lines.line());
        // Rows of the list that another connection deleted before their turn.
        if (list)
            outcome.rowsGone = listed - found;
        if (range)
            report(request, 100);
        out.close();
        if (range)
            report(request, 0);
    } catch (const files::RefusedName &e) {
        // What the name stands for changed since it was looked at.
        outcome.result = ExportOutcome::Refused;
        outcome.description = e.description();
    } catch (const vb::Error &e) {
        out.abandon();
        outcome.result = e.number() == files::OutputFile::DiskFull ? ExportOutcome::DiskFull : ExportOutcome::Failed;
        outcome.error = e.number();
        outcome.description = e.description();
        outcome.nameNote = out.failureNote();
    } catch (const db::Error &e) {
        out.abandon();
        outcome.result = ExportOutcome::Failed;
        outcome.error = e.number();
        outcome.description = e.description();
        outcome.nameNote = out.failureNote();
    }
    return outcome;
}

} // namespace

QString withNameNote(const QString &message, const ExportOutcome &outcome)
{
    return outcome.nameNote.isEmpty() ? message : message + QStringLiteral("\r\n\r\n") + outcome.nameNote;
}

QString ExportRowsGoneText(qint64 gone)
{
    return QString::number(gone)
           + (gone == 1 ? QStringLiteral(" of the selected transactions was deleted during the export and was not written.")
                        : QStringLiteral(" of the selected transactions were deleted during the export and were not written."));
}

QString ClipboardDelimiterOf(const QString &delChar)
{
    static const std::pair<const char *, const char *> words[] = {
        {"Asterisk", "*"}, {"Semicolon", ";"}, {"Comma", ","},
    };
    for (const auto &w : words) {
        if (delChar == QLatin1String(w.first))
            return QString::fromLatin1(w.second);
    }
    return ExportDelimiterOf(delChar);
}

QString SelectedRowsText(const QString &transPath, const QStringList &gridHeadings, const ExportRows &rows,
                         const QString &delimiter, const std::function<void()> &yield)
{
    db::Database trans = db::Database::open(transPath, db::Database::OpenMode::ReadOnly);
    db::RowReader reader(trans, QStringLiteral("Transactions"), gridHeadings, rows.selected);
    const int columns = int(gridHeadings.size());
    // One buffer, the text itself: cells are appended as they are read.
    QString text;
    const auto appendCell = [&text](const db::TextCell &cell) {
        if (isAscii(cell))
            text.append(QLatin1StringView(cell.data, cell.size));
        else
            text.append(QString::fromUtf8(cell.data, cell.size));
    };
    const auto visit = [&](qint64, const db::TextCell *row) {
        const qsizetype before = text.size();
        for (int c = 0; c < columns; ++c) {
            appendCell(row[c]);
            if (c + 1 < columns)
                text.append(delimiter);
        }
        text.append(QLatin1StringView("\r\n"));
        // Room for the rest at the first row's length and a little over, so
        // that a big copy is not moved again and again as it grows.
        if (before == 0)
            text.reserve(qsizetype(double(text.size()) * 1.1 * double(rows.selected.size())) + 4096);
    };
    while (reader.read(kChunk, visit) > 0) {
        if (yield)
            yield();
    }
    return text;
}

ExportOutcome RunSelectionExport(ExportSettings &settings, const ExportRequest &request)
{
    return runExport(settings, request, ExportWriterKind::Selection);
}

ExportOutcome RunRangeExport(ExportSettings &settings, const ExportRequest &request)
{
    return runExport(settings, request, ExportWriterKind::Range);
}

bool ExportRunning() { return s_running; }

files::Refusal ExportTargetRefusal(const QString &file, const QString &transPath)
{
    // The database read may lie outside the program folder.
    return files::sameFile(file, transPath) ? files::Refusal::WorkingFile : OperatorFileRefusal(file);
}

int ExportDateNumber(const QString &cell)
{
    if (!vb::IsDate(cell))
        return 0;
    return vb::NumericDateOf(vb::CDate(cell));
}

ExportRangeDates CheckExportRangeDates(const QString &fromText, const QString &toText)
{
    ExportRangeDates r;
    const auto valid = [](const QString &t) { return t.size() == 10 && vb::IsDate(t); };
    if (!valid(fromText)) {
        r.check = ExportRangeDates::InvalidFrom;
        return r;
    }
    if (!valid(toText)) {
        r.check = ExportRangeDates::InvalidTo;
        return r;
    }
    r.from = ExportDateNumber(fromText);
    r.to = ExportDateNumber(toText);
    return r;
}
