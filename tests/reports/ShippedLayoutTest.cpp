// Every shipped template at margins of 0, 720 and 1440 twips on each side,
// over transactions with the widest values their fields hold: every piece
// inside the paper's margins as the painter draws it, every value in its own
// columns of the text export, lines of at most 100 columns, and the report
// totals as separate figures equal to the sums of the rows.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportLayout.h"
#include "reports/ShippedReports.h"

using namespace reports;
using namespace reporttest;

namespace {

// Fills the transaction table with 15 rows at the widest values their fields take, and keeps the
// exact sums of quantity and sale that the report total must print.
class ShippedLayoutTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site1.mdb")));
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        // All 15 inserts go in one transaction, committed before any test builds a layout.
        d.beginTrans();
        for (int i = 0; i < 15; ++i) {
            // Rows cycle by i % 3 through three ten-character values: all W for rows 0, 3, 6…, all
            // M for rows 1, 4, 7…, and a mix with an accent and punctuation for the rest; one
            // value fills vehicle, driver and miscellaneous.
            const QString wide = i % 3 == 0 ? QStringLiteral("WWWWWWWWWW") : i % 3 == 1 ? QStringLiteral("MMMMMMMMMM")
                                                                                        : QStringLiteral("Ém%@wWmM%@");
            // Only row 0 has whole numbers with no decimal point; the other 14 carry two decimals.
            const QString quantity = i == 0 ? QStringLiteral("99999999") : QStringLiteral("99999.99");
            const QString sale = i == 0 ? QStringLiteral("9999999999") : QStringLiteral("9999999.99");
            // Bound in placeholder order: the transaction number, zero-padded to four digits (0000
            // to 0014), then vehicle, driver, miscellaneous, quantity and sale.
            d.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                     "\"Unit Number\", \"Date\", \"Time\", \"Card/Key Number\", \"Card/Key Number 2\", "
                                     "\"Vehicle\", \"Vehicle Department\", \"Vehicle Class\", \"Driver\", "
                                     "\"Driver Department\", \"Odometer\", \"Miscellaneous\", \"Fueltype\", "
                                     "\"Fueling Position\", \"Quantity\", \"Sale\", \"Tax/No Tax\", \"Termination Code\", "
                                     "\"Numeric Date\", \"Numeric Time\") VALUES (?, '999', '99', '12/31/2024', '23:59', "
                                     "'MMMMM', 'WWWWW', ?, 'MWM', 'WMW', ?, 'MMM', '9999999999', ?, 'WWW', '99', ?, ?, "
                                     "'1', 'MMM', 20241231, 2359)"),
                      {QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), wide, wide, wide, quantity, sale});
            // Sums: quantities = 99999999 + 14 × 99999.99 = 101399998.86, and sales = 9999999999 +
            // 14 × 9999999.99 = 10139999998.86.
            quantities += quantity.toDouble();
            sales += sale.toDouble();
        }
        d.commitTrans();
    }
    double quantities = 0;
    double sales = 0;
};

