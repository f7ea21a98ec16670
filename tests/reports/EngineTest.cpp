// The program's engine end to end on a fixture report: job set-up calls,
// the preview window offscreen, printing to PDF through the test printers,
// the margins on paper and on screen, the busy pointer, the text export, and
// its errors.

#include "tests/reports/ReportFixture.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SmallDisk.h"
#include "platform/files/OutputFile.h"

#include "reports/Formula.h"
#include "reports/PagePainter.h"
#include "reports/ReportEngine.h"
#include "tests/support/FakePrintEngine.h"
#include "tests/support/OtherProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QPainter>
#include <QPushButton>
#include <QProgressDialog>
#include <QScrollArea>
#include <QStatusBar>
#include <QSignalSpy>
#include <climits>

using namespace reports;
using namespace reporttest;

namespace {

// Where a PDF the engine printed puts its text, in the printer's pixels (1200
// to the inch): its leftmost and its furthest glyph.
struct PdfText {
    int left = INT_MAX;
    int right = INT_MIN;
};
PdfText pdfText(const QByteArray &pdf)
{
    PdfText out;
    static const QRegularExpression moves(QStringLiteral("(BT\\n[^\\n]*\\n)?(-?\\d+) -?\\d+ Td"));
    // Each compressed stream: a dictionary naming FlateDecode, then the data.
    for (qsizetype at = pdf.indexOf(">>\nstream\n"); at >= 0; at = pdf.indexOf(">>\nstream\n", at + 1)) {
        const qsizetype start = at + 10;
        const qsizetype end = pdf.indexOf("endstream", start);
        const qsizetype dictionary = pdf.lastIndexOf("<<", at);
        if (end < 0 || dictionary < 0 || !pdf.mid(dictionary, at - dictionary).contains("FlateDecode"))
            continue;
        QByteArray packed = pdf.mid(start, end - start);
        const quint32 hint = quint32(packed.size()) * 20;
        packed.prepend(char(hint & 0xFF)).prepend(char(hint >> 8 & 0xFF)).prepend(char(hint >> 16 & 0xFF)).prepend(char(hint >> 24));
        const QString content = QString::fromLatin1(qUncompress(packed));
        int x = 0;
        for (auto t = moves.globalMatch(content); t.hasNext();) {
            const auto move = t.next();
            // A run of glyphs starts at its own place; each glyph moves on
            // from the one before.
            if (move.capturedLength(1) > 0)
                x = move.captured(2).toInt();
            else
                x += move.captured(2).toInt();
            out.left = std::min(out.left, x);
            out.right = std::max(out.right, x);
        }
    }
    return out;
}

class EngineTest : public EngineFolder {
protected:
    void SetUp() override
    {
        EngineFolder::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeDepartmentFixture(30, QStringLiteral("elsewhere.mdb")));
        printers.entries = {{QStringLiteral("Office"), QStringLiteral("Hall"), false},
                            {QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = path(QStringLiteral("out.pdf"));
        job = engine.openPrintJob(path(QStringLiteral("fixture.rpt")));
        ASSERT_EQ(engine.getErrorCode(job), 0);
        engine.setNthTableLocation(job, 0, path(QStringLiteral("Trans.mdb")));
    }
    QStringList shownText()
    {
        const Page *p = engine.shownPage(job);
        return p ? pageTextLines(*p) : QStringList();
    }

    testsupport::ScopedFakePrinters printers;
    int job = 0;
};

TEST_F(EngineTest, JobReportsItsTablesFormulasAndOptions)
{
    EXPECT_EQ(engine.getNTables(job), 1);
    EXPECT_EQ(engine.getNthTableLocation(job, 0), path(QStringLiteral("Trans.mdb")));
    engine.getNthTableLocation(job, 1);
    EXPECT_EQ(engine.getErrorCode(job), ErrNoTable);
    EXPECT_EQ(engine.getNFormulas(job), 1);
    EXPECT_EQ(engine.getNthFormula(job, 0).name, QStringLiteral("FromDate"));
    engine.setFormula(job, QStringLiteral("FromDate"), formulaLiteral(QStringLiteral("01/15/2002 08:30")));
    EXPECT_EQ(engine.getErrorCode(job), 0);
    engine.setFormula(job, QStringLiteral("fromdate"), QStringLiteral("\"x\""));
    EXPECT_EQ(engine.getErrorCode(job), ErrNoFormula);
    engine.setSelectionFormula(job, QStringLiteral("{Transactions.Vehicle} = \"open"));
    EXPECT_EQ(engine.getErrorCode(job), ErrFormula);
    EXPECT_TRUE(engine.getErrorText(job).has_value());
    EXPECT_FALSE(engine.hasSavedData(job));

    PrintOptions o;
    ASSERT_TRUE(engine.getPrintOptions(job, o));
    EXPECT_EQ(o.startPage, 1);
    EXPECT_EQ(o.stopPage, 65535);
    engine.setPrintOptions(job, {3, 2, 1, 2});
    EXPECT_EQ(engine.getErrorCode(job), ErrBadValue);
    SectionOptions s;
    EXPECT_TRUE(engine.getSectionFormat(job, kGroupFooterSection, s));
    EXPECT_FALSE(engine.getSectionFormat(job, kGroupFooterSection + 25, s));
    EXPECT_EQ(engine.getErrorCode(job), ErrNoSection);

    engine.closePrintJob(job);
    engine.getNTables(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrNoJob);
    EXPECT_EQ(engine.openPrintJob(path(QStringLiteral("missing.rpt"))), 0);
    EXPECT_EQ(engine.getErrorCode(0), ErrReportFile);
}

TEST_F(EngineTest, PreviewShowsPagesOnDemandAndClosesByItsCloseBox)
{
    engine.setFormula(job, QStringLiteral("FromDate"), formulaLiteral(QStringLiteral("01/15/2002")));
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    QWidget *w = engine.getWindowHandle(job);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZEK Reports Preview"));
    EXPECT_TRUE(w->isMaximized() || w->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_TRUE(engine.printControlsShowing(job));
    engine.showPrintControls(job, false);
    EXPECT_FALSE(engine.printControlsShowing(job));

    QStringList first = shownText();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("Page      1         01/15/2002")));
    JobStatus st;
    EXPECT_EQ(engine.getJobStatus(job, st), JobInProgress);
    EXPECT_EQ(st.displayedPage, 1);
    EXPECT_EQ(st.latestPage, 2);  // the last page is not known yet

