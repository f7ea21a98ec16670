// What a print killed on the way leaves in the temporary folder, and the
// prints after it: the leftover is the program's own and must not stand in
// the way of the next print.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportEngine.h"
#include "tests/support/FakePrintEngine.h"
#include "tests/support/SmallDisk.h"

using namespace reports;
using namespace reporttest;

namespace {

class PrintLeftover : public ReportFolder {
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
        ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
        t.page.landscape = false;
        t.page.paperHeight = 10 * kLineTwips;
        QFile f(path(QStringLiteral("fixture.rpt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(templateJson(t));
        f.close();
        printers.entries = {{QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        ASSERT_TRUE(engine.openEngine());
    }
    void TearDown() override
    {
        engine.closeEngine();
        ReportFolder::TearDown();
    }

    // The hidden files of the folder whose names hold `part`.
    static QStringList hidden(const QString &folder, const QString &part)
    {
        return QDir(folder).entryList({QStringLiteral(".*") + part + QStringLiteral("*")},
                                      QDir::Files | QDir::Hidden | QDir::System);
    }

    ReportEngine engine;
    testsupport::ScopedFakePrinters printers;
};

// A print killed while its print file filled the temporary disk leaves that
// file behind. The next print is the program's own run in the same folder:
// it finds the leftover (nobody holds it), removes it and prints. Instead the
// pages are refused first ("the disk of the temporary folder ... is full"),
// before anything looks for leftovers, and so every print after the kill
// fails for as long as the leftover stands: restarting changes nothing.
TEST_F(PrintLeftover, APrintKilledAsItFilledTheTemporaryDiskDoesNotStopTheNextPrint)
{
    const QString small = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(small));
    const QString pdf = path(QStringLiteral("out.pdf"));
    printers.pdfFiles[QStringLiteral("PDF")] = pdf;
    int result = 0;
    const bool mounted = testsupport::onASmallDisk(small, 256 * 1024, [&] {
        qputenv("TMPDIR", QFile::encodeName(small));
        // The killed print: its print file takes what the disk has, then the
        // process is killed before it can remove it.
        if (!testsupport::leaveAKilledPrint(small))
            return 100;  // the set-up did not leave what a killed print leaves
        int fault = 0;

        const int job = engine.openPrintJob(path(QStringLiteral("fixture.rpt")));
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kPortrait);
        engine.startPrintJob(job, true);
        const QString text = engine.getErrorText(job).value_or(QString());
        JobStatus st;
        if (engine.getErrorCode(job) != 0 || engine.getJobStatus(job, st) != JobCompleted)
            fault |= 1;
        if (printers.documents != QStringList{QStringLiteral("Submitted")} || !QFile::exists(pdf))
            fault |= 2;
        if (!hidden(small, QStringLiteral("print")).isEmpty())
            fault |= 4;
        if (fault)
            fprintf(stderr, "error %d: %s | documents: %s | left: %s\n", engine.getErrorCode(job), qPrintable(text),
                    qPrintable(printers.documents.join(QLatin1Char(' '))),
                    qPrintable(hidden(small, QStringLiteral("print")).join(QLatin1Char(' '))));
        return fault;
    }, result);
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(result, 0);
}

} // namespace