TEST_F(ShippedLayoutTest, EveryTemplatePrintsEveryFigureWholeAtAnyMargins)
{
    // Pins the count, so a template dropped from the list fails here instead of silently going
    // untested.
    ASSERT_EQ(shippedReports().size(), 54u);
    for (const ShippedReport &shipped : shippedReports()) {
        for (const int margin : {0, 720, 1440}) {
            SCOPED_TRACE(shipped.fileName.toStdString() + " at " + std::to_string(margin));
            // Each pass works on a copy, so changing tables and margins never touches the shipped
            // template shared by later passes.
            ReportTemplate t = shipped.report;
            for (ReportTable &table : t.tables)
                table.location = locationOf(table.name);
            t.page.leftMargin = t.page.rightMargin = t.page.topMargin = t.page.bottomMargin = margin;
            ReportLayout layout(t, QDate(2024, 12, 31));
            // Only templates whose first table is the transaction table print the seeded rows and
            // the report total.
            const bool transactions = t.tables.front().name == QLatin1String("Transactions");
            const bool full = transactions && t.details.present;
            int pages = 0;
            int wholeSales = 0;
            QString reportTotal;
            layout.forEachPage([&](const Page &p) {
                ++pages;
                // Half a twip of slack absorbs rounding in the scaled positions.
                const double right = p.width - margin + 0.5;
                const double bottom = p.height - margin + 0.5;
                for (const TextRun &r : p.runs) {
                    // Every character in its box's columns, as the export
                    // writes them; the painter fits the box to the paper.
                    EXPECT_LE(r.text.size(), columnsOf(r.width)) << r.text.toStdString();
                    // Maps the run's right end back onto the paper: its offset from the margin is
                    // scaled by the page's scale, then the margin is added back.
                    EXPECT_LE(margin + (r.x + r.width - margin) * p.scale, right) << r.text.toStdString();
                    EXPECT_LE(margin + (r.y + kLineTwips - margin) * p.scale, bottom) << r.text.toStdString();
                    // Exact matches only, so row 0's 9999999999 is not counted here.
                    wholeSales += r.text == QStringLiteral("9999999.99");
                }
                for (const RuleLine &l : p.lines)
                    EXPECT_LE(margin + (l.x + l.width - margin) * p.scale, right);
                // Keeps the last line of the text export that starts the report total.
                for (const QString &line : pageTextLines(p)) {
                    EXPECT_LE(line.size(), 100) << line.toStdString();
                    if (line.startsWith(QStringLiteral("Report Total")))
                        reportTotal = line;
                }
                return true;
            });
            EXPECT_GE(pages, 1);
            // At 1440 twips the layout shrinks by 12960 / 14400 = 0.9; at 0 and 720 it prints at
            // full size.
            EXPECT_DOUBLE_EQ(layout.scale(), margin == 1440 ? 12960.0 / 14400 : 1.0);
            if (full) {
                // The 14 rows after row 0 each print their sale as a separate piece.
                EXPECT_EQ(wholeSales, 14);
            }
            if (transactions) {
                // The count and the two sums, each a number of its own.
                const QStringList figures = reportTotal.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(full ? 3 : 2);
                // Expects "15", "101399998.86" and "10139999998.86", each printed as its own word.
                EXPECT_EQ(figures, QStringList({QStringLiteral("15"), QString::number(quantities, 'f', 2),
                                                QString::number(sales, 'f', 2)}))
                    << reportTotal.toStdString();
            }
        }
    }
}

// Every shipped template, turned either way and at any margins, is accepted.
TEST_F(ShippedLayoutTest, EveryTemplateIsAcceptedTurnedEitherWayAtAnyMargins)
{
    for (const ShippedReport &shipped : shippedReports()) {
        for (const bool landscape : {false, true}) {
            // The value -1 leaves the margins stored in the template unchanged.
            for (const int margin : {-1, 0, 720, 1440}) {  // -1: the template's own
                SCOPED_TRACE(shipped.fileName.toStdString() + (landscape ? " landscape" : " portrait") + " margin "
                             + std::to_string(margin));
                ReportTemplate t = shipped.report;
                for (ReportTable &table : t.tables)
                    table.location = locationOf(table.name);
                t.page.landscape = landscape;
                if (margin >= 0)
                    t.page.leftMargin = t.page.rightMargin = t.page.topMargin = t.page.bottomMargin = margin;
                try {
                    ReportLayout layout(t, QDate(2024, 12, 31));
                    int pages = 0;
                    // Returns false once the third page is counted, so at most three pages are
                    // laid out.
                    layout.forEachPage([&](const Page &) { return ++pages < 3; });
                    EXPECT_GE(pages, 1);
                } catch (const EngineError &e) {
                    ADD_FAILURE() << e.code << " " << e.text.toStdString() << " paper " << t.page.paperWidth << "x"
                                  << t.page.paperHeight;
                }
            }
        }
    }
}

} // namespace
