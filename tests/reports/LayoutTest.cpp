// Layout as the text export shows it: groups, totals, page breaks, the new
// page and page-number reset after group 1, an empty selection, margins,
// pages laid out in one pass against page by page, and the export file
// itself.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"

#include "platform/vb/Win1252.h"

#include <QRandomGenerator>

#include <map>
#include <set>

using namespace reports;
using namespace reporttest;

namespace {

class LayoutTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        addTransactions({
            {QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("010"), 20240101, 800, QStringLiteral("1.5"), QStringLiteral("3")},
            {QStringLiteral("0002"), QStringLiteral("2"), QStringLiteral("010"), 20240102, 800, QStringLiteral("2"), QStringLiteral("4")},
            {QStringLiteral("0003"), QStringLiteral("3"), QStringLiteral("020"), 20240103, 800, QStringLiteral("10.25"), QStringLiteral("x")},
            {QStringLiteral("0004"), QStringLiteral("4"), QStringLiteral("020"), 20240104, 800, QStringLiteral("abc"), QStringLiteral("1")},
        });
    }
    // The pages of the report as text: one list of lines per page.
    std::vector<QStringList> pages(const ReportTemplate &t)
    {
        ReportLayout layout(t, QDate(2024, 3, 7));
        std::vector<QStringList> out;
        layout.forEachPage([&](const Page &p) {
            out.push_back(pageTextLines(p));
            return true;
        });
        return out;
    }
    ReportTemplate report() { return departmentReport(path(QStringLiteral("Trans.mdb"))); }

    const QString head1 = line({{0, "Page"}, {10, "1"}});
    const QString head2 = line({{0, "Page"}, {10, "2"}});
    const QString dept10 = line({{0, "Dept"}, {10, "010"}});
    const QString dept20 = line({{0, "Dept"}, {10, "020"}});
    const QString row1 = line({{10, "0001"}, {27, "1.5"}});
    const QString row2 = line({{10, "0002"}, {29, "2"}});
    const QString row3 = line({{10, "0003"}, {25, "10.25"}});
    const QString row4 = line({{10, "0004"}, {27, "abc"}});
    const QString total10 = line({{0, "Total"}, {10, "2"}, {27, "3.5"}});
    const QString total20 = line({{0, "Total"}, {10, "2"}, {26, "10.3"}});
    const QString all = line({{0, "All"}, {10, "4"}, {26, "13.8"}});
};

TEST_F(LayoutTest, GroupsWithTheirTotalsAndTheReportTotals)
{
    const auto p = pages(report());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], QStringList({head1, dept10, row1, row2, total10, dept20, row3, row4, total20, all}));
}

TEST_F(LayoutTest, FullPagesBreakAndTheHeaderRepeats)
{
    ReportTemplate t = report();
    t.page.landscape = false;
    t.page.paperHeight = 4 * kLineTwips;  // the page header and three bands
    const auto p = pages(t);
    // A page that goes on with a group names it; a group's header waits for
    // the page its first line fits on.
    const QString cont10 = line({{0, "Dept"}, {10, "010"}, {21, "(continued)"}});
    const QString cont20 = line({{0, "Dept"}, {10, "020"}, {21, "(continued)"}});
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], QStringList({head1, dept10, row1, row2}));
    EXPECT_EQ(p[1], QStringList({head2, cont10, total10}));
    EXPECT_EQ(p[2], QStringList({line({{0, "Page"}, {10, "3"}}), dept20, row3, row4}));
    EXPECT_EQ(p[3], QStringList({line({{0, "Page"}, {10, "4"}}), cont20, total20, all}));
}

TEST_F(LayoutTest, NewPageAndNumberResetAfterGroupOne)
{
    ReportTemplate t = report();
    SectionOptions o;
    ReportSection *f = sectionByCode(t, kGroupFooterSection);
    ASSERT_NE(f, nullptr);
    f->newPageAfter = true;
    f->resetPageNumberAfter = true;
    const auto p = pages(t);
    ASSERT_EQ(p.size(), 2u);  // no empty page after the last group
    EXPECT_EQ(p[0], QStringList({head1, dept10, row1, row2, total10}));
    EXPECT_EQ(p[1], QStringList({head1, dept20, row3, row4, total20, all}));
}

TEST_F(LayoutTest, EmptySelectionGivesOnePageWithZeroTotals)
{
    ReportTemplate t = report();
    t.selection = QStringLiteral("{Transactions.Numeric Date} = 0");
    const auto p = pages(t);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], QStringList({head1, line({{0, "All"}, {10, "0"}, {27, "0.0"}})}));
}

TEST_F(LayoutTest, PagesOnDemandMatchTheWholeRun)
{
    ReportTemplate t = report();
    t.page.landscape = false;
    t.page.paperHeight = 4 * kLineTwips;
    const auto all = pages(t);
    ReportLayout layout(t, QDate(2024, 3, 7));
    // Backwards and forwards, each page as the straight run laid it out.
    for (int n : {3, 1, 4, 2, 3, 2}) {
        const Page *page = layout.page(n);
        ASSERT_NE(page, nullptr) << n;
        EXPECT_EQ(pageTextLines(*page), all[size_t(n - 1)]) << n;
    }
    EXPECT_EQ(layout.page(5), nullptr);
    EXPECT_EQ(layout.pageCount(), 4);

    // Without details a page reads its rows by one statement of its own.
    t.details.present = false;
    t.page.paperHeight = 3 * kLineTwips;
    const auto summary = pages(t);
    ASSERT_EQ(summary.size(), 3u);
    ReportLayout again(t, QDate(2024, 3, 7));
    for (int n : {2, 3, 1}) {
        const Page *page = again.page(n);
        ASSERT_NE(page, nullptr) << n;
        EXPECT_EQ(pageTextLines(*page), summary[size_t(n - 1)]) << n;
    }
}

