// The export's settings and its line builder. The input is export.ini's
// text, a NUL byte, a byte choosing the writer (selection or date range),
// then rows, one per line, their cells separated by tabs in the grid's
// column order. The target reads the settings' keys itself (through the INI
// reader) and builds the expected lines from its own reading of the file
// format. Properties:
//  - the saved column order gives the grid's columns back, reordered;
//  - settings that ask for a negative count or width, or a number beyond 16
//    bits, are refused with a run-time error; any other layout is taken;
//  - the heading line is the exported columns' headings (blanks as "_"
//    when the delimiter is a blank, trimmed), each but the grid's last
//    column's followed by the delimiter;
//  - each data line is exactly the target's: for each of its transactions,
//    each exported column (its "Export" key "True", not a hidden "Numeric"
//    column) in grid order: its lead text, its value in the export form
//    (the date in the form of its three flags, the time without its colon,
//    the decimal point dropped, a width cutting the value's beginning and
//    filling with zeros or, for descriptions, blanks; descriptions in quotes
//    when asked), its trail text, and the delimiter unless it is the grid's
//    last column; a line whose last character is the delimiter ends in a
//    blank instead; CR LF; a line every TransactionsPerLine transactions
//    (0 taken as 1), the transactions left over on a shorter last line.
// Not judged: a number key that is neither empty nor digits (with a minus
// sign for the counts), and a negative TransactionsPerLine.

#include "export/ExportFormat.h"
#include "export/ExportSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <optional>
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

// ---- The target's reading of the settings ----------------------------------------

const QStringList kDecimalColumns = {QStringLiteral("Quantity"), QStringLiteral("Sale"),
                                     QStringLiteral("Price per unit"), QStringLiteral("Miles Per Gallon"),
                                     QStringLiteral("Cost Per Mile")};
const QStringList kDecimalKeys = {QStringLiteral("IncludeQuantityDecimal"), QStringLiteral("IncludeSaleDecimal"),
                                  QStringLiteral("IncludePricePerUnitDecimal"),
                                  QStringLiteral("IncludeMilesPerGallonDecimal"),
                                  QStringLiteral("IncludeCostPerMileDecimal")};
const QStringList kDescriptions = {QStringLiteral("Vehicle Description"), QStringLiteral("Vehicle Dept Description"),
                                   QStringLiteral("Vehicle Class Description"), QStringLiteral("Driver Description"),
                                   QStringLiteral("Driver Dept Description"), QStringLiteral("Fuel Type Description")};

struct OwnColumn {
    QString heading;
    bool exported = false;
    bool date = false;
    bool time = false;
    bool dropPoint = false;
    int width = 0;
    char fill = '0';
    bool quoted = false;
    std::string lead;
    std::string trail;
};

struct OwnLayout {
    enum Verdict { Taken, Refused, NotJudged } verdict = Taken;
    std::vector<OwnColumn> columns;
    std::string delimiter;
    int perLine = 1;
    bool headings = false, viewAfter = false, dropZeroQuantities = false;
    bool fourDigitYear = false, sortableDate = false, dateSlash = true, timeColon = false;
};

struct Keys {
    ini::IniSnapshot file;
    explicit Keys(const QString &path) : file(path) {}
    QString text(const QString &key) const { return file.value(QStringLiteral("ZEK"), key); }
    bool flag(const QString &key) const { return text(key) == QLatin1String("True"); }
};

// A number key: empty is 0, digits their number, a minus sign before digits a
// negative count; nothing for any other text.
std::optional<long long> number(const QString &text)
{
    QString digits = text;
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    else if (digits.isEmpty())
        return 0;
    if (digits.isEmpty() || digits.size() > 12)
        return std::nullopt;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return negative ? -digits.toLongLong() : digits.toLongLong();
}

// A count or width: refused when negative or beyond 16 bits.
int count(OwnLayout &l, const QString &text)
{
    const std::optional<long long> n = number(text);
    if (!n) {
        if (l.verdict == OwnLayout::Taken)
            l.verdict = OwnLayout::NotJudged;
        return 0;
    }
    if (*n < 0 || *n > 32767) {
        l.verdict = OwnLayout::Refused;
        return 0;
    }
    return int(*n);
}

std::string bytes(const QString &text) { return vb::toWin1252(text).toStdString(); }

