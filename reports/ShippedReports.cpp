#include "reports/ShippedReports.h"

#include "reports/ReportLayout.h"
#include "reports/ReportList.h"

#include "platform/files/OutputFile.h"

#include <QDir>

#include <algorithm>

namespace reports {

namespace {

using K = ReportItem::Kind;
using A = ReportItem::Align;

// Positions in character columns of the text export.
constexpr int col(int n) { return n * kTwipsPerColumn; }

// The items of a listing's columns, their headings or their fields: side by
// side a blank apart on the first line, and each column of a line of its own
// on the next line down, under the second column.
std::vector<ReportItem> columnItems(const std::vector<Column> &columns, bool headings)
{
    std::vector<ReportItem> items;
    int x = 0;
    int line = 0;
    const int below = columns.front().width + 1;
    for (const Column &c : columns) {
        const A align = c.right ? A::Right : A::Left;
        const int at = c.ownLine ? below : x;
        ReportItem item = headings ? textItem(col(at), QString::fromLatin1(c.heading), col(c.width), align)
                                   : fieldItem(col(at), QString::fromLatin1(c.field), col(c.width), align);
        if (c.ownLine)
            item.y = ++line * kLineTwips;
        else
            x += c.width + 1;
        items.push_back(item);
    }
    return items;
}
std::vector<ReportItem> headings(const std::vector<Column> &columns) { return columnItems(columns, true); }
std::vector<ReportItem> detailItems(const std::vector<Column> &columns) { return columnItems(columns, false); }

// The lines that items take, one at the least.
int linesOf(const std::vector<ReportItem> &items)
{
    int lines = 1;
    for (const ReportItem &i : items)
        lines = std::max(lines, i.y / kLineTwips + 1);
    return lines;
}

// The page header every shipped report has: the option's caption, the print
// date and the page number; the second line as the caller gives it; the
// headings, on as many lines as the details take, and a rule.
ReportSection pageHeader(const QString &caption, std::vector<ReportItem> second, std::vector<ReportItem> headings)
{
    const int headingLines = linesOf(headings);
    ReportSection s = band({}, 3 + headingLines);
    ReportItem title = textItem(0, caption, col(65));
    title.bold = true;
    s.items.push_back(title);
    s.items.push_back(textItem(col(66), QStringLiteral("Printed"), col(8)));
    s.items.push_back(specialItem(K::PrintDate, col(74), col(10)));
    s.items.push_back(textItem(col(88), QStringLiteral("Page"), col(5)));
    s.items.push_back(specialItem(K::PageNumber, col(93), col(6), A::Right));
    for (ReportItem &i : second) {
        i.y = kLineTwips;
        s.items.push_back(i);
    }
    for (ReportItem &h : headings) {
        h.y += 2 * kLineTwips;
        h.bold = true;
        s.items.push_back(h);
    }
    ReportItem rule = lineItem(0, col(100));
    rule.y = (2 + headingLines) * kLineTwips;
    s.items.push_back(rule);
    return s;
}

ReportItem formulaAt(int x, const char *name, int width) { return formulaItem(col(x), QString::fromLatin1(name), col(width)); }

// ---------------------------------------------------------------- catalogue

ReportTemplate catalogueTemplate(const CatalogueReport &spec)
{
    ReportTemplate t;
    t.title = QString::fromLatin1(spec.caption);
    for (const char *table : spec.tables)
        t.tables.push_back({QString::fromLatin1(table), QString::fromLatin1(spec.location)});
    for (const auto &[from, to] : spec.joins)
        t.joins.push_back({true, QString::fromLatin1(from), QString::fromLatin1(to)});
    t.selection = QString::fromLatin1(spec.selection);
    t.formulas.push_back({QStringLiteral("SiteName"), QStringLiteral("\"\"")});
    if (spec.sort)
        t.sorts.push_back({QString::fromLatin1(spec.sort), false});
    t.pageHeader = pageHeader(t.title, {formulaAt(0, "SiteName", 62)}, headings(spec.columns));
    for (const char *g : spec.groups) {
        t.groups.push_back(QString::fromLatin1(g));
        const QString name = splitFieldName(QString::fromLatin1(g)).second;
        t.groupHeaders.push_back(band({textItem(0, name + QLatin1Char(':'), col(20)), fieldItem(col(21), QString::fromLatin1(g), col(30))}));
        t.groupFooters.push_back(band({textItem(col(2), QStringLiteral("Count"), col(10)), specialItem(K::Count, col(13), col(8))}));
    }
    std::vector<ReportItem> details = detailItems(spec.columns);
    const int detailLines = linesOf(details);
    t.details = band(std::move(details), detailLines);
    t.reportFooter = band({textItem(0, QStringLiteral("Total Records"), col(14)), specialItem(K::Count, col(15), col(8))});
    return t;
}

// ---------------------------------------------------------------- transactions

const std::vector<Column> kTransColumns = {{"Tran", "Transactions.Transaction Number", 4},
                                           {"Date", "Transactions.Date", 10},
                                           {"Time", "Transactions.Time", 5},
                                           {"Site", "Transactions.Site Number", 4},
                                           {"Unit", "Transactions.Unit Number", 4},
                                           {"Card", "Transactions.Card/Key Number", 5},
                                           {"Vehicle", "Transactions.Vehicle", 10},
                                           {"Driver", "Transactions.Driver", 10},
                                           {"Odometer", "Transactions.Odometer", 10, true},
                                           {"Type", "Transactions.Fueltype", 4},
                                           {"Pos", "Transactions.Fueling Position", 4},
                                           {"Quantity", "Transactions.Quantity", 8, true},
                                           {"Sale", "Transactions.Sale", 10, true}};

// Where the totals of the transaction reports stand, in columns: each figure
// in columns of its own, wide enough for the largest total its field can
// reach, a blank apart, the line no wider than the transaction lines (100
// columns). The count takes 8 columns (up to 99,999,999 transactions); a sum
// of as many Quantity values (8 characters) takes 16 digits, of Sale values
// (10 characters) 18, each with a point and two decimals. The Sale total
// ends where the Sale column does.
struct TotalsColumns {
    static constexpr int labelWidth = 25;
    static constexpr int field = 26, fieldWidth = 10;
    static constexpr int word = 37, wordWidth = 12;
    static constexpr int count = 50, countWidth = 8;
    static constexpr int quantity = 59, quantityWidth = 19;
    static constexpr int sale = 79, saleWidth = 21;
};
static_assert(TotalsColumns::field + TotalsColumns::fieldWidth < TotalsColumns::word
              && TotalsColumns::word + TotalsColumns::wordWidth < TotalsColumns::count
              && TotalsColumns::count + TotalsColumns::countWidth < TotalsColumns::quantity
              && TotalsColumns::quantity + TotalsColumns::quantityWidth < TotalsColumns::sale
              && TotalsColumns::sale + TotalsColumns::saleWidth == 100);

// Count, Quantity and Sale totals on one line, after a label (and the group's
// value); the word "Transactions" before the count where no heading names it.
ReportSection totalsBand(const QString &label, const QString *field, bool word)
{
    using C = TotalsColumns;
    std::vector<ReportItem> items = {textItem(0, label, col(field ? C::labelWidth : C::word - 1))};
    if (field)
        items.push_back(fieldItem(col(C::field), *field, col(C::fieldWidth)));
    if (word)
        items.push_back(textItem(col(C::word), QStringLiteral("Transactions"), col(C::wordWidth)));
    items.push_back(specialItem(K::Count, col(C::count), col(C::countWidth), A::Right));
    items.push_back(sumItem(col(C::quantity), QStringLiteral("Transactions.Quantity"), col(C::quantityWidth), 2));
    items.push_back(sumItem(col(C::sale), QStringLiteral("Transactions.Sale"), col(C::saleWidth), 2));
    return band(items);
}

// The headings of a summary: over the count and the two sums.
std::vector<ReportItem> totalsHeadings()
{
    using C = TotalsColumns;
    return {textItem(col(C::count + C::countWidth - 12), QStringLiteral("Transactions"), col(12), A::Right),
            textItem(col(C::quantity), QStringLiteral("Quantity"), col(C::quantityWidth), A::Right),
            textItem(col(C::sale), QStringLiteral("Sale"), col(C::saleWidth), A::Right)};
}

// A Full report lists every transaction under its groups; a Summary only the
// totals, with the headers of the outer groups so that a nested total shows
// which group it belongs to.
ReportTemplate transactionReport(const TransactionGrouping &g, bool full)
{
    ReportTemplate t;
    t.title = QString::fromLatin1(g.caption);
    t.tables.push_back({QStringLiteral("Transactions"), QStringLiteral("Trans.mdb")});
    t.formulas = {{QStringLiteral("FromDate"), QStringLiteral("\"\"")}, {QStringLiteral("ToDate"), QStringLiteral("\"\"")}};
    t.sorts = {{QStringLiteral("Transactions.Numeric Date"), false},
               {QStringLiteral("Transactions.Numeric Time"), false},
               {QStringLiteral("Transactions.Transaction Number"), false}};
    t.pageHeader = pageHeader(t.title + (full ? QString() : QStringLiteral(" (Summary)")),
                              {textItem(0, QStringLiteral("From"), col(5)), formulaAt(5, "FromDate", 17),
                               textItem(col(23), QStringLiteral("To"), col(3)), formulaAt(26, "ToDate", 17)},
                              full ? headings(kTransColumns) : totalsHeadings());
    for (size_t i = 0; i < g.groups.size(); ++i) {
        const auto &[field, label] = g.groups[i];
        const QString f = QStringLiteral("Transactions.") + QString::fromLatin1(field);
        t.groups.push_back(f);
        if (full || i + 1 < g.groups.size())
            t.groupHeaders.push_back(band({textItem(0, QString::fromLatin1(label) + QLatin1Char(':'), col(20)),
                                           fieldItem(col(21), f, col(12))}));
        else
            t.groupHeaders.push_back(ReportSection{});
        t.groupFooters.push_back(totalsBand(QStringLiteral("Total ") + QString::fromLatin1(label), &f, full));
    }
    if (full)
        t.details = band(detailItems(kTransColumns));
    t.reportFooter = totalsBand(QStringLiteral("Report Total"), nullptr, full);
    return t;
}

// ---------------------------------------------------------------- totalizer

ReportTemplate totalizerReport()
{
    ReportTemplate t;
    t.title = QStringLiteral("Totalizer Report");
    t.tables.push_back({QStringLiteral("Totalizer"), QStringLiteral("Trans.mdb")});
    t.formulas = {{QStringLiteral("SiteName"), QStringLiteral("\"\"")},
                  {QStringLiteral("FromDate"), QStringLiteral("\"\"")},
                  {QStringLiteral("Todate"), QStringLiteral("\"\"")}};
    const std::vector<Column> columns = {{"Date/Time", "Totalizer.DateTime", 19},
                                         {"Site", "Totalizer.Site Number", 4},
                                         {"Unit", "Totalizer.Unit Number", 4},
                                         {"Totalizer 1", "Totalizer.Totalizer 1", 12, true},
                                         {"Totalizer 2", "Totalizer.Totalizer 2", 12, true},
                                         {"Totalizer 3", "Totalizer.Totalizer 3", 12, true},
                                         {"Totalizer 4", "Totalizer.Totalizer 4", 12, true},
                                         {"Totalizer 5", "Totalizer.Totalizer 5", 12, true}};
    t.pageHeader = pageHeader(t.title,
                              {formulaAt(0, "SiteName", 50), textItem(col(52), QStringLiteral("From"), col(5)),
                               formulaAt(57, "FromDate", 11), textItem(col(69), QStringLiteral("To"), col(3)),
                               formulaAt(72, "Todate", 11)},
                              headings(columns));
    t.groups = {QStringLiteral("Totalizer.Table Name"), QStringLiteral("Totalizer.Table ID")};
    t.sorts = {{QStringLiteral("Totalizer.DateTime"), false}};
    t.groupHeaders = {band({textItem(0, QStringLiteral("Table Name:"), col(12)), fieldItem(col(13), QStringLiteral("Totalizer.Table Name"), col(12))}),
                      band({textItem(col(2), QStringLiteral("Table ID:"), col(10)), fieldItem(col(13), QStringLiteral("Totalizer.Table ID"), col(5))})};
    t.groupFooters = {ReportSection{}, ReportSection{}};
    t.details = band(detailItems(columns));
    t.reportFooter = band({textItem(0, QStringLiteral("Total Records"), col(14)), specialItem(K::Count, col(15), col(8))});
    return t;
}

std::vector<ShippedReport> build()
{
    std::vector<ShippedReport> out;
    for (const CatalogueReport &r : catalogueReports())
        out.push_back({QString::fromLatin1(r.file), catalogueTemplate(r)});
    for (const bool full : {true, false})
        for (size_t i = 0; i < transactionGroupings().size(); ++i)
            out.push_back({transactionTemplateName(int(i), full), transactionReport(transactionGroupings()[i], full)});
    out.push_back({totalizerTemplateName(), totalizerReport()});
    return out;
}

} // namespace

const std::vector<ShippedReport> &shippedReports()
{
    static const std::vector<ShippedReport> reports = build();
    return reports;
}

bool writeShippedReports(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (const ShippedReport &r : shippedReports()) {
        try {
            files::writeWholeFile(QDir(folder).filePath(r.fileName), templateJson(r.report));
        } catch (const vb::Error &e) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(r.fileName, e.description());
            return false;
        }
    }
    return true;
}

} // namespace reports