TEST_F(LayoutTest, LinesWiderThanTheMarginsAllowAreDrawnSmallerNeverCut)
{
    ReportTemplate t = report();
    t.page.leftMargin = 1440;
    t.page.rightMargin = 2160;
    // Lines to 13680 twips where the margins leave 15840 - 2160 - 1440 =
    // 12240: the page is drawn at 12240 / 13680, every item whole.
    t.details.items.push_back(item(ReportItem::Kind::Field, 11520, QStringLiteral("Transactions.Vehicle"), 1440));
    t.details.items.push_back(text(12240, QStringLiteral("whole")));
    ReportLayout layout(t, QDate(2024, 3, 7));
    const Page *p = layout.page(1);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->scale, 12240.0 / 13680);
    int wholes = 0;
    std::map<int, int> firstOfLine;
    for (const TextRun &r : p->runs) {
        wholes += r.text == QStringLiteral("whole");
        EXPECT_LE(r.text.size(), columnsOf(r.width)) << r.text.toStdString();
        // Where the painter puts its right end.
        EXPECT_LE(1440 + (r.x + r.width - 1440) * p->scale, p->width - 2160 + 0.5) << r.text.toStdString();
        auto [it, added] = firstOfLine.emplace(r.y, r.x);
        if (!added)
            it->second = std::min(it->second, r.x);
    }
    EXPECT_EQ(wholes, 4);
    ASSERT_EQ(firstOfLine.size(), 10u);
    for (const auto &[y, x] : firstOfLine)
        EXPECT_TRUE(x == 1440 || x == 1440 + 1440) << y << " " << x;  // label or detail column
    // The text export counts its columns from the left margin, at full size.
    EXPECT_EQ(pageTextLines(*p)[0], head1);
    EXPECT_EQ(pageTextLines(*p)[2].toStdString(),
              (row1 + QString(80 - row1.size(), QLatin1Char(' ')) + QStringLiteral("1    whole")).toStdString());

    // The page is drawn smaller down too: more lines fit its height.
    t.page.landscape = false;
    t.page.paperHeight = 4 * kLineTwips + kLineTwips / 2;
    t.page.paperWidth = 12240 + 1440 + 2160;
    ReportLayout small(t, QDate(2024, 3, 7));
    EXPECT_EQ(pageTextLines(*small.page(1)).size(), 5);  // not four

    // Margins that leave no room are an error of the job, not a page.
    t.page.leftMargin = t.page.paperWidth;
    try {
        ReportLayout none(t, QDate(2024, 3, 7));
        ADD_FAILURE();
    } catch (const EngineError &e) {
        EXPECT_EQ(e.code, ErrBadValue);
    }
}

TEST_F(LayoutTest, ATextLongerThanItsBoxShowsItsColumnsAndAFigureShowsWholeOrAsAMark)
{
    ReportTemplate t = report();
    t.groups.clear();
    t.groupHeaders.clear();
    t.groupFooters.clear();
    // Six columns for a ten-character vehicle; a quantity in two.
    t.details.items = {item(ReportItem::Kind::Field, 0, QStringLiteral("Transactions.Vehicle"), 6 * kTwipsPerColumn),
                       item(ReportItem::Kind::Field, 1440, QStringLiteral("Transactions.Quantity"), 2 * kTwipsPerColumn,
                            ReportItem::Align::Right),
                       text(2880, QStringLiteral("ok"))};
    addTransactions({{QStringLiteral("0005"), QStringLiteral("WWWWWWWWMM"), QStringLiteral("030"), 20240105, 800,
                      QStringLiteral("12345.67"), QStringLiteral("1")}});
    ReportLayout layout(t, QDate(2024, 3, 7));
    const Page *p = layout.page(1);
    ASSERT_NE(p, nullptr);
    QStringList vehicles, quantities;
    for (const TextRun &r : p->runs) {
        if (r.x == 0 && r.y > 0)
            vehicles << r.text;
        if (r.x == 1440 && r.align == ReportItem::Align::Right)
            quantities << r.text;
    }
    EXPECT_TRUE(vehicles.contains(QStringLiteral("WWWWWW")));
    // A figure is never cut: one its columns cannot hold shows as a mark
    // across them, and what follows keeps its place.
    EXPECT_TRUE(quantities.contains(QStringLiteral("##")));
    EXPECT_TRUE(quantities.contains(QStringLiteral("2")));
    // The export shows what the paper shows.
    EXPECT_TRUE(pageTextLines(*p).contains(line({{0, "WWWWWW"}, {10, "##"}, {20, "ok"}})))
        << pageTextLines(*p).join(QLatin1Char('|')).toStdString();
}

// Totals of stored texts that read as huge numbers ("1e300" fits a
// ten-character field): a sum its columns cannot hold, or past the largest
// number, shows as a mark across its columns; the line keeps its columns and
// the label its place.
// Amounts of three decimals, as a unit may store them, summed to two: each
// total is the exact sum of the figures as written, rounded halves away from
// zero, never the binary sum's rounding (which puts 1.015 and 0.010 + 0.005
// a cent low). The reference adds whole thousandths. Seeded; the seed of a
// failure is printed.
TEST_F(LayoutTest, SumsAreTheFiguresExactSumRoundedHalvesAwayFromZero)
{
    auto cents = [](qint64 thousandths) {
        const qint64 away = thousandths < 0 ? -5 : 5;
        const qint64 c = (thousandths + away) / 10;
        return QStringLiteral("%1%2.%3")
            .arg(c < 0 ? QStringLiteral("-") : QString())
            .arg(std::abs(c) / 100)
            .arg(std::abs(c) % 100, 2, 10, QLatin1Char('0'));
    };
    ReportTemplate t = report();
    for (ReportSection *s : {&t.groupFooters.front(), &t.reportFooter}) {
        s->items.back().decimals = 2;
        s->items.back().width = 2880;
    }
    t.details = ReportSection{};
    for (quint32 seed = 1; seed <= 30; ++seed) {
        QRandomGenerator random(seed);
        db::Database::open(path(QStringLiteral("Trans.mdb"))).execute(QStringLiteral("DELETE FROM \"Transactions\""));
        std::vector<Trans> rows;
        std::map<QString, qint64> model;
        const int n = random.bounded(1, 200);
        for (int i = 0; i < n; ++i) {
            // Mostly x.xx5, the figures whose doubles lie just off them.
            qint64 v = random.bounded(0, 999999) * 10 + (random.bounded(3) == 0 ? random.bounded(10) : 5);
            if (random.bounded(8) == 0)
                v = -v / 10;
            const QString dept = QStringLiteral("0%1").arg(random.bounded(10, 13));
            model[dept] += v;
            model[QStringLiteral("All")] += v;
            rows.push_back({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("1"), dept, 20240101,
                            800, QStringLiteral("%1%2.%3").arg(v < 0 ? QStringLiteral("-") : QString()).arg(std::abs(v) / 1000)
                                     .arg(std::abs(v) % 1000, 3, 10, QLatin1Char('0')),
                            QStringLiteral("1")});
        }
        addTransactions(rows);
        std::map<QString, QString> shown, expected;
        for (const auto &[group, sum] : model)
            expected[group] = cents(sum);
        QString dept;
        for (const QStringList &page : pages(t))
            for (const QString &l : page) {
                const QStringList f = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (f.first() == QLatin1String("Dept"))
                    dept = f[1];
                else if (f.first() == QLatin1String("Total") || f.first() == QLatin1String("All"))
                    shown[f.first() == QLatin1String("All") ? f.first() : dept] = f.last();
            }
        EXPECT_EQ(shown, expected) << "seed " << seed;
    }
}