// `n` copies of the first character of the text, a blank when it is empty or
// blanks are asked for.
std::string padding(const Keys &k, const QString &word, const QString &heading, int n)
{
    const QString c = k.text(word + QStringLiteral("Char ") + heading);
    const bool blank = c.isEmpty() || k.flag(word + QStringLiteral("Space ") + heading);
    return std::string(size_t(n), blank ? ' ' : bytes(c.left(1)).front());
}

OwnLayout ownLayout(const QString &path, const QStringList &grid, ExportWriterKind writer)
{
    const Keys k(path);
    OwnLayout l;
    const QString del = k.text(QStringLiteral("DelChar"));
    l.delimiter = del == QLatin1String("Space") ? std::string(" ")
                  : del == QLatin1String("Tab") ? std::string("\t")
                  : del == QLatin1String("None") ? std::string()
                                                 : bytes(del);
    const std::optional<long long> perLine = number(k.text(QStringLiteral("TransactionsPerLine")));
    if (!perLine || *perLine < 0)
        l.verdict = OwnLayout::NotJudged;
    else if (*perLine > 32767)
        l.verdict = OwnLayout::Refused;
    else
        l.perLine = int(std::max<long long>(*perLine, 1));
    l.headings = k.flag(QStringLiteral("IncludeHeadings"));
    l.viewAfter = k.flag(QStringLiteral("ViewAfterExport"));
    l.dropZeroQuantities = writer == ExportWriterKind::Range && k.text(QStringLiteral("ExportZeroQuantities")) == QLatin1String("False");
    l.fourDigitYear = k.flag(QStringLiteral("FourDigitYear"));
    l.sortableDate = k.flag(QStringLiteral("SortableDate"));
    l.dateSlash = k.text(QStringLiteral("IncludeDateSlash")) != QLatin1String("False");
    l.timeColon = k.flag(QStringLiteral("IncludeTimeColon"));
    const bool quotes = k.flag(QStringLiteral("EncloseDescriptionInQuotes"));
    for (const QString &h : grid) {
        OwnColumn c;
        c.heading = h;
        c.exported = k.flag(QStringLiteral("Export ") + h) && !h.startsWith(QLatin1String("Numeric"));
        c.date = h == QLatin1String("Date");
        c.time = h == QLatin1String("Time");
        if (!c.date && !c.time) {
            const qsizetype decimal = kDecimalColumns.indexOf(h);
            c.dropPoint = decimal >= 0 && !k.flag(kDecimalKeys[decimal]);
            c.width = count(l, k.text(QStringLiteral("ExportLength ") + h));
            c.fill = kDescriptions.contains(h) ? ' ' : '0';
            c.quoted = quotes && kDescriptions.contains(h);
        }
        c.lead = padding(k, QStringLiteral("ExportLead"), h, count(l, k.text(QStringLiteral("ExportLeadNum ") + h)));
        c.trail = padding(k, QStringLiteral("ExportTrail"), h, count(l, k.text(QStringLiteral("ExportTrailNum ") + h)));
        l.columns.push_back(c);
    }
    return l;
}

// ---- The target's export form of a cell ---------------------------------------------

std::string left(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }
std::string right(std::string_view s, size_t n) { return std::string(s.substr(s.size() - std::min(n, s.size()))); }
// Characters from the 1-based position `from`, at most n.
std::string mid(std::string_view s, size_t from, size_t n)
{
    return from - 1 >= s.size() ? std::string() : std::string(s.substr(from - 1, n));
}

std::string dateForm(const OwnLayout &l, std::string_view t)
{
    if (l.dateSlash) {
        if (l.fourDigitYear)
            return l.sortableDate ? right(t, 4) + "/" + left(t, 5) : std::string(t);
        return l.sortableDate ? right(t, 2) + "/" + left(t, 5) : left(t, 6) + right(t, 2);
    }
    if (l.fourDigitYear)
        return l.sortableDate ? mid(t, 7, 4) + mid(t, 1, 2) + mid(t, 4, 2) : mid(t, 1, 2) + mid(t, 4, 2) + mid(t, 7, 4);
    return l.sortableDate ? mid(t, 9, 2) + mid(t, 1, 2) + mid(t, 4, 2) : mid(t, 1, 2) + mid(t, 4, 2) + mid(t, 9, 2);
}

