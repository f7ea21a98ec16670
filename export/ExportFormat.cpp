/*
 * Turns the export settings and the grid headings into an ExportPlan, then uses the plan to format
 * cells and lines. BuildExportPlan reads every setting from one snapshot and fixes each column's
 * kind, width, fill, quoting, lead and trail. AppendExportValue reshapes one cell by that plan,
 * and ExportHeadingLine and ExportLineBuilder join fields with the delimiter and end lines with CR
 * LF. ExportLineBuilder keeps a reference to the plan, so the plan must outlive the builder.
 */
#include "export/ExportFormat.h"

#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <algorithm>

namespace {

constexpr int kMaxGridColumns = 50;

// Left$, Right$ and Mid$ on single-byte text.
std::string_view left(std::string_view s, size_t n) { return s.substr(0, std::min(n, s.size())); }
// When n is at least the length, the whole text is returned. For example, right("14:30", 2) gives
// "30".
std::string_view right(std::string_view s, size_t n) { return n >= s.size() ? s : s.substr(s.size() - n); }
std::string_view mid(std::string_view s, size_t start, size_t n)
{
    // start is 1-based, as in Mid$. A start past the end gives an empty view, and substr clips n
    // at the end, so mid("01/02/2024", 9, 2) gives "24".
    return start > s.size() ? std::string_view() : s.substr(start - 1, n);
}

std::string bytes(const QString &text)
{
    // The text is converted to Windows-1252 so that each character is one byte. The width and
    // position arithmetic below then counts characters.
    const QByteArray b = vb::toWin1252(text);
    return std::string(b.constData(), size_t(b.size()));
}

// Lead or trail text: `count` copies of the first character of the setting, a
// blank when the setting is empty or its Spaces flag is on.
std::string edgeText(const ExportSettings &s, const QString &numKey, const QString &charKey,
                     const QString &spaceKey)
{
    const int count = s.number(numKey);
    // A negative count would become a huge size_t, so it raises vb::InvalidCall instead.
    if (count < 0)
        throw vb::InvalidCall();
    std::string c = bytes(s.read(charKey));
    // For example, a count of 3 with the character setting "*" gives "***". With the Spaces flag
    // on, the same count gives three blanks.
    const char ch = (c.empty() || s.flag(spaceKey)) ? ' ' : c[0];
    return std::string(size_t(count), ch);
}

} // namespace

std::vector<int> ExportPlan::exportedColumns() const
{
    std::vector<int> out;
    for (int i = 0; i < int(columns.size()); ++i) {
        if (columns[size_t(i)].exported)
            out.push_back(i);
    }
    return out;
}

ExportPlan BuildExportPlan(const ExportSettings &settings, const QStringList &gridHeadings, ExportWriterKind writer)
{
    // Some 250 keys: the file is read once for all of them.
    const ExportSettings s = settings.snapshot();
    using namespace exportkeys;
    ExportPlan plan;
    plan.delimiter = bytes(ExportDelimiterOf(s.read(DelChar)));
    plan.fourDigitYear = s.flag(FourDigitYear);
    plan.sortableDate = s.flag(SortableDate);
    plan.dateSlash = s.flagUnlessFalse(IncludeDateSlash);
    plan.timeColon = s.flag(IncludeTimeColon);
    const bool quotes = s.flag(EncloseDescriptionInQuotes);
    plan.dropZeroQuantities = writer == ExportWriterKind::Range && !s.flagUnlessFalse(ExportZeroQuantities);

    int position = 0;
    for (const QString &h : gridHeadings) {
        // The position is counted before the check, so the 51st heading raises error 9 and no plan
        // is returned.
        if (++position > kMaxGridColumns)
            throw vb::Error(9, QStringLiteral("Subscript out of range"));
        ExportColumn c;
        c.heading = h;
        c.isQuantity = h == QLatin1String("Quantity");
        // Date and Time columns keep width -1 and never drop points. Their shape comes from the
        // plan's date and time flags instead.
        if (h == QLatin1String("Date")) {
            c.kind = ExportColumn::Kind::Date;
        } else if (h == QLatin1String("Time")) {
            c.kind = ExportColumn::Kind::Time;
        } else {
            const QString decimalKey = DecimalKeyOf(h);
            // A decimal column loses its point only when its Include...Decimal flag is not "True".
            // Any other heading has an empty key and keeps its points.
            c.removeDecimal = !decimalKey.isEmpty() && !s.flag(decimalKey);
            c.width = s.number(ExportSettings::columnKey(ExportLength, h));
            if (c.width < 0)
                throw vb::InvalidCall();
        }
        if (IsDescriptionColumn(h)) {
            c.fill = ' ';
            c.quoted = quotes;
        }
        // A heading that starts with "Numeric" is never exported, even when its Export flag is
        // "True".
        c.exported = s.flag(ExportSettings::columnKey(Export, h)) && !IsHiddenExportColumn(h);
        c.lead = edgeText(s, ExportSettings::columnKey(ExportLeadNum, h), ExportSettings::columnKey(ExportLeadChar, h),
                          ExportSettings::columnKey(ExportLeadSpace, h));
        c.trail = edgeText(s, ExportSettings::columnKey(ExportTrailNum, h),
                           ExportSettings::columnKey(ExportTrailChar, h), ExportSettings::columnKey(ExportTrailSpace, h));
        plan.columns.push_back(std::move(c));
    }
    plan.perLine = TransactionsPerLineOf(s);
    plan.headings = s.flag(IncludeHeadings);
    plan.viewAfter = s.flag(ViewAfterExport);
    return plan;
}

