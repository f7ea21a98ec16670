// The transaction reports as the operator runs them from the Reports window:
// their totals to the cent whichever way the report leaves (export, print,
// from the window or from its preview), a print whose page range holds no
// page, the print from the preview with its progress and Cancel, and a
// preview whose rows another program deletes while it is open.

#include "platform/ui/IndexTab.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportList.h"
#include "reports/frmZekReports.h"
#include "tests/app/ReportLines.h"
#include "tests/support/FakePrintEngine.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <gtest/gtest.h>

using testsupport::WholeProgram;

namespace {

// One transaction as the download stores it: the texts and their numeric forms.
struct Sale {
    QString vehicle;
    int date;  // yyyymmdd
    QString quantity;
    QString sale;
};

void store(WholeProgram &program, const std::vector<Sale> &rows)
{
    db::Database d = program.open(QStringLiteral("Trans.mdb"));
    d.beginTrans();
    int number = d.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toInt();
    for (const Sale &s : rows) {
        const QString date = QStringLiteral("%1/%2/%3")
                                 .arg(s.date / 100 % 100, 2, 10, QLatin1Char('0'))
                                 .arg(s.date % 100, 2, 10, QLatin1Char('0'))
                                 .arg(s.date / 10000);
        d.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                 "\"Date\", \"Time\", \"Vehicle\", \"Quantity\", \"Sale\", \"Tax/No Tax\", \"Numeric Date\", "
                                 "\"Numeric Time\") VALUES (?, '001', '01', ?, '08:00', ?, ?, ?, '1', ?, 800)"),
                  {QStringLiteral("%1").arg(++number, 4, 10, QLatin1Char('0')), date, s.vehicle, s.quantity, s.sale,
                   s.date});
    }
    d.commitTrans();
}

using reportlines::fileLines;
using reportlines::pdfLines;

// The totals a transaction report shows: per "Total" line its group's value
// and the last two figures (Quantity, Sale); the report's under "Report".
std::map<QString, QString> totals(const QStringList &lines)
{
    std::map<QString, QString> out;
    for (const QString &line : lines) {
        const QStringList t = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (t.size() >= 5 && t[0] == QLatin1String("Report") && t[1] == QLatin1String("Total"))
            out[QStringLiteral("Report")] = t[t.size() - 3] + QLatin1Char(' ') + t[t.size() - 2] + QLatin1Char(' ') + t.last();
        else if (t.size() >= 5 && t[0] == QLatin1String("Total"))
            out[t[t.size() - 4]] = t[t.size() - 3] + QLatin1Char(' ') + t[t.size() - 2] + QLatin1Char(' ') + t.last();
    }
    return out;
}

class ReportFiguresByTheOperator : public ::testing::Test {
protected:
    void SetUp() override
    {
        printers.entries = {{QStringLiteral("PDF"), QStringLiteral("Desk"), true}};
        printers.pdfFiles[QStringLiteral("PDF")] = program.path(QStringLiteral("printed.pdf"));
        ASSERT_TRUE(program.start());
        program.desktop().clear();
    }

    // The Reports window on the Transactions tab, Full or Summary, grouped by
    // vehicle; `act` runs there, then the window is closed.
    void reports(bool summary, const std::function<void(reports::frmZekReports &)> &act)
    {
        program.whenShown<reports::frmZekReports>([&, summary](reports::frmZekReports &w) {
            if (w.currentTab() != 8)
                program.clickTab(w.ReportType, 8);
            program.click(w.TransOpt[0]);
            program.click(summary ? w.optSummary : w.optFull);
            act(w);
            program.closeBox(&w);
        });
        ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
    }
    void printerChosen()
    {
        program.whenShown<reports::frmSelectPrinter>([&](reports::frmSelectPrinter &w) {
            program.clickItem(w.lstPrintList, QStringLiteral("PDF"));
            program.click(w.cmdPrint);
        });
    }
    // The preview's command panel; `act` runs there, then the preview is closed.
    void preview(const std::function<void(reports::frmPreviewButtons &)> &act)
    {
        program.whenShown<reports::frmPreviewButtons>([&, act](reports::frmPreviewButtons &p) {
            act(p);
            program.click(p.cmdPreviewButton[9]);
        });
    }
    QString pdf() const { return program.path(QStringLiteral("printed.pdf")); }

