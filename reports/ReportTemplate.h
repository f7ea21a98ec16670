#pragma once
// A report template: what a *.rpt file of the Reports folder holds. The file is
// our own readable JSON format, described in reports/TEMPLATE-FORMAT.md. A
// template never holds saved data: every run reads its database.

#include "reports/ReportError.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace reports {

// Positions and sizes are in twips (1440 to the inch).
struct ReportItem {
    enum class Kind { Text, Field, Formula, PrintDate, PageNumber, Count, Sum, Line };
    enum class Align { Left, Right, Center };
    Kind kind = Kind::Text;
    int x = 0;
    int y = 0;
    int width = 1440;
    Align align = Align::Left;
    bool bold = false;
    QString text;      // Text: the text; Field/Sum: "Table.Field"; Formula: the name
    int decimals = -1; // Sum: decimals shown (-1: as the number reads)
};

struct ReportSection {
    bool present = false;
    int height = 0;
    bool newPageAfter = false;          // group footers
    bool resetPageNumberAfter = false;  // group footers
    std::vector<ReportItem> items;
};

struct ReportTable {
    QString name;      // as the formulas name it
    QString location;  // database file the table is read from
};

struct ReportJoin {
    bool leftOuter = true;
    QString from;  // "Table.Field" of a table listed earlier
    QString to;    // "Table.Field" of the joined table
};

struct ReportFormula {
    QString name;
    QString text;
};

struct ReportSort {
    QString field; // "Table.Field"
    bool descending = false;
};

struct PageSetup {
    bool landscape = true;
    int paperWidth = 12240;   // Letter, portrait measures
    int paperHeight = 15840;
    int leftMargin = 720;
    int rightMargin = 720;
    int topMargin = 720;
    int bottomMargin = 720;
    int pageWidth() const { return landscape ? paperHeight : paperWidth; }
    int pageHeight() const { return landscape ? paperWidth : paperHeight; }
};

// What a template keeps of printing, as the engine's callers read and set it.
struct PrintOptions {
    int startPage = 1;
    int stopPage = 65535;  // 65535: the last page
    int copies = 1;
    int collation = 2;     // 0 uncollated, 1 collated, 2 the printer's default
};

struct ReportTemplate {
    QString title;
    PageSetup page;
    PrintOptions printOptions;
    std::vector<ReportTable> tables;
    std::vector<ReportJoin> joins;
    QString selection;
    std::vector<ReportFormula> formulas;
    std::vector<ReportSort> sorts;
    std::vector<QString> groups;  // "Table.Field", outermost first
    ReportSection reportHeader;
    ReportSection pageHeader;
    std::vector<ReportSection> groupHeaders;  // one per group
    ReportSection details;
    std::vector<ReportSection> groupFooters;  // one per group
    ReportSection reportFooter;
    ReportSection pageFooter;
};

// ---- Building templates in code (the shipped reports, tests, benchmarks).
ReportItem textItem(int x, const QString &text, int width = 1440, ReportItem::Align align = ReportItem::Align::Left);
ReportItem fieldItem(int x, const QString &field, int width = 1440, ReportItem::Align align = ReportItem::Align::Left);
ReportItem formulaItem(int x, const QString &name, int width = 1440);
// PrintDate, PageNumber or Count.
ReportItem specialItem(ReportItem::Kind kind, int x, int width = 1440, ReportItem::Align align = ReportItem::Align::Left);
ReportItem sumItem(int x, const QString &field, int width = 1440, int decimals = -1);
ReportItem lineItem(int x, int width);
// A section of `lines` lines of text holding the items.
ReportSection band(std::vector<ReportItem> items, int lines = 1);

// Section codes by which the engine's callers name sections.
constexpr int kReportHeaderSection = 1000;
constexpr int kPageHeaderSection = 2000;
constexpr int kGroupHeaderSection = 3000;  // + 25 * (group - 1)
constexpr int kDetailsSection = 4000;
constexpr int kGroupFooterSection = 5000;  // + 25 * (group - 1)
constexpr int kPageFooterSection = 7000;
constexpr int kReportFooterSection = 8000;

// The section of a code, or nullptr.
ReportSection *sectionByCode(ReportTemplate &t, int code);
// Every section of the template, the group headers and footers after the others.
std::vector<const ReportSection *> allSections(const ReportTemplate &t);

// ---- The numbers a template holds. Each is a whole number within 32 bits and
// within the range of its key, as the template file names the key ("x",
// "decimals", "left", "copies", ...); a start page is never after the stop
// page. The template reader, the engine's setters and the print options
// dialog keep to this one table.
struct NumberRange {
    const char *key;
    qint64 min;
    qint64 max;
};
// The range of a key of the table (an unknown key is a fault of the caller).
const NumberRange &numberRange(QLatin1StringView key);
inline bool inRange(QLatin1StringView key, qint64 value)
{
    const NumberRange &r = numberRange(key);
    return value >= r.min && value <= r.max;
}

// Reads a template; throws TemplateError naming what is wrong.
ReportTemplate loadTemplate(const QString &path);
ReportTemplate parseTemplate(const QByteArray &json);
// Writes the JSON text of a template (the form loadTemplate reads back).
QByteArray templateJson(const ReportTemplate &t);

// A template that cannot be read; message() says why.
class TemplateError : public ReportError {
public:
    using ReportError::ReportError;
};

// "Table.Field" split at its first dot.
std::pair<QString, QString> splitFieldName(const QString &name);

// Whether the report's rows reach the table (any letter case): its first
// table, and each table a join leads to from one reached before it. A field
// of any other table is never read.
bool tableReached(const ReportTemplate &t, const QString &table);

} // namespace reports