    engine.showPreviousPage(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrFirstPage);
    engine.showNextPage(job);
    EXPECT_EQ(engine.getErrorCode(job), 0);
    EXPECT_TRUE(shownText()[0].startsWith(QStringLiteral("Page      2")));
    const int n = engine.getNPages(job);
    EXPECT_EQ(n, 5);
    engine.showLastPage(job);
    EXPECT_EQ(shownText().last(), line({{0, "All"}, {10, "30"}, {26, "30.0"}}));
    engine.showNextPage(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrLastPage);
    engine.getJobStatus(job, st);
    EXPECT_EQ(st.displayedPage, st.latestPage);
    engine.showNthPage(job, 6);
    EXPECT_EQ(engine.getErrorCode(job), ErrPage);
    engine.showNthPage(job, 3);
    EXPECT_TRUE(shownText()[0].startsWith(QStringLiteral("Page      3")));
    engine.zoomPreviewWindow(job, 401);
    EXPECT_EQ(engine.getErrorCode(job), ErrBadValue);
    engine.zoomPreviewWindow(job, 25);
    EXPECT_EQ(engine.zoom(job), 25);

    QSignalSpy closed(&engine, &PrintEngine::windowClosed);
    w->close();  // the window's own close box
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(engine.getWindowHandle(job), nullptr);
}

TEST_F(EngineTest, PrintsToPdfOnTheChosenPrinterWithCopiesAndRange)
{
    engine.outputToPrinter(job, 1);
    engine.selectPrinter(job, QStringLiteral("Nowhere"), kLandscape);
    EXPECT_EQ(engine.getErrorCode(job), ErrPrinter);
    engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
    engine.setPrintOptions(job, {2, 3, 2, 1});
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
    JobStatus st;
    EXPECT_EQ(engine.getJobStatus(job, st), JobCompleted);
    EXPECT_NE(st.printEnded, 0);
    QFile pdf(path(QStringLiteral("out.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 4);
}

// A temporary folder that cannot take the pages: the message names the
// cause and the folder.
TEST_F(EngineTest, ATemporaryFolderThatCannotTakeThePagesIsNamed)
{
    const QByteArray saved = qgetenv("TMPDIR");
    const QString missing = path(QStringLiteral("no-such-folder"));
    engine.outputToPrinter(job, 1);
    engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
    qputenv("TMPDIR", QFile::encodeName(missing));
    engine.startPrintJob(job, true);
    const std::optional<QString> text = engine.getErrorText(job);
    const int code = engine.getErrorCode(job);
    qputenv("TMPDIR", saved);
    EXPECT_EQ(code, ErrPrinter);
    EXPECT_EQ(text.value_or(QString()), QStringLiteral("The pages cannot be kept for the printer: the temporary folder ")
                                            + missing + QStringLiteral(" does not exist."));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.pdf"))));

    const QString small = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(small));
    int result = 0;
    const bool mounted = testsupport::onASmallDisk(small, 0, [&] {
        qputenv("TMPDIR", QFile::encodeName(small));
        engine.startPrintJob(job, true);
        const QString expected = QStringLiteral("The pages cannot be kept for the printer: the disk of the temporary folder ")
            + small + QStringLiteral(" is full.");
        return engine.getErrorText(job).value_or(QString()) == expected ? 0 : 1;
    }, result);
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(result, 0);
}

TEST_F(EngineTest, MarginsHoldOnPaperAndOnScreen)
{
    // A line from 1 in to 3.5 in of the 8.5 in paper, narrower than the
    // report's lines: the page is drawn smaller, every item whole.
    engine.setMargins(job, {1440, 7200, 720, 720});
    ASSERT_EQ(engine.getErrorCode(job), 0);
    engine.outputToPrinter(job, 1);
    engine.selectPrinter(job, QStringLiteral("PDF"), kPortrait);
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
    QFile pdf(path(QStringLiteral("out.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const PdfText printed = pdfText(pdf.readAll());

    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    const Page *shown = engine.shownPage(job);
    ASSERT_NE(shown, nullptr);
    EXPECT_LT(shown->scale, 1.0);
    // The PDF's glyphs are placed at full size under the page's factor.
    EXPECT_EQ(printed.left, 1440 * 1200 / 1440);
    const double printedRight = 1200 + (printed.right - 1200) * shown->scale;
    EXPECT_GT(printedRight, 2 * 1200);  // the quantities
    EXPECT_LT(printedRight, (12240 - 7200) * 1200 / 1440);
    std::map<int, int> firstOfLine;
    for (const TextRun &r : shown->runs) {
        EXPECT_LE(1440 + (r.x + r.width - 1440) * shown->scale, 12240 - 7200 + 0.5) << r.text.toStdString();
        auto [it, added] = firstOfLine.emplace(r.y, r.x);
        if (!added)
            it->second = std::min(it->second, r.x);
    }
    for (const auto &[y, x] : firstOfLine)
        EXPECT_TRUE(x == 1440 || x == 2880) << y << " " << x;  // a label, or a detail's first column
    auto *scroll = engine.getWindowHandle(job)->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const QImage screen = scroll->widget()->grab().toImage();
    const double scale = double(screen.width() - 1) / 12240;
    int left = INT_MAX, right = INT_MIN;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (qGray(screen.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(left, int(1440 * scale));
    EXPECT_LE(left, int(1440 * scale) + 4);
    EXPECT_LE(right, int((12240 - 7200) * scale) + 1);
}

// Letters wider than a column (M, W, %, @, accented ones the font draws by
// itself) in a box of one column each: every one is drawn, inside the box.
TEST_F(EngineTest, EveryCharacterOfAValuePrintsInsideItsBox)
{
    Page page;
    page.width = 3200;
    page.height = 2600;
    const QStringList values = {QStringLiteral("WWWWWWWWWW"), QStringLiteral("MMMMMMMMMM"), QStringLiteral("%@%@%@%@%@"),
                                QStringLiteral("ÉMMMMMMMMM")};
    for (int i = 0; i < values.size(); ++i)
        page.runs.push_back({1440, 240 + 2 * kLineTwips * i, 10 * kTwipsPerColumn, values[i], ReportItem::Align::Left, false});
    page.runs.push_back({1440, 240 + 2 * kLineTwips * 4, 10 * kTwipsPerColumn, values[1], ReportItem::Align::Right, true});
    const double scale = 0.5;  // device pixels per twip
    QImage image(int(page.width * scale), int(page.height * scale), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        PagePainter(scale).paint(painter, page);
    }
    const int boxLeft = int(1440 * scale), boxRight = int((1440 + 1440) * scale);
    for (const TextRun &r : page.runs) {
        int left = INT_MAX, right = INT_MIN;
        for (int y = int(r.y * scale); y < int((r.y + kLineTwips) * scale); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Glyphs dropped at the end would leave most of a letter's width bare.
        EXPECT_GE(left, boxLeft - 1) << r.text.toStdString();
        EXPECT_LE(left, boxLeft + 12) << r.text.toStdString();
        EXPECT_LE(right, boxRight + 1) << r.text.toStdString();
        EXPECT_GE(right, boxRight - 12) << r.text.toStdString();
    }
}

TEST_F(EngineTest, APreviewKeepsTheRowsItStartedWithWhileAnotherConnectionWrites)
{
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    const QStringList first = shownText();
    engine.showNextPage(job);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    // Another connection stores a row of department 010 (shown on page 1).
    addTransactions({{QStringLiteral("0000"), QStringLiteral("99"), QStringLiteral("010"), 20240101, 800,
                      QStringLiteral("5"), QStringLiteral("1")}});
    engine.showNextPage(job);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    auto *status = engine.getWindowHandle(job)->findChild<QStatusBar *>();
    EXPECT_TRUE(status == nullptr || status->currentMessage().isEmpty());
    // Every page from the first is of the rows the preview started with: 30
    // lines, and the report total says so.
    int details = 0;
    QString total;
    engine.showFirstPage(job);
    EXPECT_EQ(shownText(), first);
    for (;;) {
        for (const QString &l : shownText()) {
            details += l.startsWith(QStringLiteral("          0"));
            if (l.startsWith(QStringLiteral("All")))
                total = l;
        }
        engine.showNextPage(job);
        if (engine.getErrorCode(job) == ErrLastPage)
            break;
        ASSERT_EQ(engine.getErrorCode(job), 0);
    }
    EXPECT_EQ(details, 30);
    EXPECT_EQ(total.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1), QStringLiteral("30"));
}

// Export from a preview writes the rows the preview holds, as Print from it
// prints them: not rows another connection (or program) stored since it
// opened, nor what took the place of a row deleted since.
TEST_F(EngineTest, AnExportFromAPreviewWritesThePreviewsRows)
{
    auto exported = [this](const QString &name) {
        engine.exportToDisk(job, path(name));
        engine.startPrintJob(job, true);
        EXPECT_EQ(engine.getErrorCode(job), 0);
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    engine.showLastPage(job);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    const QByteArray before = exported(QStringLiteral("before.txt"));
    ASSERT_TRUE(before.contains("0030"));

    // Rows of department 010, shown on the first page; and the last row
    // deleted and another stored after it.
    addTransactions({{QStringLiteral("0000"), QStringLiteral("99"), QStringLiteral("010"), 20240101, 800,
                      QStringLiteral("5"), QStringLiteral("1")}});
    ASSERT_TRUE(testsupport::writeElsewhere(true, [this] {
        db::Database::open(path(QStringLiteral("Trans.mdb")))
            .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0030'"));
        addTransactions({{QStringLiteral("0031"), QStringLiteral("98"), QStringLiteral("020"), 20240131, 800,
                          QStringLiteral("7"), QStringLiteral("3")}});
    }));
    EXPECT_EQ(exported(QStringLiteral("after.txt")), before);
    // Closed, the next export is of the rows stored now.
    engine.closeWindow(job);
    EXPECT_NE(exported(QStringLiteral("closed.txt")), before);
}

TEST_F(EngineTest, LongStepsShowTheBusyPointer)
{
    struct Case {
        const char *name;
        std::function<void()> step;
    } cases[] = {
        {"export", [&] {
             engine.exportToDisk(job, path(QStringLiteral("busy.txt")));
             engine.startPrintJob(job, true);
         }},
        {"print", [&] {
             engine.outputToPrinter(job, 1);
             engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
             engine.startPrintJob(job, true);
         }},
        {"Last Page", [&] { engine.showLastPage(job); }},
        {"Goto Page", [&] {
             engine.getNPages(job);
             engine.showNthPage(job, 2);
         }},
        {"print from the preview", [&] { engine.printWindow(job, true); }},
        {"Next Page", [&] { engine.showNextPage(job); }},
        {"Prev Page", [&] {
             engine.showNthPage(job, 2);
             engine.showPreviousPage(job);
         }},
        {"First Page", [&] { engine.showFirstPage(job); }},
    };
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    for (const Case &c : cases) {
        if (std::string(c.name) != "export" && std::string(c.name) != "print") {
            engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
            engine.startPrintJob(job, true);
        }
        fake.cursorChanges.clear();
        c.step();
        EXPECT_EQ(engine.getErrorCode(job), 0) << c.name;
        EXPECT_FALSE(fake.cursorChanges.empty()) << c.name;
        EXPECT_TRUE(fake.cursorChanges.front()) << c.name;
        EXPECT_FALSE(fake.busy) << c.name;
    }
}

TEST_F(EngineTest, ADatabaseGoneBetweenPagesIsTheJobsErrorNotAFall)
{
    // Far more rows than the first page reads.
    std::vector<Trans> more;
    for (int i = 100; i < 2100; ++i)
        more.push_back({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("1"), QStringLiteral("030"),
                        20240101, 800, QStringLiteral("1"), QStringLiteral("1")});
    addTransactions(more);
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    const QStringList first = shownText();
    // The file emptied under the preview (by another program, a failing disk).
    ASSERT_TRUE(QFile::resize(path(QStringLiteral("Trans.mdb")), 0));
    engine.showLastPage(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrDatabase);
    EXPECT_FALSE(engine.getErrorText(job).value_or(QString()).isEmpty());
    EXPECT_EQ(shownText(), first);
    engine.getNPages(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrDatabase);
    engine.printWindow(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrDatabase);
    JobStatus st;
    EXPECT_EQ(engine.getJobStatus(job, st), JobFailed);
}

TEST_F(EngineTest, AnotherConnectionWritesWhileTheProgressDialogAnswers)
{
    // The fixture keeps its rows; joined to the totalizers of its site it
    // reads them in statements, in one state of the file.
    ReportTemplate joined = shortPageReport(path(QStringLiteral("Trans.mdb")));
    joined.tables.push_back({QStringLiteral("Totalizer"), path(QStringLiteral("Trans.mdb"))});
    joined.joins.push_back({true, QStringLiteral("Transactions.Site Number"), QStringLiteral("Totalizer.Site Number")});
    ASSERT_TRUE(writeFile(path(QStringLiteral("joined.rpt")), templateJson(joined)));
    for (const int printed : {job, engine.openPrintJob(path(QStringLiteral("joined.rpt")))}) {
        SCOPED_TRACE(printed);
        engine.setNthTableLocation(printed, 0, path(QStringLiteral("Trans.mdb")));
        engine.outputToPrinter(printed, 1);
        engine.selectPrinter(printed, QStringLiteral("PDF"), kLandscape);
        engine.enableProgressDialog(printed, true);
        // Whenever the dialog lets events run, a download stores a
        // transaction (the first few times): no statement of the print may
        // hold the file then, and the print keeps to one set of rows however
        // often it is written.
        int written = 0;
        QString failure;
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            if (written >= 3)
                return;
            try {
                db::Database other = db::Database::open(path(QStringLiteral("Trans.mdb")));
                other.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                             "\"Date\", \"Time\") VALUES (?, '009', '01', '01/01/2024', '08:00')"),
                              {QStringLiteral("9%1").arg(++written + 10 * printed, 3, 10, QLatin1Char('0'))});
            } catch (const db::Error &e) {
                failure = e.description();
            }
        });
        writer.start(0);
        engine.startPrintJob(printed, true);
        writer.stop();
        EXPECT_EQ(engine.getErrorCode(printed), 0) << engine.getErrorText(printed).value_or(QString()).toStdString();
        EXPECT_EQ(written, 3);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

// A queue that refuses the document, as one that is not accepting jobs does,
// has printed nothing: the job fails with the printer's error and the print
// system's reason, and no record counts as printed.
TEST_F(EngineTest, APrintTheQueueRefusesIsAFailure)
{
    printers.refusal = QStringLiteral("Destination \"PDF\" is not accepting jobs.");
    engine.outputToPrinter(job, 1);
    engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrPrinter);
    EXPECT_EQ(engine.getErrorText(job),
              QStringLiteral("The printer PDF did not take the document: Destination \"PDF\" is not accepting jobs."));
    JobStatus st;
    EXPECT_EQ(engine.getJobStatus(job, st), JobFailed);
    EXPECT_EQ(st.recordsPrinted, 0);
    EXPECT_EQ(st.printEnded, 0);
    EXPECT_EQ(printers.documents, QStringList({QStringLiteral("Refused")}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.pdf"))));

    // The same queue accepting again takes the next print.
    printers.refusal.clear();
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), 0);
    EXPECT_EQ(engine.getJobStatus(job, st), JobCompleted);
    EXPECT_EQ(st.recordsPrinted, 30);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out.pdf"))));
}

// Cancel in the progress dialog, here before the first page: 545, and the
// printer is given nothing, not even a blank sheet. Not cancelled, the printer
// is given one document holding every page.
TEST_F(EngineTest, ACancelledPrintReachesNoPrinter)
{
    const QString pdf = path(QStringLiteral("out.pdf"));
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "printed");
        QFile::remove(pdf);
        printers.documents.clear();
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
        engine.enableProgressDialog(job, true);
        if (cancel)
            QTimer::singleShot(0, [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("PrintProgress") && w->isVisible())
                        QMetaObject::invokeMethod(w, "cancel");
            });
        engine.startPrintJob(job, true);
        JobStatus st;
        if (cancel) {
            EXPECT_EQ(engine.getErrorCode(job), ErrCancelled);
            EXPECT_EQ(engine.getJobStatus(job, st), JobCancelled);
            EXPECT_EQ(printers.documents, QStringList());
            EXPECT_FALSE(QFile::exists(pdf)) << "a sheet reached the printer";
            continue;
        }
        ASSERT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
        EXPECT_EQ(engine.getJobStatus(job, st), JobCompleted);
        EXPECT_EQ(printers.documents, QStringList({QStringLiteral("Submitted")}));
        QFile printed(pdf);
        ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
        const QByteArray bytes = printed.readAll();
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
                  engine.getNPages(job));
    }
}

// Cancel is looked at after every page laid out and every sheet written for
// the printer, as before the first page: the print's event loop turns at
// least twice a page, and Cancel pressed at any turn cancels the job (545)
// with nothing given to the printer.
TEST_F(EngineTest, CancelIsHeardAtEveryPageAndSheet)
{
    const QString pdf = path(QStringLiteral("out.pdf"));
    // Cancel pressed at the turn numbered pressAt, counting only turns that
    // show the button; none when the print turns fewer times.
    for (int pressAt = 1;; ++pressAt) {
        SCOPED_TRACE(pressAt);
        ASSERT_LT(pressAt, 1000) << "the print never ended without a Cancel";
        QFile::remove(pdf);
        printers.documents.clear();
        int turns = 0;
        bool pressed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QPushButton *button = printCancelShown();
            if (!button || pressed)
                return;
            if (++turns == pressAt) {
                pressed = true;
                button->click();
            }
        });
        watch.start(0);
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
        engine.enableProgressDialog(job, true);
        engine.startPrintJob(job, true);
        watch.stop();
        JobStatus st;
        if (!pressed) {
            ASSERT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
            EXPECT_EQ(engine.getJobStatus(job, st), JobCompleted);
            EXPECT_EQ(printers.documents, QStringList({QStringLiteral("Submitted")}));
            const int pages = engine.getNPages(job);
            EXPECT_GE(pages, 4);
            EXPECT_GE(turns, 2 * pages);
            break;
        }
        EXPECT_EQ(engine.getErrorCode(job), ErrCancelled);
        EXPECT_EQ(engine.getJobStatus(job, st), JobCancelled);
        EXPECT_EQ(printers.documents, QStringList());
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// The print file is written whole in the temporary folder before the printer
// is given it: when the folder's disk fills part way through, the job fails
// naming the folder, the printer is given nothing and no file is left.
TEST_F(EngineTest, APrintFileTheDiskCannotHoldReachesNoPrinter)
{
    // Room for the pages kept for the printer (under 4 KiB), not for the
    // print file, which holds the font too (about 20 KiB).
    const long long kPrintFileRoom = 12 * 1024;
    const QString small = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(small));
    const QString pdf = small + QStringLiteral("/out.pdf");
    printers.pdfFiles[QStringLiteral("PDF")] = pdf;
    int result = 0;
    const bool mounted = testsupport::onASmallDisk(small, kPrintFileRoom, [&] {
        qputenv("TMPDIR", QFile::encodeName(small));
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
        engine.startPrintJob(job, true);
        const QString text = engine.getErrorText(job).value_or(QString());
        JobStatus st;
        int fault = 0;
        if (text != QStringLiteral("The print file cannot be written: the disk of the temporary folder ") + small
                        + QStringLiteral(" is full."))
            fault |= 1;
        if (engine.getJobStatus(job, st) != JobFailed || st.printEnded != 0)
            fault |= 2;
        if (!printers.documents.isEmpty() || QFile::exists(pdf))
            fault |= 4;
        if (!QDir(small).entryList({QStringLiteral("*print*")}, QDir::Files | QDir::Hidden).isEmpty())
            fault |= 8;
        if (fault)
            fprintf(stderr, "%s | %s\n", qPrintable(text), qPrintable(printers.documents.join(QLatin1Char(' '))));
        return fault;
    }, result);
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(result, 0);
}

// Margins of the largest number on every side would wrap round to room when
// summed. From the engine's call they are refused (510) and the job keeps its
// own; a template holding them is not opened (501, naming the first), so
// nothing is printed.
TEST_F(EngineTest, MarginsThatWouldWrapRoundAreRefused)
{
    const Margins huge{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    engine.setMargins(job, huge);
    EXPECT_EQ(engine.getErrorCode(job), ErrBadValue);
    Margins kept;
    ASSERT_TRUE(engine.getMargins(job, kept));
    EXPECT_EQ(kept.left, 0);
    EXPECT_EQ(kept.bottom, 0);

    ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
    t.page.leftMargin = t.page.rightMargin = t.page.topMargin = t.page.bottomMargin = INT_MAX;
    ASSERT_TRUE(writeFile(path(QStringLiteral("huge.rpt")), templateJson(t)));
    EXPECT_EQ(engine.openPrintJob(path(QStringLiteral("huge.rpt"))), 0);
    // All four are wrong: the first the file holds is named (its keys are in name order).
    EXPECT_EQ(engine.getErrorCode(0), ErrReportFile);
    EXPECT_EQ(engine.getErrorText(0).value_or(QString()),
              QStringLiteral("\"bottom\" is 2147483647: it must be a whole number from 0 to 32767"));
    EXPECT_EQ(printers.documents, QStringList());
}

// The template with values put in at paths ("sections/details/items/0/x").
QByteArray templateWith(const ReportTemplate &t, const std::vector<std::pair<const char *, double>> &values)
{
    std::function<QJsonValue(const QJsonValue &, QStringList, double)> put = [&](const QJsonValue &at, QStringList path,
                                                                                  double value) -> QJsonValue {
        if (path.isEmpty())
            return value;
        const QString key = path.takeFirst();
        bool index = false;
        const int i = key.toInt(&index);
        if (index) {
            QJsonArray a = at.toArray();
            a[i] = put(a[i], path, value);
            return a;
        }
        QJsonObject o = at.toObject();
        o[key] = put(o.value(key), path, value);
        return o;
    };
    QJsonValue doc = QJsonDocument::fromJson(templateJson(t)).object();
    for (const auto &[path, value] : values)
        doc = put(doc, QString::fromLatin1(path).split(QLatin1Char('/')), value);
    return QJsonDocument(doc.toObject()).toJson();
}

// Every number of a template is read as it stands or the template is not
// opened (501), the error naming the key and the value: a number past 32 bits
// or with a fraction is never read as another one, and each keeps to its
// key's range, the print options as the options dialog keeps to them.
TEST_F(EngineTest, EveryNumberOfATemplateIsCheckedWhenRead)
{
    const ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
    const QString whole = QStringLiteral("it must be a whole number from");
    const struct {
        std::vector<std::pair<const char *, double>> values;
        QString error;  // empty: opens
    } cases[] = {
        {{{"sections/details/items/0/x", 4294967296.0}}, QStringLiteral("\"x\" is 4294967296: %1 0 to 2147483647").arg(whole)},
        {{{"sections/details/items/0/x", 1440.5}}, QStringLiteral("\"x\" is 1440.5: %1 0 to 2147483647").arg(whole)},
        {{{"sections/details/items/0/x", -1440}}, QStringLiteral("\"x\" is -1440: %1 0 to 2147483647").arg(whole)},
        {{{"sections/details/items/0/y", 1e300}}, QStringLiteral("\"y\" is 1e+300: %1 0 to 2147483647").arg(whole)},
        {{{"sections/details/items/1/width", -4294967296.0}},
         QStringLiteral("\"width\" is -4294967296: %1 0 to 2147483647").arg(whole)},
        {{{"sections/groupFooters/0/height", -240}}, QStringLiteral("\"height\" is -240: %1 0 to 2147483647").arg(whole)},
        {{{"sections/reportFooter/items/2/decimals", 2147483647}},
         QStringLiteral("\"decimals\" is 2147483647: %1 -1 to 15").arg(whole)},
        {{{"sections/reportFooter/items/2/decimals", 15}}, QString()},
        {{{"page/paperWidth", 0}}, QStringLiteral("\"paperWidth\" is 0: %1 1 to 2147483647").arg(whole)},
        {{{"page/margins/left", 1440.5}}, QStringLiteral("\"left\" is 1440.5: %1 0 to 32767").arg(whole)},
        {{{"page/margins/bottom", 32768}}, QStringLiteral("\"bottom\" is 32768: %1 0 to 32767").arg(whole)},
        {{{"printOptions/startPage", 0}}, QStringLiteral("\"startPage\" is 0: %1 1 to 65535").arg(whole)},
        {{{"printOptions/stopPage", 4294967296.0 + 2}}, QStringLiteral("\"stopPage\" is 4294967298: %1 1 to 65535").arg(whole)},
        {{{"printOptions/startPage", 5}, {"printOptions/stopPage", 2}}, QStringLiteral("\"startPage\" 5 is after \"stopPage\" 2")},
        {{{"printOptions/startPage", 5}, {"printOptions/stopPage", 5}}, QString()},
        {{{"printOptions/copies", 1000000000}}, QStringLiteral("\"copies\" is 1000000000: %1 1 to 9999").arg(whole)},
        {{{"printOptions/copies", 0}}, QStringLiteral("\"copies\" is 0: %1 1 to 9999").arg(whole)},
        {{{"printOptions/copies", 9999}}, QString()},
        {{{"printOptions/collation", 3}}, QStringLiteral("\"collation\" is 3: %1 0 to 2").arg(whole)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        QFile f(path(QStringLiteral("case.rpt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(templateWith(t, c.values));
        f.close();
        const int opened = engine.openPrintJob(path(QStringLiteral("case.rpt")));
        EXPECT_EQ(opened != 0, c.error.isEmpty());
        if (opened) {
            engine.closePrintJob(opened);
            continue;
        }
        EXPECT_EQ(engine.getErrorCode(0), ErrReportFile);
        EXPECT_EQ(engine.getErrorText(0).value_or(QString()), c.error);
    }

    // A template made in code is refused by the layout (510) where a
    // position or size is below 0, as the reader refuses it in a file.
    for (const auto &change : std::vector<std::function<void(ReportTemplate &)>>{
             [](ReportTemplate &r) { r.details.items.push_back(text(-1440, QStringLiteral("x"))); },
             [](ReportTemplate &r) { r.groupFooters[0].height = -kLineTwips; }}) {
        ReportTemplate r = t;
        change(r);
        try {
            ReportLayout layout(r, QDate(2024, 3, 7));
            layout.page(1);
            ADD_FAILURE() << "laid out";
        } catch (const EngineError &e) {
            EXPECT_EQ(e.code, ErrBadValue);
        }
    }
}

// Positions and sizes past the paper, however large, are measured whole: the
// job fails with 510 before anything is written or printed. A report that
// fits its paper only turned is drawn smaller, as before.
TEST_F(EngineTest, PositionsAndSizesThatCannotFitAreRefused)
{
    using K = ReportItem::Kind;
    const struct {
        const char *name;
        std::function<void(ReportTemplate &)> change;
        int error;
    } cases[] = {
        {"an item far to the right",
         [](ReportTemplate &t) { t.details.items.push_back(text(2147483000, QStringLiteral("x"))); }, ErrBadValue},
        {"position and width the largest number",
         [](ReportTemplate &t) { t.details.items.push_back(item(K::Field, INT_MAX, QStringLiteral("Transactions.Vehicle"), INT_MAX)); },
         ErrBadValue},
        {"a width past the paper",
         [](ReportTemplate &t) { t.details.items.push_back(item(K::Line, 0, {}, 12241)); }, ErrBadValue},
        {"details of the largest height", [](ReportTemplate &t) { t.details.height = INT_MAX; }, ErrBadValue},
        {"a header taller than the page", [](ReportTemplate &t) { t.pageHeader.height = 11 * kLineTwips; }, ErrBadValue},
        {"an item below the page",
         [](ReportTemplate &t) { t.details.items.push_back(text(0, QStringLiteral("x"))); t.details.items.back().y = INT_MAX; },
         ErrBadValue},
        {"details taller than the room between page header and footer",
         [](ReportTemplate &t) {
             t.pageHeader.height = 4 * kLineTwips;
             t.pageFooter = section({text(0, QStringLiteral("Foot"))}, 4 * kLineTwips);
             t.details.height = 8 * kLineTwips;
             t.details.items.back().y = 7 * kLineTwips;
         },
         ErrBadValue},
        {"an item below its one-line section",
         [](ReportTemplate &t) { t.details.items.back().y = 9 * kLineTwips; }, ErrBadValue},
        {"paper of the largest size",
         [](ReportTemplate &t) { t.page.paperWidth = t.page.paperHeight = INT_MAX; }, ErrBadValue},
        {"a line as long as the paper, on the paper turned",
         [](ReportTemplate &t) {
             t.page.landscape = true;
             t.details.items.push_back(item(K::Line, 0, {}, 12240));
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportTemplate t = shortPageReport(path(QStringLiteral("Trans.mdb")));
        c.change(t);
        ASSERT_TRUE(writeFile(path(QStringLiteral("case.rpt")), templateJson(t)));
        for (const bool print : {false, true}) {
            QFile::remove(path(QStringLiteral("case.txt")));
            QFile::remove(path(QStringLiteral("out.pdf")));
            printers.documents.clear();
            const int caseJob = engine.openPrintJob(path(QStringLiteral("case.rpt")));
            ASSERT_EQ(engine.getErrorCode(caseJob), 0);
            if (print) {
                engine.outputToPrinter(caseJob, 1);
                engine.selectPrinter(caseJob, QStringLiteral("PDF"), kPortrait);
            } else {
                engine.exportToDisk(caseJob, path(QStringLiteral("case.txt")));
            }
            engine.startPrintJob(caseJob, true);
            EXPECT_EQ(engine.getErrorCode(caseJob), c.error) << print;
            JobStatus st;
            EXPECT_EQ(engine.getJobStatus(caseJob, st), c.error ? JobFailed : JobCompleted) << print;
            const QString written = path(print ? QStringLiteral("out.pdf") : QStringLiteral("case.txt"));
            EXPECT_EQ(QFile::exists(written), c.error == 0) << print;
            if (print) {
                EXPECT_EQ(printers.documents.isEmpty(), c.error != 0);
            }
            engine.closePrintJob(caseJob);
        }
    }
}

TEST_F(EngineTest, ExportWritesTheReportOrReportsWhyNot)
{
    engine.exportToDisk(job, path(QStringLiteral("report.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), 0);
    QFile f(path(QStringLiteral("report.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("Page      "), 5);

    engine.exportToDisk(job, path(QStringLiteral("missing/report.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrExport);

    engine.setNthTableLocation(job, 0, path(QStringLiteral("nothere.mdb")));
    engine.exportToDisk(job, path(QStringLiteral("again.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrDatabase);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("again.txt"))));
}

// The engine writes its export through the writer: never over a file the
// program keeps, and once the job has ended the file is on the disk.
TEST_F(EngineTest, ExportNeverReplacesAWorkingFileAndIsOnTheDiskWhenDone)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Reports")));
    QFile::copy(path(QStringLiteral("fixture.rpt")), path(QStringLiteral("Reports/Trans1.rpt")));
    QFile database(path(QStringLiteral("Trans.mdb")));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray before = database.readAll();
    database.close();
    for (const QString &name : {QStringLiteral("Trans.mdb"), QStringLiteral("Reports/Trans1.rpt")}) {
        engine.exportToDisk(job, path(name));
        engine.startPrintJob(job, true);
        EXPECT_EQ(engine.getErrorCode(job), ErrExport) << name.toStdString();
        EXPECT_EQ(engine.getErrorText(job), files::refusalText(path(name), files::Refusal::WorkingFile));
    }
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    EXPECT_EQ(database.readAll(), before);

    testsupport::PowerCut power(m_dir.path());
    engine.exportToDisk(job, path(QStringLiteral("report.txt")));
    engine.startPrintJob(job, true);
    ASSERT_EQ(engine.getErrorCode(job), 0);
    QFile written(path(QStringLiteral("report.txt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray report = written.readAll();
    written.close();
    power.cut();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), report);
    EXPECT_EQ(report.count("Page      "), 5);
}

} // namespace
