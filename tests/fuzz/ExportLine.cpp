// The export's settings and its line builder. The input is export.ini's
// text, a NUL byte, a byte choosing the writer (selection or date range),
// then rows, one per line, their cells separated by tabs in the grid's
// column order. Properties:
//  - the saved column order gives the grid's columns back, reordered;
//  - a layout the settings cannot give is refused with its run-time error;
//  - a plain column's value is exactly its width; a date or a time is its
//    cell or at most 11 characters taken from it;
//  - each line is the exported columns of its transactions, with their lead,
//    quotes, trail and delimiters, ended by CR LF and holding no other line
//    end; the transactions fill ceil(rows / per line) lines.

#include "export/ExportFormat.h"
#include "export/ExportSettings.h"
#include "platform/vb/Runtime.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <string>
#include <vector>

namespace {

constexpr int kMostRows = 4;

struct Folder {
    QTemporaryDir dir{fuzz::temporaryRoot()};
    QString file = dir.filePath(QStringLiteral("export.ini"));
};

Folder &folder()
{
    static Folder *f = new Folder;
    return *f;
}

bool hasLineEnd(std::string_view s)
{
    return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Folder &f = folder();
    fuzz::Choices in(fuzz::bytes(data, size));
    {
        QFile file(f.file);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail(__FILE__, __LINE__, "export.ini written", f.file);
        file.write(in.until('\0'));
    }
    const ExportWriterKind writer = in.flag() ? ExportWriterKind::Range : ExportWriterKind::Selection;
    std::vector<std::string> rowText;
    for (const QByteArray &line : in.rest().split('\n')) {
        if (int(rowText.size()) < kMostRows)
            rowText.emplace_back(line.constData(), size_t(line.size()));
    }

    ExportSettings settings;
    settings.pointAt(f.file);

    // The grid's columns as the saved order arranges them.
    QStringList headings;
    for (const db::FieldDef &field : templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"))->fields)
        headings << field.name;
    QStringList grid;
    try {
        grid = ApplySavedColumnOrder(headings, settings.savedColumnOrder());
    } catch (const vb::Error &) {
        return;
    }
    QStringList sorted = grid;
    sorted.sort();
    headings.sort();
    FUZZ_CHECK(sorted == headings, grid.join(QLatin1Char('|')));

    ExportPlan plan;
    try {
        plan = BuildExportPlan(settings, grid, writer);
    } catch (const vb::Error &e) {
        FUZZ_CHECK(e.number() == 5 || e.number() == 6 || e.number() == 9, QString::number(e.number()));
        return;
    }
    FUZZ_CHECK(plan.perLine >= 1, QString::number(plan.perLine));
    FUZZ_CHECK(!hasLineEnd(plan.delimiter), QString());
    FUZZ_CHECK(!hasLineEnd(ExportHeadingLine(plan)), QString());

    // The rows' cells, one per grid column (missing ones empty).
    std::vector<std::vector<std::string_view>> rows;
    bool lineEndInCells = false;
    for (const std::string &text : rowText) {
        std::vector<std::string_view> cells;
        std::string_view rest = text;
        for (int c = 0; c < grid.size(); ++c) {
            const size_t tab = rest.find('\t');
            cells.push_back(rest.substr(0, tab));
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        }
        lineEndInCells = lineEndInCells || hasLineEnd(text);
        rows.push_back(std::move(cells));
    }

    const std::vector<int> exported = plan.exportedColumns();
    const int last = int(plan.columns.size()) - 1;
    ExportLineBuilder builder(plan);
    size_t expected = 0;
    int lines = 0;
    int inLine = 0;
    const auto checkLine = [&] {
        const std::string &line = builder.line();
        FUZZ_CHECK(line.size() == expected + 2, QStringLiteral("%1 for %2").arg(line.size()).arg(expected + 2));
        FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0, QString());
        if (!lineEndInCells)
            FUZZ_CHECK(!hasLineEnd(std::string_view(line).substr(0, line.size() - 2)), QString());
        ++lines;
        expected = 0;
        inLine = 0;
    };
    for (const std::vector<std::string_view> &cells : rows) {
        for (int c : exported) {
            const ExportColumn &col = plan.columns[size_t(c)];
            std::string value;
            AppendExportValue(value, plan, col, cells[size_t(c)]);
            if (col.kind == ExportColumn::Kind::Plain)
                FUZZ_CHECK(value.size() == size_t(col.width), col.heading);
            else
                FUZZ_CHECK(value.size() <= qMax<size_t>(cells[size_t(c)].size(), 11), col.heading);
            expected += col.lead.size() + (col.quoted ? 2 : 0) + value.size() + col.trail.size()
                + (c != last ? plan.delimiter.size() : 0);
        }
        ++inLine;
        if (builder.add(cells)) {
            FUZZ_CHECK(inLine == plan.perLine, QString::number(inLine));
            checkLine();
        }
    }
    if (builder.finish())
        checkLine();
    const int rowCount = int(rows.size());
    FUZZ_CHECK(lines == (rowCount + plan.perLine - 1) / plan.perLine, QString::number(lines));
}