TEST_F(LayoutTest, ASumItsColumnsCannotHoldShowsAsAMark)
{
    struct Case {
        const char *name;
        std::vector<const char *> quantities;
        const char *total;   // department 030's, in the sum's ten columns
    } cases[] = {
        {"fits its columns", {"99999999", "0.9"}, "99999999.9"},
        {"302 digits", {"1e300"}, "##########"},
        {"past the largest number", {"1e308", "1e308"}, "##########"},
        {"one column too many", {"99999999", "99999999"}, "##########"},
        {"stored past the largest number", {"1e309", "5"}, "##########"},
        {"stored past the largest negative number", {"-1e309", "1e309"}, "##########"},
    };
    int n = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        d.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Vehicle Department\" = '030'"));
        d.close();
        std::vector<Trans> rows;
        for (const char *q : c.quantities)
            rows.push_back({QString::number(++n), QStringLiteral("9"), QStringLiteral("030"), 20240105, 800,
                            QString::fromLatin1(q), QStringLiteral("1")});
        addTransactions(rows);
        const auto p = pages(report());
        ASSERT_EQ(p.size(), 1u);
        const QString count = QString::number(c.quantities.size());
        EXPECT_TRUE(p[0].contains(line({{0, "Total"}, {10, count.toLatin1().constData()}, {20, c.total}})))
            << p[0].join(QLatin1Char('|')).toStdString();
        for (const QString &l : p[0])
            EXPECT_LE(l.size(), 30) << l.toStdString();
        EXPECT_TRUE(p[0].last().startsWith(QStringLiteral("All ")));
    }
}

// Characters beyond the Basic Multilingual Plane (two UTF-16 units each) take
// a column each: a text that fits its columns shows whole, one that does not
// is cut after whole characters, and what follows keeps its column.
TEST_F(LayoutTest, TextsAreCutByWholeCharacters)
{
    ReportTemplate t = report();
    t.groups.clear();
    t.groupHeaders.clear();
    t.groupFooters.clear();
    t.pageHeader = ReportSection{};
    t.reportFooter = ReportSection{};
    t.selection = QStringLiteral("{Transactions.Vehicle Department} = \"040\"");
    // Four columns for the vehicle, then a mark at column 5.
    t.details.items = {item(ReportItem::Kind::Field, 0, QStringLiteral("Transactions.Vehicle"), 4 * kTwipsPerColumn),
                       text(5 * kTwipsPerColumn, QStringLiteral("|"))};
    t.sorts = {{QStringLiteral("Transactions.Transaction Number"), false}};
    const QString bold = QStringLiteral("\U0001D400\U0001D401\U0001D402\U0001D403\U0001D404");  // five letters
    const struct {
        QString stored;
        QString shown;
    } cases[] = {
        {bold.left(8), bold.left(8)},                          // four letters: whole
        {QStringLiteral("abc") + bold.left(2), QStringLiteral("abc") + bold.left(2)},  // the last one not split
        {bold, bold.left(8)},                                  // five: the first four
        {QStringLiteral("abcde"), QStringLiteral("abcd")},
    };
    std::vector<Trans> rows;
    int n = 200;
    for (const auto &c : cases)
        rows.push_back({QString::number(++n), c.stored, QStringLiteral("040"), 20240105, 800, QStringLiteral("1"),
                        QStringLiteral("1")});
    addTransactions(rows);
    ReportLayout layout(t, QDate(2024, 3, 7));
    const Page *p = layout.page(1);
    ASSERT_NE(p, nullptr);
    QStringList shown;
    for (const TextRun &r : p->runs)
        if (r.x == 0)
            shown << r.text;
    const QStringList lines = pageTextLines(*p);
    ASSERT_EQ(shown.size(), std::size(cases));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown[int(i)], cases[i].shown) << i;
        // In the export each character is one column: the mark stays at column 5.
        EXPECT_EQ(lines[int(i)], cases[i].shown + QStringLiteral(" |")) << i;
        EXPECT_EQ(vb::toWin1252(lines[int(i)]).indexOf('|'), 5) << i;
    }
}

TEST_F(LayoutTest, APageThatGoesOnWithAGroupNamesIt)
{
    std::vector<Trans> rows;
    for (int i = 5; i <= 12; ++i)
        rows.push_back({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("1"), QStringLiteral("010"),
                        20240101, 800, QStringLiteral("1"), QStringLiteral("1")});
    addTransactions(rows);
    ReportTemplate t = report();
    t.page.landscape = false;
    t.page.paperHeight = 5 * kLineTwips;  // the page header and four bands
    const auto p = pages(t);
    const QString continued10 = line({{0, "Dept"}, {10, "010"}, {21, "(continued)"}});
    ASSERT_GE(p.size(), 4u);
    for (size_t n = 0; n < p.size(); ++n) {
        const QStringList &lines = p[n];
        // Each page after the first names the group its first line is of;
        // no page ends with a group's header.
        if (n > 0 && !lines[1].startsWith(QStringLiteral("All"))) {
            EXPECT_TRUE(lines[1] == continued10 || lines[1].startsWith(dept20)) << n << " " << lines[1].toStdString();
        }
        EXPECT_FALSE(lines.last().startsWith(QStringLiteral("Dept"))) << n;
    }
    // Department 010 has ten lines and its total: 2.75 pages after its header.
    EXPECT_EQ(p[1][1], continued10);
    EXPECT_EQ(p[2][1], continued10);
    // The header of 020 would be the last line of the page its group does not
    // reach: it waits for the next page, with its first line.
    ReportTemplate tight = report();
    tight.page.landscape = false;
    tight.page.paperHeight = 4 * kLineTwips;  // page header and three bands
    addTransactions({{QStringLiteral("0013"), QStringLiteral("1"), QStringLiteral("010"), 20240101, 800,
                      QStringLiteral("1"), QStringLiteral("1")}});
    for (const QStringList &lines : pages(tight))
        EXPECT_FALSE(lines.last().startsWith(QStringLiteral("Dept"))) << lines.join(QLatin1Char('|')).toStdString();
}

