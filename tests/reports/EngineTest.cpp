// The program's engine end to end on a fixture report: job set-up calls,
// the preview window offscreen, printing to PDF through the test printers,
// the text export, and its errors.

#include "tests/reports/ReportFixture.h"

#include "reports/Formula.h"
#include "reports/ReportEngine.h"
#include "tests/support/FakePrintEngine.h"

#include <QSignalSpy>

using namespace reports;
using namespace reporttest;

namespace {

class EngineTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        std::vector<Trans> rows;
        for (int i = 1; i <= 30; ++i)
            rows.push_back({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i),
                            i <= 15 ? QStringLiteral("010") : QStringLiteral("020"), 20240100 + i, 800,
                            QStringLiteral("1"), QStringLiteral("2")});
        addTransactions(rows);
        ReportTemplate t = departmentReport(QStringLiteral("elsewhere.mdb"));
        t.page.landscape = false;
        t.page.paperHeight = 10 * kLineTwips;
        QFile f(path(QStringLiteral("fixture.rpt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(templateJson(t));
        f.close();
        printers.entries = {{QStringLiteral("Office"), QStringLiteral("Hall"), false},
                            {QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = path(QStringLiteral("out.pdf"));
        ASSERT_TRUE(engine.openEngine());
        job = engine.openPrintJob(path(QStringLiteral("fixture.rpt")));
        ASSERT_EQ(engine.getErrorCode(job), 0);
        engine.setNthTableLocation(job, 0, path(QStringLiteral("Trans.mdb")));
    }
    void TearDown() override
    {
        engine.closeEngine();
        ReportFolder::TearDown();
    }
    QStringList shownText()
    {
        const Page *p = engine.shownPage(job);
        return p ? pageTextLines(*p) : QStringList();
    }

    ReportEngine engine;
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
    EXPECT_EQ(n, 4);
    engine.showLastPage(job);
    EXPECT_EQ(shownText().last(), line({{0, "All"}, {10, "30"}, {26, "30.0"}}));
    engine.showNextPage(job);
    EXPECT_EQ(engine.getErrorCode(job), ErrLastPage);
    engine.getJobStatus(job, st);
    EXPECT_EQ(st.displayedPage, st.latestPage);
    engine.showNthPage(job, 5);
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

TEST_F(EngineTest, PrintCancelledFromItsProgressDialogGives545)
{
    engine.outputToPrinter(job, 1);
    engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
    engine.enableProgressDialog(job, true);
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("PrintProgress") && w->isVisible())
                QMetaObject::invokeMethod(w, "cancel");
    });
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrCancelled);
    JobStatus st;
    EXPECT_EQ(engine.getJobStatus(job, st), JobCancelled);
}

TEST_F(EngineTest, ExportWritesTheReportOrReportsWhyNot)
{
    engine.exportToDisk(job, path(QStringLiteral("report.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), 0);
    QFile f(path(QStringLiteral("report.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("Page      "), 4);

    engine.exportToDisk(job, path(QStringLiteral("missing/report.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrExport);

    engine.setNthTableLocation(job, 0, path(QStringLiteral("nothere.mdb")));
    engine.exportToDisk(job, path(QStringLiteral("again.txt")));
    engine.startPrintJob(job, true);
    EXPECT_EQ(engine.getErrorCode(job), ErrDatabase);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("again.txt"))));
}

} // namespace