void AppendExportValue(std::string &out, const ExportPlan &plan, const ExportColumn &column, std::string_view t)
{
    switch (column.kind) {
    case ExportColumn::Kind::Date: {
        const bool four = plan.fourDigitYear;
        const bool sortable = plan.sortableDate;
        // The cell is expected as "MM/DD/YYYY". Take "01/02/2024": with slashes, four-digit plus
        // sortable gives "2024/01/02", four-digit alone gives the cell unchanged, sortable alone
        // gives "24/01/02", and neither gives "01/02/24". Without slashes, the same four cases
        // give "20240102", "01022024", "240102" and "010224".
        if (plan.dateSlash) {
            if (four && sortable) {
                out.append(right(t, 4)).append("/").append(left(t, 5));
            } else if (four) {
                out.append(t);
            } else if (sortable) {
                out.append(right(t, 2)).append("/").append(left(t, 5));
            } else {
                out.append(left(t, 6)).append(right(t, 2));
            }
        } else if (four && sortable) {
            out.append(mid(t, 7, 4)).append(mid(t, 1, 2)).append(mid(t, 4, 2));
        } else if (four) {
            out.append(mid(t, 1, 2)).append(mid(t, 4, 2)).append(mid(t, 7, 4));
        } else if (sortable) {
            out.append(mid(t, 9, 2)).append(mid(t, 1, 2)).append(mid(t, 4, 2));
        } else {
            out.append(mid(t, 1, 2)).append(mid(t, 4, 2)).append(mid(t, 9, 2));
        }
        return;
    }
    case ExportColumn::Kind::Time:
        if (plan.timeColon)
            out.append(t);
        else
            out.append(left(t, 2)).append(right(t, 2));
        return;
    case ExportColumn::Kind::Plain:
        break;
    }
    // The value's own characters, points removed, are needed before the width
    // can tell how much of the front goes.
    std::string_view v = t;
    std::string stripped;
    // For example, "12.50" with width 6 and fill '0' becomes "1250" and then "001250". With width
    // 3 the front is cut, giving "250".
    if (column.removeDecimal && v.find('.') != std::string_view::npos) {
        stripped.reserve(v.size());
        for (char ch : v) {
            if (ch != '.')
                stripped.push_back(ch);
        }
        v = stripped;
    }
    const size_t width = size_t(column.width);
    v = right(v, width);
    // width is never negative for a Plain column (BuildExportPlan raises on that). right never
    // returns more than width characters, so the subtraction cannot wrap.
    out.append(width - v.size(), column.fill);
    out.append(v);
}

std::string ExportHeadingLine(const ExportPlan &plan)
{
    std::string line;
    const int last = int(plan.columns.size()) - 1;
    for (int c = 0; c <= last; ++c) {
        const ExportColumn &col = plan.columns[size_t(c)];
        if (!col.exported)
            continue;
        QString h = col.heading;
        // With a blank delimiter, the blanks inside a heading become underscores so the heading
        // stays one field. For example, "Fuel Type Description" becomes "Fuel_Type_Description".
        if (plan.delimiter == " ")
            h.replace(QLatin1Char(' '), QLatin1Char('_'));
        line += bytes(vb::Trim(h));
        // The delimiter is left off only after the grid's last column, not after the last exported
        // column.
        if (c != last)
            line += plan.delimiter;
    }
    return line;
}

ExportLineBuilder::ExportLineBuilder(const ExportPlan &plan)
    : m_plan(plan), m_exported(plan.exportedColumns()), m_lastColumn(int(plan.columns.size()) - 1)
{
}

bool ExportLineBuilder::add(const std::vector<std::string_view> &cells)
{
    // The previous completed line stays readable through line() until the next add starts a new
    // line here.
    if (m_count == 0)
        m_line.clear();
    for (int c : m_exported) {
        const ExportColumn &col = m_plan.columns[size_t(c)];
        m_line += col.lead;
        if (col.quoted)
            m_line += '"';
        // cells is indexed by grid position, so it must hold an entry at every exported column's
        // position.
        AppendExportValue(m_line, m_plan, col, cells[size_t(c)]);
        if (col.quoted)
            m_line += '"';
        m_line += col.trail;
        if (c != m_lastColumn)
            m_line += m_plan.delimiter;
    }
    // With perLine 3, the first two calls return false and the third completes the line.
    if (++m_count < m_plan.perLine)
        return false;
    endLine();
    return true;
}

bool ExportLineBuilder::finish()
{
    // Nothing is pending when the last add already completed a line or no transaction was added.
    if (m_count == 0)
        return false;
    endLine();
    return true;
}

void ExportLineBuilder::endLine()
{
    const std::string &d = m_plan.delimiter;
    // Only a one-byte delimiter at the very end is replaced: "A,B," becomes "A,B ". The check
    // looks at the last byte only, so a trail character equal to the delimiter is blanked too. An
    // empty or longer delimiter is left as it is.
    if (!m_line.empty() && d.size() == 1 && m_line.back() == d[0])
        m_line.back() = ' ';
    m_line += "\r\n";
    m_count = 0;
}