// Reports over 300 rows that cross the reading's chunks and the pages: groups
// split across pages, a NULL group, a descending sort, a new page and page
// number 1 after group 1, and one without details whose pages take ever more
// rows.
class PassTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        std::vector<Trans> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({QStringLiteral("%1").arg(i % 97, 4, 10, QLatin1Char('0')),
                            i < 20 ? QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')) : QStringLiteral("B%1").arg(i % 5),
                             QStringLiteral("D%1").arg(i % 7), 20240101 + i % 28, 800 + i, QString::number(i % 13),
                             QStringLiteral("1")});
        addTransactions(rows);
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        d.execute(QStringLiteral("UPDATE \"Transactions\" SET \"Vehicle Department\" = NULL WHERE rowid % 11 = 0"));
    }
    static std::vector<QStringList> onePass(ReportLayout &layout)
    {
        std::vector<QStringList> out;
        layout.forEachPage([&](const Page &p) {
            out.push_back(pageTextLines(p));
            return true;
        });
        return out;
    }
    // Every vehicle once with each driver of its department (a join that
    // repeats rows), by vehicle number.
    ReportTemplate vehiclesWithDrivers(bool descending)
    {
        ReportTemplate t;
        t.page.landscape = false;
        t.page.topMargin = t.page.bottomMargin = 0;
        t.tables = {{QStringLiteral("Vehicle"), path(QStringLiteral("Profile0.mdb"))},
                    {QStringLiteral("Driver"), path(QStringLiteral("Profile0.mdb"))}};
        t.joins = {{true, QStringLiteral("Vehicle.Department Number"), QStringLiteral("Driver.Department")}};
        t.sorts = {{QStringLiteral("Vehicle.Vehicle Number"), descending}};
        t.details = section({item(ReportItem::Kind::Field, 0, QStringLiteral("Vehicle.Vehicle Number")),
                             item(ReportItem::Kind::Field, 1440, QStringLiteral("Driver.Driver Number"))});
        return t;
    }
    std::vector<ReportTemplate> reports()
    {
        ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
        t.sorts = {{QStringLiteral("Transactions.Transaction Number"), true}};
        t.page.landscape = false;
        t.page.paperHeight = 90 * kLineTwips;  // more rows than the first chunk
        ReportTemplate breaks = t;
        breaks.page.paperHeight = 30 * kLineTwips;
        breaks.groupFooters[0].newPageAfter = true;
        breaks.groupFooters[0].resetPageNumberAfter = true;
        // Without details, grouped by vehicle: twenty groups of one row, then
        // five of 56, so that a page takes far more rows than the one before.
        ReportTemplate summary = t;
        summary.details.present = false;
        summary.groups = {QStringLiteral("Transactions.Vehicle")};
        summary.groupHeaders = {ReportSection{}};
        summary.groupFooters[0].items[1].text = QStringLiteral("Transactions.Vehicle");
        summary.groupFooters[0].items[1].kind = ReportItem::Kind::Field;
        summary.page.paperHeight = 8 * kLineTwips;
        return {t, breaks, summary};
    }
};

TEST_F(PassTest, PagesLaidOutInOnePassMatchPageByPage)
{
    for (const ReportTemplate &t : reports()) {
        ReportLayout straight(t, QDate(2024, 3, 7));
        const auto all = onePass(straight);
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(straight.statementsRun(), 1);

        ReportLayout forward(t, QDate(2024, 3, 7));
        for (size_t n = 1; n <= all.size(); ++n) {
            const Page *p = forward.page(int(n));
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(pageTextLines(*p), all[n - 1]) << n;
        }
        EXPECT_EQ(forward.page(int(all.size()) + 1), nullptr);
        EXPECT_EQ(forward.pageCount(), int(all.size()));

        // "Last Page" reads on in one statement at most (none when the first
        // page's statement went on to the end); then any page from its start,
        // by the rowids of its rows, with no statement in the report's order.
        ReportLayout jumping(t, QDate(2024, 3, 7));
        ASSERT_NE(jumping.page(1), nullptr);
        const int before = jumping.statementsRun();
        EXPECT_EQ(jumping.pageCount(), int(all.size()));
        EXPECT_LE(jumping.statementsRun(), before + 1);
        const int counted = jumping.statementsRun();
        for (int n : {int(all.size()), 2, int(all.size()) - 1, 1, 3}) {
            const Page *p = jumping.page(n);
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(pageTextLines(*p), all[size_t(n - 1)]) << n;
        }
        EXPECT_EQ(jumping.statementsRun(), counted);
        // A run of pages from a page on, as printing a range reads them.
        std::vector<QStringList> tail;
        ReportLayout printing(t, QDate(2024, 3, 7));
        printing.forEachPage(2, [&](int n, const Page &p) {
            EXPECT_EQ(n, int(tail.size()) + 2);
            tail.push_back(pageTextLines(p));
            return true;
        });
        EXPECT_EQ(tail, std::vector<QStringList>(all.begin() + 1, all.end()));
    }
}

TEST_F(PassTest, AJoinThatRepeatsRowsPagesAsInOnePass)
{
    // Every vehicle of a department once with each of its drivers.
    db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
    for (const char *v : {"V1", "V2", "V3"})
        p.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\") VALUES (?, 'D1')"),
                  {QString::fromLatin1(v)});
    for (const char *d : {"R1", "R2", "R3", "R4"})
        p.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\") VALUES (?, 'D1')"),
                  {QString::fromLatin1(d)});
    ReportTemplate t = vehiclesWithDrivers(false);
    t.page.paperHeight = 5 * kLineTwips;
    ReportLayout straight(t, QDate(2024, 3, 7));
    const auto all = onePass(straight);
    ASSERT_EQ(all.size(), 3u);  // twelve rows, five to a page
    ReportLayout paged(t, QDate(2024, 3, 7));
    for (size_t n = 1; n <= all.size(); ++n)
        EXPECT_EQ(pageTextLines(*paged.page(int(n))), all[n - 1]) << n;
    EXPECT_FALSE(paged.takeRestarted());

    // Joined rows are not kept by one table's rowids: when another connection
    // writes, the layout starts again from its first row and says so, and a
    // run of pages that had handed out a page stops with DataChanged.
    ReportLayout printing(t, QDate(2024, 3, 7));
    printing.forEachPage([](const Page &) { return false; });
    p.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\") VALUES ('R5', 'D1')"));
    ASSERT_NE(paged.page(2), nullptr);
    EXPECT_TRUE(paged.takeRestarted());
    ReportLayout now(t, QDate(2024, 3, 7));
    const auto after = onePass(now);
    ASSERT_EQ(after.size(), 3u);  // fifteen rows
    EXPECT_EQ(pageTextLines(*paged.page(3)), after[2]);
    EXPECT_THROW(printing.forEachPage(2, [](int, const Page &) { return true; }), DataChanged);
    std::vector<QStringList> again;
    printing.forEachPage([&](const Page &page) {
        again.push_back(pageTextLines(page));
        return true;
    });
    EXPECT_EQ(again, after);
}

