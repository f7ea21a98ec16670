// The print file: its sheets show every character of the pages, in the
// pages' fonts, where the painter puts it (to a printer's pixel), whether the text is written
// straight into the document or painted; a page its fonts cannot show by
// themselves is printed whole all the same.

#include "tests/reports/PdfGlyphs.h"
#include "tests/reports/ReportFixture.h"
#include "tests/support/FakePrintEngine.h"

#include "reports/PageSpool.h"
#include "reports/ReportEngine.h"

#include <algorithm>

using namespace reports;
using namespace reporttest;

namespace {

// Every kind of piece: aligned left, right and centred, bold, blanks inside,
// wider than its box (drawn narrower), empty; a rule line. Drawn at full
// size and smaller.
std::vector<Page> samplePages()
{
    using A = ReportItem::Align;
    Page page;
    page.width = 12240;
    page.height = 15840;
    page.leftMargin = 1440;
    page.topMargin = 720;
    page.runs = {{1440, 720, 1440, QStringLiteral("Left 12"), A::Left, false},
                 {2880, 720, 1440, QStringLiteral("42.50"), A::Right, false},
                 {4320, 720, 1440, QStringLiteral("Mid"), A::Center, true},
                 {1440, 960, 720, QStringLiteral("WWWWWWWW%@"), A::Left, false},
                 {2880, 960, 720, QStringLiteral("MMMMMMMM"), A::Right, true},
                 {1440, 1200, 2880, QStringLiteral("A  b;c,d'e"), A::Left, true},
                 {4320, 1200, 1440, QString(), A::Left, false}};
    page.lines = {{1440, 1440, 4320}};
    Page smaller = page;
    smaller.number = 2;
    smaller.scale = 0.8;
    return {page, smaller};
}

// A page's glyphs that show, by line and then across.
std::vector<PdfGlyph> inked(std::vector<PdfGlyph> glyphs)
{
    std::erase_if(glyphs, [](const PdfGlyph &g) { return g.character == QLatin1Char(' '); });
    std::sort(glyphs.begin(), glyphs.end(), [](const PdfGlyph &a, const PdfGlyph &b) {
        return std::pair(-qRound(a.at.y() * 100), qRound(a.at.x() * 100)) < std::pair(-qRound(b.at.y() * 100), qRound(b.at.x() * 100));
    });
    return glyphs;
}

// The characters a page's pieces show, in order.
QString characters(const std::vector<PdfGlyph> &glyphs)
{
    QString out;
    for (const PdfGlyph &g : glyphs)
        out += g.character;
    std::sort(out.begin(), out.end());
    return out;
}

QString characters(const Page &page)
{
    QString out;
    for (const TextRun &r : page.runs)
        out += QString(r.text).remove(QLatin1Char(' '));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(PrintFileTest, TextWrittenStraightStandsWherePaintedTextStands)
{
    const std::vector<Page> pages = samplePages();
    PagePainter painter(1200 / 1440.0);
    const QPageLayout paper(QPageSize(QSizeF(8.5, 11), QPageSize::Inch), QPageLayout::Portrait, QMarginsF());
    auto print = [&](bool ownText) {
        PrintFile file(paper, 1200, QStringLiteral("Sample"), painter, ownText);
        for (const Page &p : pages)
            EXPECT_TRUE(file.addSheet(p));
        QFile f(file.finish());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return pdfPages(f.readAll());
    };
    const PdfPages painted = print(false);
    const PdfPages written = print(true);
    EXPECT_TRUE(written.indexed);
    ASSERT_EQ(painted.pages.size(), pages.size());
    ASSERT_EQ(written.pages.size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        const std::vector<PdfGlyph> want = inked(painted.pages[p]), got = inked(written.pages[p]);
        EXPECT_EQ(characters(got), characters(pages[p]));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(QString(want[i].character).toStdString());
            EXPECT_EQ(got[i].character, want[i].character);
            EXPECT_EQ(got[i].font, want[i].font);
            // Within one printer pixel (1/1200 in): the painted glyphs are
            // each rounded to one.
            EXPECT_NEAR(got[i].at.x(), want[i].at.x(), 72.0 / 1200);
            EXPECT_NEAR(got[i].at.y(), want[i].at.y(), 1e-3);
        }
    }
}

// Printed through the engine, every character of every page reaches the
// document: a value the report's fonts show by themselves, and one with a
// letter they do not.
class PrintedTextTest : public ReportFolder {};

TEST_F(PrintedTextTest, EveryCharacterOfEveryPageIsPrinted)
{
    for (const QString &odd : {QStringLiteral("0031"), QStringLiteral("É031")}) {
        SCOPED_TRACE(odd.toStdString());
        std::vector<Trans> rows;
        for (int i = 1; i <= 30; ++i)
            rows.push_back({i == 30 ? odd : QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i),
                            i <= 15 ? QStringLiteral("010") : QStringLiteral("020"), 20240100 + i, 800,
                            QStringLiteral("%1.5").arg(i), QStringLiteral("2")});
        const QString data = path(odd.startsWith(QLatin1Char('0')) ? QStringLiteral("Plain.mdb") : QStringLiteral("Odd.mdb"));
        testsupport::copyTemplate(templates::kTransProto, data);
        addTransactions(rows, QFileInfo(data).fileName());
        ReportTemplate t = departmentReport(data);
        t.page.paperHeight = 10 * kLineTwips;
        QFile rpt(path(QStringLiteral("print.rpt")));
        ASSERT_TRUE(rpt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rpt.write(templateJson(t));
        rpt.close();

        testsupport::ScopedFakePrinters printers;
        printers.entries = {{QStringLiteral("PDF"), QString(), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = path(QStringLiteral("out.pdf"));
        ReportEngine engine;
        ASSERT_TRUE(engine.openEngine());
        const int job = engine.openPrintJob(rpt.fileName());
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kPortrait);
        engine.startPrintJob(job, true);
        ASSERT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
        engine.closeEngine();

        QFile out(path(QStringLiteral("out.pdf")));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const PdfPages printed = pdfPages(out.readAll());
        ReportLayout layout(t, QDate::currentDate());
        ASSERT_EQ(int(printed.pages.size()), layout.pageCount());
        for (int n = 1; n <= layout.pageCount(); ++n)
            EXPECT_EQ(characters(inked(printed.pages[size_t(n - 1)])), characters(*layout.page(n))) << n;
    }
}
