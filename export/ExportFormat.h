#pragma once
// The layout of an export file, decided once per export from export.ini: which
// grid columns are written and how each cell becomes its field. Everything
// here works on single-byte (Windows-1252) text and never touches the grid or
// the table.

#include "export/ExportSettings.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// One grid column as the export writes it.
struct ExportColumn {
    enum class Kind { Plain, Date, Time };

    QString heading;
    Kind kind = Kind::Plain;
    bool exported = false;       // "Export <h>" is "True" and the grid shows the column
    bool removeDecimal = false;  // a decimal column whose point is dropped
    int width = -1;              // "ExportLength <h>"; -1 for Date and Time, which have none
    char fill = '0';             // blank for the description columns
    bool quoted = false;         // a description column with EncloseDescriptionInQuotes
    bool isQuantity = false;
    std::string lead;
    std::string trail;
};

struct ExportPlan {
    std::vector<ExportColumn> columns;  // the grid's data columns in grid order
    std::string delimiter;
    int perLine = 1;
    bool headings = false;
    bool viewAfter = false;
    bool fourDigitYear = true;
    bool sortableDate = false;
    bool dateSlash = true;
    bool timeColon = true;
    bool dropZeroQuantities = false;  // the range writer with ExportZeroQuantities exactly "False"

    // Positions (into columns) of the exported ones, in grid order.
    std::vector<int> exportedColumns() const;
};

enum class ExportWriterKind { Selection, Range };

// The column pass: reads every value the writers take from export.ini for the
// grid's data columns (headings in grid order). Raises vb::Error when the
// settings cannot be written as asked: 5 for a negative width, lead or trail
// count, 6 for a number beyond 16 bits, 9 for more than 50 grid columns.
ExportPlan BuildExportPlan(const ExportSettings &settings, const QStringList &gridHeadings,
                           ExportWriterKind writer);

// A cell's text in its export form (date, time, decimal point, width), without
// lead, trail or quotes, appended to `out`.
void AppendExportValue(std::string &out, const ExportPlan &plan, const ExportColumn &column,
                       std::string_view cell);

// The heading line, without its line end.
std::string ExportHeadingLine(const ExportPlan &plan);

// Gathers the data lines: each transaction's fields in grid order, a line
// written every `perLine` transactions, a line ending in the delimiter ending
// in a blank instead.
class ExportLineBuilder
{
public:
    explicit ExportLineBuilder(const ExportPlan &plan);
    // One transaction: `cells` holds one text per grid column (only the
    // exported ones are read). Returns true when a line is complete; take it
    // with takeLine().
    bool add(const std::vector<std::string_view> &cells);
    // The transactions left over that do not fill a line, as a shorter line;
    // false when there are none.
    bool finish();
    // The completed line with CR LF.
    const std::string &line() const { return m_line; }
    void clear() { m_line.clear(); m_count = 0; }

private:
    void endLine();

    const ExportPlan &m_plan;
    std::vector<int> m_exported;
    int m_lastColumn = -1;
    std::string m_line;
    int m_count = 0;
};