    testsupport::ScopedFakePrinters printers;
    WholeProgram program{WholeProgram::Line::Memory};
};

// Sales and quantities whose binary doubles lie just under their figures
// (1.015, 0.010 + 0.005, 2.675): each total is the figure's, rounded halves
// away from zero, whichever way the report leaves.
TEST_F(ReportFiguresByTheOperator, TotalsAreExactToTheCentInEveryWayOut)
{
    store(program, {{QStringLiteral("A"), 20240105, QStringLiteral("1.005"), QStringLiteral("1.015")},
                    {QStringLiteral("B"), 20240106, QStringLiteral("0.010"), QStringLiteral("0.010")},
                    {QStringLiteral("B"), 20240107, QStringLiteral("0.005"), QStringLiteral("0.005")},
                    {QStringLiteral("C"), 20240108, QStringLiteral("2.675"), QStringLiteral("2.675")}});
    const std::map<QString, QString> expected = {{QStringLiteral("A"), QStringLiteral("1 1.01 1.02")},
                                                 {QStringLiteral("B"), QStringLiteral("2 0.02 0.02")},
                                                 {QStringLiteral("C"), QStringLiteral("1 2.68 2.68")},
                                                 {QStringLiteral("Report"), QStringLiteral("4 3.70 3.71")}};
    const QString out = program.path(QStringLiteral("out.txt"));
    const struct {
        const char *name;
        std::function<QStringList()> run;
    } routes[] = {
        {"export from the Reports window",
         [&] {
             program.desktop().queueSaveFileName(out);
             reports(true, [&](reports::frmZekReports &w) { program.click(w.cmdExport); });
             return fileLines(out);
         }},
        {"print from the Reports window",
         [&] {
             program.whenShown<reports::frmOptions>([&](reports::frmOptions &w) { program.click(w.cmdOk); });
             printerChosen();
             reports(true, [&](reports::frmZekReports &w) { program.click(w.cmdPrint); });
             return pdfLines(pdf());
         }},
        {"export from the preview",
         [&] {
             preview([&](reports::frmPreviewButtons &p) {
                 program.desktop().queueSaveFileName(out);
                 program.click(p.cmdPreviewButton[8]);
             });
             reports(true, [&](reports::frmZekReports &w) { program.click(w.cmdPreview); });
             return fileLines(out);
         }},
        {"print from the preview",
         [&] {
             printerChosen();
             preview([&](reports::frmPreviewButtons &p) { program.click(p.cmdPreviewButton[7]); });
             reports(true, [&](reports::frmZekReports &w) { program.click(w.cmdPreview); });
             return pdfLines(pdf());
         }},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        QFile::remove(out);
        QFile::remove(pdf());
        const QStringList lines = route.run();
        EXPECT_EQ(totals(lines), expected) << lines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("Report Was Exported To A Text File")});
}

// Pages 5 to 9 of a report of one page: nothing reaches the printer, and the
// operator is told why.
TEST_F(ReportFiguresByTheOperator, APageRangeAfterTheLastPagePrintsNothingAndSaysSo)
{
    store(program, {{QStringLiteral("A"), 20240105, QStringLiteral("1.0"), QStringLiteral("2.00")}});
    program.whenShown<reports::frmOptions>([&](reports::frmOptions &w) {
        program.click(w.chkPageAll);
        program.type(w.txtPageFrom, QStringLiteral("5"));
        program.type(w.txtPageTo, QStringLiteral("9"));
        program.click(w.cmdOk);
    });
    printerChosen();
    reports(false, [&](reports::frmZekReports &w) { program.click(w.cmdPrint); });
    EXPECT_EQ(program.boxes(),
              QStringList{QStringLiteral("The pages 5 to 9 hold no page of the report, which has 1 page. Nothing was printed.\n")});
    EXPECT_TRUE(printers.documents.isEmpty()) << printers.documents.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(pdf()));
}

