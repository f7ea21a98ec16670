// Layout as the text export shows it: groups, totals, page breaks, the new
// page and page-number reset after group 1, an empty selection, margins,
// pages laid out in one pass against page by page, and the export file
// itself.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"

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
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], QStringList({head1, dept10, row1, row2}));
    EXPECT_EQ(p[1], QStringList({head2, total10, dept20, row3}));
    EXPECT_EQ(p[2], QStringList({line({{0, "Page"}, {10, "3"}}), row4, total20, all}));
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
    for (int n : {3, 1, 2, 3, 2}) {
        const Page *page = layout.page(n);
        ASSERT_NE(page, nullptr) << n;
        EXPECT_EQ(pageTextLines(*page), all[size_t(n - 1)]) << n;
    }
    EXPECT_EQ(layout.page(4), nullptr);
    EXPECT_EQ(layout.pageCount(), 3);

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

TEST_F(LayoutTest, ItemsStandAtTheLeftMarginAndEndAtTheRightOne)
{
    ReportTemplate t = report();
    t.page.leftMargin = 1440;
    t.page.rightMargin = 2160;
    // Beyond the right margin (15840 - 2160 - 1440 = 12240 twips of line):
    // cut at it, or left out when it starts there.
    t.details.items.push_back(item(ReportItem::Kind::Field, 11520, QStringLiteral("Transactions.Vehicle"), 1440));
    t.details.items.push_back(text(12240, QStringLiteral("gone")));
    ReportLayout layout(t, QDate(2024, 3, 7));
    const Page *p = layout.page(1);
    ASSERT_NE(p, nullptr);
    std::map<int, int> firstOfLine;
    for (const TextRun &r : p->runs) {
        EXPECT_NE(r.text, QStringLiteral("gone"));
        EXPECT_LE(r.x + r.width, p->width - 2160) << r.text.toStdString();
        auto [it, added] = firstOfLine.emplace(r.y, r.x);
        if (!added)
            it->second = std::min(it->second, r.x);
    }
    ASSERT_EQ(firstOfLine.size(), 10u);
    for (const auto &[y, x] : firstOfLine)
        EXPECT_TRUE(x == 1440 || x == 1440 + 1440) << y << " " << x;  // label or detail column
    // The text export counts its columns from the left margin.
    EXPECT_EQ(pageTextLines(*p)[0], head1);
    EXPECT_EQ(pageTextLines(*p)[2], row1 + QString(80 - row1.size(), QLatin1Char(' ')) + QStringLiteral("1"));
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

        // "Last Page" reads on in one statement; then any page from its start.
        ReportLayout jumping(t, QDate(2024, 3, 7));
        ASSERT_NE(jumping.page(1), nullptr);
        const int before = jumping.statementsRun();
        EXPECT_EQ(jumping.pageCount(), int(all.size()));
        EXPECT_EQ(jumping.statementsRun(), before + 1);
        for (int n : {int(all.size()), 2, int(all.size()) - 1, 1, 3}) {
            const Page *p = jumping.page(n);
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(pageTextLines(*p), all[size_t(n - 1)]) << n;
        }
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
    ReportTemplate t;
    t.page.landscape = false;
    t.page.paperHeight = 5 * kLineTwips;
    t.page.topMargin = t.page.bottomMargin = 0;
    t.tables = {{QStringLiteral("Vehicle"), path(QStringLiteral("Profile0.mdb"))},
                {QStringLiteral("Driver"), path(QStringLiteral("Profile0.mdb"))}};
    t.joins = {{true, QStringLiteral("Vehicle.Department Number"), QStringLiteral("Driver.Department")}};
    t.sorts = {{QStringLiteral("Vehicle.Vehicle Number"), false}};
    t.details = section({item(ReportItem::Kind::Field, 0, QStringLiteral("Vehicle.Vehicle Number")),
                         item(ReportItem::Kind::Field, 1440, QStringLiteral("Driver.Driver Number"))});
    ReportLayout straight(t, QDate(2024, 3, 7));
    const auto all = onePass(straight);
    ASSERT_EQ(all.size(), 3u);  // twelve rows, five to a page
    ReportLayout paged(t, QDate(2024, 3, 7));
    for (size_t n = 1; n <= all.size(); ++n)
        EXPECT_EQ(pageTextLines(*paged.page(int(n))), all[n - 1]) << n;
}

TEST_F(LayoutTest, TheNextPageGoesOnAfterTheLastRowShownWhileOthersWrite)
{
    ReportTemplate t = report();
    t.groups.clear();
    t.groupHeaders.clear();
    t.groupFooters.clear();
    t.reportFooter.present = false;
    t.page.landscape = false;
    t.page.paperHeight = 3 * kLineTwips;  // the page header and two rows
    ReportLayout layout(t, QDate(2024, 3, 7));
    ASSERT_EQ(pageTextLines(*layout.page(1)), QStringList({head1, row1, row2}));
    // Another connection adds a row that sorts on the first page and one that
    // sorts after the second page's first row: the second page goes on after
    // that row (the rows are read one ahead), showing nothing of the first
    // page again.
    addTransactions({{QStringLiteral("0000"), QStringLiteral("9"), QStringLiteral("010"), 20240101, 800, QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("009")},
                     {QStringLiteral("0003"), QStringLiteral("9"), QStringLiteral("010"), 20240101, 800, QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("009")}});
    EXPECT_EQ(pageTextLines(*layout.page(2)), QStringList({head2, row3, line({{10, "0003"}, {29, "8"}})}));
    EXPECT_EQ(pageTextLines(*layout.page(3)), QStringList({line({{0, "Page"}, {10, "3"}}), row4}));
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