// A run of a report whose joins repeat rows lets go of the file between any
// two pages (the print does while its dialog answers; the engine's suite
// writes the file then): the rows up to a bound are read ahead, those past
// it by a statement of its own, and the pages are those of one pass.
TEST_F(PassTest, ARunThatLetsGoBetweenPagesLaysOutTheSamePages)
{
    db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
    p.beginTrans();
    for (int i = 0; i < 9000; ++i)  // more than one read-ahead holds
        p.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\") VALUES (?, ?)"),
                  {QStringLiteral("V%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("D%1").arg(i % 3)});
    for (int i = 0; i < 3; ++i)
        p.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\") VALUES (?, ?)"),
                  {QStringLiteral("R%1").arg(i), QStringLiteral("D%1").arg(i)});
    p.commitTrans();
    const ReportTemplate t = vehiclesWithDrivers(true);
    ReportLayout straight(t, QDate(2024, 3, 7));
    const auto all = onePass(straight);
    ReportLayout letting(t, QDate(2024, 3, 7));
    std::vector<QStringList> pages;
    letting.forEachPage([&](const Page &page) {
        pages.push_back(pageTextLines(page));
        letting.letGo();
        return true;
    });
    EXPECT_EQ(pages, all);
    EXPECT_EQ(letting.rowsRead(), 9000);
    EXPECT_GT(letting.statementsRun(), straight.statementsRun());
}

// A join onto a table's unique key gives each row at most one joined row:
// such a report keeps its rows, joined values too, as first read, texts of
// any characters.
TEST_F(PassTest, AReportJoinedToALookupKeepsItsRowsAsFirstRead)
{
    db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
    p.execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") VALUES ('D1', ?)"),
              {QString::fromUtf8("Y\u00e4rd \u03a9")});
    for (int i = 1; i <= 12; ++i)
        p.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\") VALUES (?, 'D1')"),
                  {QStringLiteral("V%1").arg(i, 2, 10, QLatin1Char('0'))});
    // One number of characters past the first 256.
    p.execute(QStringLiteral("UPDATE \"Vehicle\" SET \"Vehicle Number\" = ? WHERE \"Vehicle Number\" = 'V05'"),
              {QString::fromUtf8("V\u20ac5")});
    ReportTemplate t;
    t.page.landscape = false;
    t.page.paperHeight = 5 * kLineTwips;
    t.page.topMargin = t.page.bottomMargin = 0;
    t.tables = {{QStringLiteral("Vehicle"), path(QStringLiteral("Profile0.mdb"))},
                {QStringLiteral("Department"), path(QStringLiteral("Profile0.mdb"))}};
    t.joins = {{true, QStringLiteral("Vehicle.Department Number"), QStringLiteral("Department.Department")}};
    t.sorts = {{QStringLiteral("Department.Department Description"), false},
               {QStringLiteral("Vehicle.Vehicle Number"), true}};
    t.details = section({item(ReportItem::Kind::Field, 0, QStringLiteral("Vehicle.Vehicle Number")),
                         item(ReportItem::Kind::Field, 1440, QStringLiteral("Department.Department Description"))});
    t.reportFooter = section({text(0, QStringLiteral("All")), item(ReportItem::Kind::Count, 1440)});
    ReportLayout straight(t, QDate(2024, 3, 7));
    const auto all = onePass(straight);
    ASSERT_EQ(all.size(), 3u);  // twelve rows and the total, five to a page
    EXPECT_EQ(all[0][0], line({{0, "V\u20ac5"}, {10, "Y\u00e4rd \u03a9"}}));

    ReportLayout paged(t, QDate(2024, 3, 7));
    ASSERT_NE(paged.page(1), nullptr);
    // Another connection renames the department, stores a vehicle and
    // deletes one shown on page 1.
    p.execute(QStringLiteral("UPDATE \"Department\" SET \"Department Description\" = 'Depot'"));
    p.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\") VALUES ('V99', 'D1')"));
    p.execute(QStringLiteral("DELETE FROM \"Vehicle\" WHERE \"Vehicle Number\" = 'V12'"));
    for (int n : {3, 1, 2})
        EXPECT_EQ(pageTextLines(*paged.page(n)), all[size_t(n - 1)]) << n;
    EXPECT_FALSE(paged.takeRestarted());
}