// Print from the preview shows the progress of the print, as the Reports
// window's Print does, and its Cancel keeps the document from the printer;
// a print let run reaches it.
TEST_F(ReportFiguresByTheOperator, PrintFromThePreviewShowsItsProgressAndCancels)
{
    std::vector<Sale> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({QString::number(i % 7), 20240101 + i % 28, QStringLiteral("1.0"), QStringLiteral("2.00")});
    store(program, rows);
    int shown = 0;
    bool cancel = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(w);
            if (!dialog || dialog->objectName() != QLatin1String("PrintProgress") || !dialog->isVisible())
                continue;
            auto *button = dialog->findChild<QPushButton *>();
            if (!button || !button->isVisible())
                continue;
            ++shown;
            if (cancel)
                button->click();
        }
    });
    watch.start(0);
    printerChosen();
    printerChosen();
    int cancelledShown = 0;
    preview([&](reports::frmPreviewButtons &p) {
        program.click(p.cmdPreviewButton[7]);
        cancelledShown = shown;
        EXPECT_TRUE(printers.documents.isEmpty()) << "a cancelled print reached the printer";
        cancel = false;
        program.click(p.cmdPreviewButton[7]);
    });
    reports(false, [&](reports::frmZekReports &w) { program.click(w.cmdPreview); });
    watch.stop();
    EXPECT_GT(cancelledShown, 0) << "no progress with a Cancel while the preview printed";
    EXPECT_GT(shown, cancelledShown);
    EXPECT_EQ(printers.documents, QStringList{QStringLiteral("Submitted")});
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
}

// The preview shows its first page; another program deletes every January
// transaction in one commit (as an Archive does). Last Page, then Export and
// Print from the preview: the report is laid out again, says so, and shows
// the rows as they are now, not some rows of each state.
TEST_F(ReportFiguresByTheOperator, APreviewWhoseRowsAreDeletedIsLaidOutAgainAndSaysSo)
{
    std::vector<Sale> rows;
    int february = 0;
    for (int i = 0; i < 1200; ++i) {
        const int date = i % 2 == 0 ? 20240101 + i % 31 : 20240201 + i % 29;
        february += date >= 20240201;
        rows.push_back({QString::number(i % 4), date, QStringLiteral("1.0"), QStringLiteral("0.01")});
    }
    store(program, rows);
    const QString out = program.path(QStringLiteral("after.txt"));
    QString status;
    printerChosen();
    preview([&](reports::frmPreviewButtons &p) {
        program.open(QStringLiteral("Trans.mdb"))
            .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Numeric Date\" < 20240201"));
        program.click(p.cmdPreviewButton[0]);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<QMainWindow *>(w); window && window->objectName() == QLatin1String("ReportPreview"))
                status = window->statusBar()->currentMessage();
        program.desktop().queueSaveFileName(out);
        program.click(p.cmdPreviewButton[8]);
        program.click(p.cmdPreviewButton[7]);
    });
    reports(false, [&](reports::frmZekReports &w) { program.click(w.cmdPreview); });
    EXPECT_EQ(status, QStringLiteral("The data changed: the report was laid out again from its first row."));
    // Each row: Quantity 1.0, Sale 0.01.
    const QString expected = QStringLiteral("%1 %1.00 %2").arg(february).arg(QString::number(february / 100.0, 'f', 2));
    for (const auto &[name, lines] : {std::pair{"export", fileLines(out)}, std::pair{"print", pdfLines(pdf())}}) {
        SCOPED_TRACE(name);
        const auto t = totals(lines);
        ASSERT_TRUE(t.count(QStringLiteral("Report"))) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(t.at(QStringLiteral("Report")), expected);
    }
}

