// A print whose page range starts after page 1: the pages before the range
// are laid out too (to find where the range starts), and Cancel must be
// heard while they are, as it is after every page of the range.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"
#include "tests/support/FakePrintEngine.h"


using namespace reports;
using namespace reporttest;

namespace {

class CancelBeforeThePageRange : public EngineFolder {
protected:
    void SetUp() override
    {
        EngineFolder::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeDepartmentFixture(60, path(QStringLiteral("Trans.mdb"))));
        printers.entries = {{QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = path(QStringLiteral("out.pdf"));
    }

    // Prints pages from..65535 with the progress dialog; the number of times
    // the dialog let its events run with its Cancel button showing.
    int turnsOfAPrintFrom(int from, int &pages)
    {
        const int job = engine.openPrintJob(path(QStringLiteral("fixture.rpt")));
        EXPECT_NE(job, 0);
        PrintOptions o;
        engine.getPrintOptions(job, o);
        o.startPage = from;
        o.stopPage = 65535;
        engine.setPrintOptions(job, o);
        EXPECT_EQ(engine.getErrorCode(job), 0);
        int turns = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (printCancelShown())
                ++turns;
        });
        watch.start(0);
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
        engine.enableProgressDialog(job, true);
        engine.startPrintJob(job, true);
        watch.stop();
        EXPECT_EQ(engine.getErrorCode(job), 0) << engine.getErrorText(job).value_or(QString()).toStdString();
        pages = engine.getNPages(job);
        engine.closePrintJob(job);
        return turns;
    }

    testsupport::ScopedFakePrinters printers;
};

// The whole report: the dialog answers after every page laid out and every
// sheet written. From its last page: the pages before it are laid out with
// no answer at all, so a Cancel pressed then waits for the last page (and
// the file stays held by the print all that time).
TEST_F(CancelBeforeThePageRange, TheDialogAnswersWhileThePagesBeforeTheRangeAreLaidOut)
{
    int pages = 0;
    const int whole = turnsOfAPrintFrom(1, pages);
    ASSERT_GE(pages, 8);
    EXPECT_GE(whole, 2 * pages);
    int counted = 0;
    const int fromLast = turnsOfAPrintFrom(pages, counted);
    EXPECT_EQ(counted, pages);
    // Every page laid out (all of them) and the one sheet written.
    EXPECT_GE(fromLast, pages + 1) << "the dialog answered " << fromLast << " times over " << pages
                                   << " pages laid out";
}

} // namespace