// Reports read while other connections write: 600 transactions N000 to
// N599 in six departments D0 to D5, quantity 1 each, many pages. Another
// connection stores rows (M...), deletes rows and changes them between pages
// and after every read of the layout, with no busy timeout: a read that held
// the file then would make its write fail.
class WriterTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        std::vector<Trans> rows;
        for (int i = 0; i < 600; ++i) {
            rows.push_back({QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("V"),
                            QStringLiteral("D%1").arg(i % 6), 20240101, 800, QStringLiteral("1"), QStringLiteral("1")});
            started.insert(rows.back().number);
        }
        addTransactions(rows);
        m_timeout = db::setBusyTimeout(0);
    }
    void TearDown() override
    {
        db::setBusyTimeout(m_timeout);
        ReportFolder::TearDown();
    }
    ReportTemplate report()
    {
        ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
        t.page.landscape = false;
        t.page.paperHeight = 40 * kLineTwips;
        return t;
    }
    // Another connection's write; a failure (the file held) is noted.
    void write(const QString &sql, const QVariantList &params = {})
    {
        try {
            db::Database other = db::Database::open(path(QStringLiteral("Trans.mdb")));
            other.execute(sql, params);
        } catch (const db::Error &e) {
            failures << e.description();
        }
    }
    // A download stores a row of every department (sorting first in each).
    void writeOnce()
    {
        for (int d = 0; d < 6; ++d)
            write(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                 "\"Date\", \"Time\", \"Vehicle\", \"Vehicle Department\", \"Quantity\", \"Numeric Date\") "
                                 "VALUES (?, '001', '01', '01/01/2024', '08:00', 'V', ?, '1', 20240101)"),
                  {QStringLiteral("M%1").arg(stored++, 3, 10, QLatin1Char('0')), QStringLiteral("D%1").arg(d)});
    }
    // The archive deletes the row of D5 with the highest number: the last
    // row of the report.
    void deleteOnce()
    {
        write(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid = (SELECT rowid FROM \"Transactions\" "
                             "WHERE \"Vehicle Department\" = 'D5' ORDER BY \"Transaction Number\" DESC LIMIT 1)"));
    }
    QStringList present()
    {
        QStringList out;
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        d.readForward(QStringLiteral("SELECT \"Transaction Number\" FROM \"Transactions\""), {}, [&](const QVariantList &r) {
            out << r[0].toString();
            return true;
        });
        return out;
    }
    // What the pages show: the transactions in order; each group footer's
    // count and quantity and the report's against the lines above them.
    struct Shown {
        QStringList numbers;
        std::set<QString> groups;
    };
    Shown check(const std::vector<QStringList> &pages)
    {
        Shown out;
        int inGroup = 0, all = 0;
        bool ended = false;
        for (const QStringList &page : pages)
            for (const QString &l : page) {
                const QStringList f = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (l.startsWith(QStringLiteral("Dept")) && !l.contains(QStringLiteral("(continued)"))) {
                    EXPECT_TRUE(out.groups.insert(f[1]).second) << "group twice: " << f[1].toStdString();
                    inGroup = 0;
                } else if (l.startsWith(QStringLiteral("          "))) {
                    out.numbers << f[0];
                    ++inGroup;
                    ++all;
                } else if (l.startsWith(QStringLiteral("Total"))) {
                    EXPECT_EQ(f[1].toInt(), inGroup) << l.toStdString();
                    EXPECT_EQ(f[2], QStringLiteral("%1.0").arg(inGroup)) << l.toStdString();
                } else if (l.startsWith(QStringLiteral("All"))) {
                    EXPECT_EQ(f[1].toInt(), all);
                    EXPECT_EQ(f[2], QStringLiteral("%1.0").arg(all));
                    ended = true;
                }
            }
        EXPECT_TRUE(ended);
        QStringList sorted = out.numbers;
        sorted.removeDuplicates();
        EXPECT_EQ(sorted.size(), out.numbers.size()) << "a row shown twice";
        for (const QString &n : out.numbers)
            EXPECT_TRUE(started.count(n)) << "not stored when the report began: " << n.toStdString();
        // Every row of the start that is still there is shown.
        for (const QString &n : present())
            if (started.count(n)) {
                EXPECT_TRUE(out.numbers.contains(n)) << "left out: " << n.toStdString();
            }
        return out;
    }

    std::set<QString> started;
    QStringList failures;
    int stored = 0;
    int m_timeout = 0;
};

TEST_F(WriterTest, APreviewPagedForwardAndBackShowsTheRowsItStartedWith)
{
    const ReportTemplate t = report();
    ReportLayout layout(t, QDate(2024, 3, 7));
    ASSERT_NE(layout.page(1), nullptr);
    const QStringList first = pageTextLines(*layout.page(1));
    ASSERT_TRUE(first.contains(line({{10, "N000"}, {29, "1"}})));
    // Rows of page 1 deleted and changed; rows stored in every group.
    write(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" IN ('N000', 'N006')"));
    write(QStringLiteral("UPDATE \"Transactions\" SET \"Quantity\" = '7' WHERE \"Transaction Number\" = 'N012'"));
    writeOnce();
    // Then a write before every page asked for and after every read.
    layout.setAfterRead([&] { writeOnce(); });
    std::vector<QStringList> forward;
    for (int n = 1;; ++n) {
        writeOnce();
        const Page *p = layout.page(n);
        if (!p)
            break;
        forward.push_back(pageTextLines(*p));
    }
    ASSERT_GE(forward.size(), 10u);
    EXPECT_EQ(forward[0], first);
    EXPECT_EQ(layout.pageCount(), int(forward.size()));
    for (int n = int(forward.size()); n >= 1; --n) {
        writeOnce();
        const Page *p = layout.page(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(pageTextLines(*p), forward[size_t(n - 1)]) << n;
    }
    EXPECT_FALSE(layout.takeRestarted());
    const Shown shown = check(forward);
    EXPECT_TRUE(shown.numbers.contains(QStringLiteral("N000")));  // shown before it was deleted
    EXPECT_EQ(shown.groups.size(), 6u);
    EXPECT_GT(stored, 100);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
}

// Printing collated copies runs over the pages once per copy: each run is
// the same pages, however much is written meanwhile.
TEST_F(WriterTest, CopiesOfOnePrintAreTheSamePages)
{
    ReportLayout layout(report(), QDate(2024, 3, 7));
    layout.setAfterRead([&] { writeOnce(); });
    std::vector<std::vector<QStringList>> copies(2);
    for (auto &copy : copies) {
        layout.forEachPage([&](const Page &p) {
            copy.push_back(pageTextLines(p));
            writeOnce();  // the file is not held while a page prints
            return true;
        });
        writeOnce();
    }
    ASSERT_GE(copies[0].size(), 10u);
    EXPECT_EQ(copies[1], copies[0]);
    // A range of pages printed later is of the same pages too.
    std::vector<QStringList> range;
    layout.forEachPage(3, [&](int, const Page &p) {
        range.push_back(pageTextLines(p));
        return range.size() < 3;
    });
    EXPECT_EQ(range, std::vector<QStringList>(copies[0].begin() + 2, copies[0].begin() + 5));
    check(copies[0]);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
}

