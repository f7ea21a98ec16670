// A print killed on the way, and the operator's next print from the Reports
// window: what the killed print left in the temporary folder is the
// program's own, and the next print goes through.

#include "platform/ui/IndexTab.h"
#include "reports/ReportDialogs.h"
#include "reports/frmZekReports.h"
#include "tests/support/FakePrintEngine.h"
#include "tests/support/PrintQString.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WholeProgram.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>


using testsupport::WholeProgram;

namespace {

QStringList printLeftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".print~*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// The temporary folder's disk was filled by the print file of a print that
// was killed before it could remove it. The operator starts the program and
// prints the System tab's first report: it is refused with "the disk of the
// temporary folder ... is full", and stays refused for every print and
// every start after, though the only thing on that disk is the program's own
// leftover, which the print would remove had it got as far as its print file.
TEST(PrintAfterAKilledPrint, TheNextPrintFromTheReportsWindowGoesThrough)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString small = outside.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(small));
    const QString pdf = outside.filePath(QStringLiteral("out.pdf"));
    const QString report = outside.filePath(QStringLiteral("report.txt"));
    int result = 0;
    const bool mounted = testsupport::onASmallDisk(small, 256 * 1024, [&] {
        // The killed print: its print file takes what the disk has left.
        if (!testsupport::leaveAKilledPrint(small))
            return 100;  // the set-up did not leave what a killed print leaves

        testsupport::ScopedFakePrinters printers;
        printers.entries = {{QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = pdf;
        WholeProgram program(WholeProgram::Line::Memory);
        qputenv("TMPDIR", QFile::encodeName(small));
        if (!program.start())
            return 101;
        program.desktop().clear();
        program.whenShown<reports::frmOptions>([&](reports::frmOptions &w) { program.click(w.cmdOk); });
        program.whenShown<reports::frmSelectPrinter>([&](reports::frmSelectPrinter &w) {
            if (w.lstPrintList->currentRow() < 0)
                program.clickItem(w.lstPrintList, QStringLiteral("PDF"));
            program.click(w.cmdPrint);
        });
        program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
            if (w.ReportType->currentIndex() != 0)
                program.clickTab(w.ReportType, 0);
            program.click(w.cmdPrint);
            program.closeBox(&w);
        });
        if (!program.choose(QStringLiteral("mnuReports")))
            return 102;
        int fault = 0;
        const QStringList boxes = program.boxes();
        if (!boxes.isEmpty())
            fault |= 1;
        if (printers.documents != QStringList{QStringLiteral("Submitted")} || !QFile::exists(pdf))
            fault |= 2;
        if (!printLeftovers(small).isEmpty())
            fault |= 4;
        QFile out(report);
        if (out.open(QIODevice::WriteOnly))
            out.write((boxes.join(QLatin1Char('|')) + QStringLiteral(" | documents: ")
                       + printers.documents.join(QLatin1Char(' ')) + QStringLiteral(" | left: ")
                       + printLeftovers(small).join(QLatin1Char(' ')))
                          .toUtf8());
        return fault;
    }, result);
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    QFile out(report);
    const QString seen = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
    EXPECT_EQ(result, 0) << seen.toStdString();
}

} // namespace