// The preview shows its first page; another program changes the Sale of
// every transaction in one commit (0.01 to 0.02). Last Page, then Export and
// Print from the preview: the totals are of one state of the file, before
// the change or after it, never some rows of each.
TEST_F(ReportFiguresByTheOperator, APreviewWhoseRowsAreChangedShowsOneStateOfTheFile)
{
    std::vector<Sale> rows;
    for (int i = 0; i < 1200; ++i)
        rows.push_back({QString::number(i % 4), 20240101 + i % 28, QStringLiteral("1.0"), QStringLiteral("0.01")});
    store(program, rows);
    const QString out = program.path(QStringLiteral("after.txt"));
    printerChosen();
    preview([&](reports::frmPreviewButtons &p) {
        program.open(QStringLiteral("Trans.mdb")).execute(QStringLiteral("UPDATE \"Transactions\" SET \"Sale\" = '0.02'"));
        program.click(p.cmdPreviewButton[3]);
        program.desktop().queueSaveFileName(out);
        program.click(p.cmdPreviewButton[8]);
        program.click(p.cmdPreviewButton[7]);
    });
    reports(false, [&](reports::frmZekReports &w) { program.click(w.cmdPreview); });
    const QStringList states = {QStringLiteral("1200 1200.00 12.00"), QStringLiteral("1200 1200.00 24.00")};
    for (const auto &[name, lines] : {std::pair{"export", fileLines(out)}, std::pair{"print", pdfLines(pdf())}}) {
        SCOPED_TRACE(name);
        const auto t = totals(lines);
        ASSERT_TRUE(t.count(QStringLiteral("Report"))) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(states.contains(t.at(QStringLiteral("Report")))) << t.at(QStringLiteral("Report")).toStdString();
    }
}

// The vehicle listing with its departments' descriptions in a preview at its
// first page; another seat renames the department, or deletes it, in one
// commit. Last Page, then Export from the preview: every vehicle shows the
// department as one state of the file holds it, before or after.
TEST_F(ReportFiguresByTheOperator, AVehicleListingWhoseDepartmentChangesShowsOneStateOfIt)
{
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"renamed", "UPDATE \"Department\" SET \"Department Description\" = 'Second Name' WHERE \"Department\" = '001'"},
        {"deleted", "DELETE FROM \"Department\" WHERE \"Department\" = '001'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            db::Database d = program.open(QStringLiteral("Profile0.mdb"));
            d.beginTrans();
            d.execute(QStringLiteral("DELETE FROM \"Vehicle\""));
            d.execute(QStringLiteral("DELETE FROM \"Department\""));
            for (int n = 1; n <= 600; ++n)
                d.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\") VALUES (?, '001')"),
                          {QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'))});
            d.execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") "
                                     "VALUES ('001', 'First Name')"));
            d.commitTrans();
        }
        const QString out = program.path(QStringLiteral("vehicles.txt"));
        QFile::remove(out);
        preview([&](reports::frmPreviewButtons &p) {
            program.open(QStringLiteral("Profile0.mdb")).execute(QString::fromLatin1(c.sql));
            program.click(p.cmdPreviewButton[3]);
            program.desktop().queueSaveFileName(out);
            program.click(p.cmdPreviewButton[8]);
        });
        program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
            program.clickTab(w.ReportType, reports::VehicleTab);
            program.click(w.VehicleOption[1]);
            program.click(w.cmdPreview);
            program.closeBox(&w);
        });
        ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
        const QStringList lines = fileLines(out);
        ASSERT_EQ(lines.filter(QStringLiteral("0000000")).size(), 600) << lines.join(QLatin1Char('\n')).toStdString();
        const qsizetype first = lines.filter(QStringLiteral("First Name")).size();
        EXPECT_TRUE(first == 0 || first == 600) << first << " vehicles show the department as it was";
    }
}

} // namespace