// An export of a layout of its own keeps no row it has written; both read
// the rows they started with.
TEST_F(WriterTest, AnExportUnderAWriterThatNeverStopsFinishesWithTheRowsItStartedWith)
{
    for (const auto passes : {ReportLayout::Passes::Many, ReportLayout::Passes::One}) {
        SCOPED_TRACE(passes == ReportLayout::Passes::One ? "read once" : "kept");
        const QStringList before = present();
        started = std::set<QString>(before.begin(), before.end());
        ReportLayout layout(report(), QDate(2024, 3, 7), passes);
        layout.setAfterRead([&] { writeOnce(); });
        const QString file = path(QStringLiteral("report.txt"));
        ReportEngine::writeTextExport(layout, file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The pages as lines, split where the page header begins.
        std::vector<QStringList> pages;
        for (const QByteArray &l : f.readAll().split('\n')) {
            const QString text = QString::fromLatin1(l).remove(QLatin1Char('\r'));
            if (text.startsWith(QStringLiteral("Page")))
                pages.emplace_back();
            if (!text.isEmpty() && !pages.empty())
                pages.back() << text;
        }
        ASSERT_GE(pages.size(), 10u);
        check(pages);
        EXPECT_GT(stored, 0);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
    }
}

// The archive deletes the report's last rows after its first page was read
// and before theirs were: the set the report began with is no more, so it
// starts again from its first row, says so, and shows the rows as they are
// after the delete. Rows that go away after every read, faster than the
// report is read, end it with a word instead.
TEST_F(WriterTest, RowsDeletedBeforeTheirPageWasReadLayTheReportOutAgain)
{
    ReportLayout layout(report(), QDate(2024, 3, 7));
    ASSERT_NE(layout.page(1), nullptr);
    deleteOnce();
    deleteOnce();
    const int last = layout.pageCount();
    EXPECT_TRUE(layout.takeRestarted());
    std::vector<QStringList> pages;
    for (int n = 1; n <= last; ++n)
        pages.push_back(pageTextLines(*layout.page(n)));
    EXPECT_FALSE(layout.takeRestarted());
    const QStringList now = present();
    started = std::set<QString>(now.begin(), now.end());
    const Shown shown = check(pages);
    EXPECT_EQ(shown.numbers.size(), 598);
    EXPECT_FALSE(shown.numbers.contains(QStringLiteral("N599")));

    ReportLayout chased(report(), QDate(2024, 3, 7));
    chased.setAfterRead([&] { deleteOnce(); });
    try {
        chased.pageCount();
        ADD_FAILURE() << "laid out while its rows kept going";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.code, ErrDatabase);
        EXPECT_EQ(e.text, QStringLiteral("The data changed while the report was read."));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
}

// Seeded sequences of what the operator and other programs do while a
// preview is open: pages asked for in any order, the page count, rows
// stored, rows deleted and rows changed. The reference is the rule itself:
// after the sequence the report, read through, shows the rows of one state
// the file was in (the rows it held, with their quantities, after some
// write, or at the start), each once, every total equal to its lines.
class WriterSequenceTest : public WriterTest {
protected:
    struct Event {
        enum Kind { Page, Count, Store, Delete, Change } kind;
        int n;  // the page; or which rows go or change, and how many
    };
    static QString describe(const std::vector<Event> &events)
    {
        QStringList out;
        for (const Event &e : events)
            out << (e.kind == Event::Page     ? QStringLiteral("page %1").arg(e.n)
                    : e.kind == Event::Count  ? QStringLiteral("count")
                    : e.kind == Event::Store  ? QStringLiteral("store")
                    : e.kind == Event::Delete ? QStringLiteral("delete %1 from %2").arg(e.n % 40 + 1).arg(e.n / 40)
                                              : QStringLiteral("change %1 from %2").arg(e.n % 40 + 1).arg(e.n / 40));
        return out.join(QStringLiteral(", "));
    }
    // Each row's number and quantity.
    using State = std::map<QString, QString>;
    State presentState()
    {
        State out;
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        d.readForward(QStringLiteral("SELECT \"Transaction Number\", \"Quantity\" FROM \"Transactions\""), {},
                      [&](const QVariantList &r) {
                          out[r[0].toString()] = r[1].toString();
                          return true;
                      });
        return out;
    }
    // The numbers of the rows an event acts on: spread over the rows there are.
    QStringList picked(const Event &e)
    {
        const QStringList p = present();
        QStringList out;
        for (int k = 0; k <= e.n % 40 && !p.isEmpty(); ++k)
            out << p[(e.n / 40 + k * 7) % p.size()];
        return out;
    }
    // What is wrong with the pages, or nothing.
    static QString problem(const std::vector<QStringList> &pages, const std::vector<State> &states)
    {
        State shown;
        int inGroup = 0, all = 0, groupSum = 0, allSum = 0;
        for (const QStringList &page : pages)
            for (const QString &l : page) {
                const QStringList f = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (l.startsWith(QStringLiteral("Dept")) && !l.contains(QStringLiteral("(continued)"))) {
                    inGroup = groupSum = 0;
                } else if (l.startsWith(QStringLiteral("          "))) {
                    if (!shown.emplace(f[0], f[1]).second)
                        return QStringLiteral("%1 shown twice").arg(f[0]);
                    ++inGroup;
                    ++all;
                    groupSum += f[1].toInt();
                    allSum += f[1].toInt();
                } else if (l.startsWith(QStringLiteral("Total")) || l.startsWith(QStringLiteral("All"))) {
                    const bool report = l.startsWith(QStringLiteral("All"));
                    const int lines = report ? all : inGroup;
                    if (f[1].toInt() != lines || f[2] != QStringLiteral("%1.0").arg(report ? allSum : groupSum))
                        return QStringLiteral("\"%1\" totals %2 lines").arg(l).arg(lines);
                }
            }
        if (std::find(states.begin(), states.end(), shown) == states.end())
            return QStringLiteral("the %1 rows shown are of no state the file was in").arg(shown.size());
        return {};
    }
    // Runs the events over the fixture's 600 rows as they began; what went wrong.
    QString run(const std::vector<Event> &events)
    {
        write(QStringLiteral("DELETE FROM \"Transactions\""));
        std::vector<Trans> rows;
        for (int i = 0; i < 600; ++i)
            rows.push_back({QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("V"),
                            QStringLiteral("D%1").arg(i % 6), 20240101, 800, QStringLiteral("1"), QStringLiteral("1")});
        addTransactions(rows);
        std::vector<State> states{presentState()};
        ReportLayout layout(report(), QDate(2024, 3, 7));
        try {
            for (const Event &e : events) {
                switch (e.kind) {
                case Event::Page:
                    layout.page(e.n);
                    break;
                case Event::Count:
                    layout.pageCount();
                    break;
                case Event::Store:
                    writeOnce();
                    states.push_back(presentState());
                    break;
                case Event::Delete:
                    for (const QString &number : picked(e))
                        write(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = ?"), {number});
                    states.push_back(presentState());
                    break;
                case Event::Change: {
                    // Their quantities, 1 and 2 the other way round, in one commit.
                    const QStringList numbers = picked(e);
                    if (!numbers.isEmpty())
                        write(QStringLiteral("UPDATE \"Transactions\" SET \"Quantity\" = CASE \"Quantity\" WHEN '1' THEN "
                                             "'2' ELSE '1' END WHERE \"Transaction Number\" IN (%1)")
                                  .arg(QStringList(numbers.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                              QVariantList(numbers.begin(), numbers.end()));
                    states.push_back(presentState());
                    break;
                }
                }
            }
            std::vector<QStringList> pages;
            for (int n = 1; n <= layout.pageCount(); ++n)
                pages.push_back(pageTextLines(*layout.page(n)));
            return problem(pages, states);
        } catch (const EngineError &e) {
            return e.text;
        }
    }
};

TEST_F(WriterSequenceTest, RandomSequencesShowTheRowsOfOneStateOfTheFile)
{
    for (quint32 seed = 1; seed <= 25; ++seed) {
        QRandomGenerator random(seed);
        std::vector<Event> events;
        const int length = random.bounded(4, 14);
        for (int i = 0; i < length; ++i)
            events.push_back({Event::Kind(random.bounded(5)), random.bounded(1, 16 * 40)});
        for (Event &e : events)
            if (e.kind == Event::Page)
                e.n = e.n % 16 + 1;
        QString failed = run(events);
        if (failed.isEmpty())
            continue;
        // The shortest sequence that still fails: events left out one by one.
        for (size_t i = 0; i < events.size();) {
            std::vector<Event> shorter;
            for (size_t k = 0; k < events.size(); ++k)
                if (k != i)
                    shorter.push_back(events[k]);
            const QString again = run(shorter);
            if (again.isEmpty()) {
                ++i;
            } else {
                events = shorter;
                failed = again;
            }
        }
        ADD_FAILURE() << "seed " << seed << ": " << failed.toStdString() << " after " << describe(events).toStdString();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
}

TEST_F(LayoutTest, ErrorsOfTheTemplateStopTheLayout)
{
    struct Case {
        const char *name;
        std::function<void(ReportTemplate &)> change;
        int code;
    } cases[] = {
        {"unknown field in the selection", [](ReportTemplate &t) { t.selection = QStringLiteral("{Transactions.Nope} = 1"); }, ErrFormula},
        {"broken selection", [](ReportTemplate &t) { t.selection = QStringLiteral("{Transactions.Vehicle} = \""); }, ErrFormula},
        {"unknown field of an item", [](ReportTemplate &t) { t.details.items[0].text = QStringLiteral("Transactions.Nope"); }, ErrFormula},
        {"missing database", [](ReportTemplate &t) { t.tables[0].location = QStringLiteral("/nowhere/Trans.mdb"); }, ErrDatabase},
        {"table not in the database", [](ReportTemplate &t) { t.tables[0].name = QStringLiteral("Nope"); }, ErrDatabase},
    };
    for (const auto &c : cases) {
        ReportTemplate t = report();
        c.change(t);
        try {
            ReportLayout layout(t, QDate(2024, 3, 7));
            ADD_FAILURE() << c.name;
        } catch (const EngineError &e) {
            EXPECT_EQ(e.code, c.code) << c.name;
            EXPECT_FALSE(e.text.isEmpty());
        }
    }
}

// A band is laid out whole where it starts, and the first band of a page
// whatever room is left: a section that cannot lie between the page header
// and footer under its group's repeated header, or an item below its own
// section, would put lines over the footer or past the paper. The template is
// refused before a page is laid out; one that just fits keeps every line
// above the footer.
TEST_F(LayoutTest, EveryLineLaidOutLiesOnThePaperOrTheTemplateIsRefused)
{
    const struct {
        const char *name;
        std::function<void(ReportTemplate &)> change;
        bool refused;
    } cases[] = {
        {"details taller than the room between header and footer",
         [](ReportTemplate &t) {
             t.details.height = 8 * kLineTwips;
             t.details.items.back().y = 7 * kLineTwips;
         },
         true},
        {"details that fit only without their group's repeated header",
         [](ReportTemplate &t) { t.details.height = 2 * kLineTwips; }, true},
        {"an item below its one-line section", [](ReportTemplate &t) { t.details.items.back().y = kLineTwips; }, true},
        {"an item below the page footer's last line",
         [](ReportTemplate &t) { t.pageFooter.items.back().y = 4 * kLineTwips; }, true},
        {"header, group header, details and footer just filling the page", [](ReportTemplate &) {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportTemplate t = report();
        t.page.landscape = false;
        t.page.paperHeight = 10 * kLineTwips;  // no margins
        t.pageHeader.height = 4 * kLineTwips;
        t.pageFooter = section({text(0, QStringLiteral("Foot"))}, 4 * kLineTwips);
        c.change(t);
        const int footerTop = 6 * kLineTwips;
        try {
            ReportLayout layout(t, QDate(2024, 3, 7));
            EXPECT_FALSE(c.refused);
            int pages = 0;
            layout.forEachPage([&](const Page &p) {
                ++pages;
                for (const TextRun &r : p.runs) {
                    const int bottom = r.text == QLatin1String("Foot") ? p.height : footerTop;
                    EXPECT_LE(r.y + kLineTwips, bottom) << "page " << p.number << ": " << r.text.toStdString();
                }
                return true;
            });
            EXPECT_GT(pages, 4);  // pages that go on with a group
        } catch (const EngineError &e) {
            EXPECT_TRUE(c.refused) << e.text.toStdString();
            EXPECT_EQ(e.code, ErrBadValue);
        }
    }
}

TEST_F(LayoutTest, ExportFileIsWindows1252WithCrLfAndReplacedOnlyWhenComplete)
{
    ReportTemplate t = report();
    t.pageHeader.items.push_back(text(4320, QStringLiteral("Café")));
    const QString out = path(QStringLiteral("out.txt"));
    ReportLayout layout(t, QDate(2024, 3, 7));
    ReportEngine::writeTextExport(layout, out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith(line({{0, "Page"}, {10, "1"}, {30, "Caf"}}).toLatin1() + "\xE9\r\nDept      010\r\n"))
        << bytes.left(80).toStdString();
    EXPECT_TRUE(bytes.endsWith(all.toLatin1() + "\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 10);
    EXPECT_EQ(bytes.count('\n'), 10);

    ReportLayout again(t, QDate(2024, 3, 7));
    try {
        ReportEngine::writeTextExport(again, path(QStringLiteral("no/such/folder/out.txt")));
        ADD_FAILURE();
    } catch (const EngineError &e) {
        EXPECT_EQ(e.code, ErrExport);
    }
}

} // namespace