std::string field(const OwnLayout &l, const OwnColumn &c, std::string_view cell)
{
    std::string value;
    if (c.date) {
        value = dateForm(l, cell);
    } else if (c.time) {
        value = l.timeColon ? std::string(cell) : left(cell, 2) + right(cell, 2);
    } else {
        value = std::string(cell);
        if (c.dropPoint)
            value.erase(std::remove(value.begin(), value.end(), '.'), value.end());
        value = right(value, size_t(c.width));
        value.insert(0, size_t(c.width) - value.size(), c.fill);
    }
    if (c.quoted)
        value = '"' + value + '"';
    return c.lead + value + c.trail;
}

std::string headingLine(const OwnLayout &l)
{
    std::string line;
    for (size_t i = 0; i < l.columns.size(); ++i) {
        const OwnColumn &c = l.columns[i];
        if (!c.exported)
            continue;
        QString h = c.heading;
        if (l.delimiter == " ")
            h.replace(QLatin1Char(' '), QLatin1Char('_'));
        line += bytes(h.trimmed());
        if (i + 1 != l.columns.size())
            line += l.delimiter;
    }
    return line;
}

std::string ended(std::string line, const OwnLayout &l)
{
    if (l.delimiter.size() == 1 && !line.empty() && line.back() == l.delimiter.front())
        line.back() = ' ';
    return line + "\r\n";
}

QString shown(const std::string &s) { return QString::fromLatin1(QByteArray::fromStdString(s).toPercentEncoding(" ,;")); }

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

    const OwnLayout own = ownLayout(f.file, grid, writer);
    ExportPlan plan;
    try {
        plan = BuildExportPlan(settings, grid, writer);
    } catch (const vb::Error &e) {
        FUZZ_CHECK(own.verdict != OwnLayout::Taken, QStringLiteral("refused with %1").arg(e.number()));
        FUZZ_CHECK(e.number() == 5 || e.number() == 6 || e.number() == 9, QString::number(e.number()));
        return;
    }
    FUZZ_CHECK(own.verdict != OwnLayout::Refused, QStringLiteral("a layout taken that asks for too much"));
    if (own.verdict == OwnLayout::NotJudged)
        return;
    FUZZ_CHECK(plan.perLine == own.perLine, QStringLiteral("%1 per line, expected %2").arg(plan.perLine).arg(own.perLine));
    FUZZ_CHECK(plan.headings == own.headings && plan.viewAfter == own.viewAfter
                   && plan.dropZeroQuantities == own.dropZeroQuantities,
               QStringLiteral("headings, view after, zero quantities"));
    FUZZ_CHECK(ExportHeadingLine(plan) == headingLine(own),
               shown(ExportHeadingLine(plan)) + QStringLiteral(", expected ") + shown(headingLine(own)));

    // The rows' cells, one per grid column (missing ones empty).
    std::vector<std::vector<std::string_view>> rows;
    for (const std::string &text : rowText) {
        std::vector<std::string_view> cells;
        std::string_view rest = text;
        for (int c = 0; c < grid.size(); ++c) {
            const size_t tab = rest.find('\t');
            cells.push_back(rest.substr(0, tab));
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        }
        rows.push_back(std::move(cells));
    }

    ExportLineBuilder builder(plan);
    std::string expected;
    int inLine = 0;
    int lines = 0;
    const auto checkLine = [&] {
        const std::string want = ended(expected, own);
        FUZZ_CHECK(builder.line() == want, shown(builder.line()) + QStringLiteral(", expected ") + shown(want));
        ++lines;
        expected.clear();
        inLine = 0;
    };
    for (const std::vector<std::string_view> &cells : rows) {
        for (size_t c = 0; c < own.columns.size(); ++c) {
            if (!own.columns[c].exported)
                continue;
            expected += field(own, own.columns[c], cells[c]);
            if (c + 1 != own.columns.size())
                expected += own.delimiter;
        }
        ++inLine;
        const bool complete = builder.add(cells);
        FUZZ_CHECK(complete == (inLine == own.perLine), QString::number(inLine));
        if (complete)
            checkLine();
    }
    const bool rest = builder.finish();
    FUZZ_CHECK(rest == (inLine > 0), QString::number(inLine));
    if (rest)
        checkLine();
    const int rowCount = int(rows.size());
    FUZZ_CHECK(lines == (rowCount + own.perLine - 1) / own.perLine, QString::number(lines));
}
