// The steps of a report run against the recording engine: the error check,
// the table locations and heading, the formulas, the printer choice, and the
// preview's command panel in its own run.

#include "tests/reports/ReportFixture.h"

#include "reports/Formula.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportJob.h"
#include "reports/ReportState.h"
#include "state/SharedState.h"
#include "tests/support/FakePrintEngine.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

using namespace reports;
using namespace reporttest;

namespace {

// Fixture for the report-run steps: each test gets cleared shared state, fixed database names and
// a site description with embedded quotes, so the heading checks can see that the quotes are
// copied as they are and not doubled.
class RunBlocksTest : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        // Clears the shared globals before this fixture sets its own, so a value left by another
        // test cannot reach a heading or a printer choice here.
        ResetSharedState();
        SiteDbName = QStringLiteral("Site1.mdb");
        ProfileDbName = QStringLiteral("Profile0.mdb");
        SiteDescription = QStringLiteral("Main \"Yard\"");
        // Reset because the error-trap cases read this flag after each call and expect it false
        // unless the engine reports the cancel code.
        PrintCancelled = false;
        // Each entry is a name, a location and a flag; only Laser has the flag set, and the
        // printer test expects it to be the preselected row 1. Colour has an empty location, so
        // its list line is the bare name.
        printers.entries = {{QStringLiteral("Office"), QStringLiteral("Hall"), false},
                            {QStringLiteral("Laser"), QStringLiteral("Desk"), true},
                            {QStringLiteral("Colour"), QString(), false}};
    }
    // The texts of the message boxes the fake UI has recorded since it was last cleared, in the
    // order they were shown.
    QStringList boxes() const { return fake.boxTexts(); }

    // Recording engine: each call is kept as a text line in calls, and fields such as errorAfter,
    // tables and formulas shape its answers.
    testsupport::FakePrintEngine engine;
    testsupport::ScopedFakePrinters printers;
    // Job handle passed unchanged to every engine call in these tests.
    const int job = 7;
};

TEST_F(RunBlocksTest, ErrorTrapShowsTheEngineTextExceptForCancel)
{
    // The engine text is padded with spaces; the 503 case expects the box to show it trimmed and
    // ended by a newline.
    engine.errorTexts[503] = QStringLiteral("  Error in formula.  ");
    // One row per error code: the code the engine reports after GetNTables, the box texts
    // expected, and whether the run is marked cancelled. Code 0 expects nothing; 545 expects no
    // box but the cancel flag; 504 has no engine text, so the box falls back to a fixed message.
    struct Case {
        int code;
        QStringList boxes;
        bool cancelled;
    } cases[] = {
        {0, {}, false},
        {545, {}, true},
        {503, {QStringLiteral("Error in formula.\n")}, false},
        {504, {QStringLiteral("Error in ErrorTrap routine\n")}, false},
    };
    for (const auto &c : cases) {
        // Boxes and the cancel flag carry over between iterations, so both are reset before each
        // case.
        fake.clear();
        PrintCancelled = false;
        // Arms the engine to report this code once GetNTables has run; the real call on the next
        // line triggers it, and ErrorTrap then reads it.
        engine.errorAfter[QStringLiteral("GetNTables")] = c.code;
        engine.getNTables(job);
        ErrorTrap(engine, QStringLiteral("GetNTables in Test"), job);
        EXPECT_EQ(boxes(), c.boxes) << c.code;
        EXPECT_EQ(PrintCancelled, c.cancelled) << c.code;
        // Title and icon are only checked when a box was shown, since the 0 and 545 cases show
        // none.
        if (!fake.boxes.empty()) {
            EXPECT_EQ(fake.boxes[0].title, QStringLiteral("An Error Has Occurred!"));
            EXPECT_EQ(fake.boxes[0].icon, ui::Icon::Information);
        }
    }
}

TEST_F(RunBlocksTest, EngineThatDoesNotStartSaysSo)
{
    // With the engine refusing to start, OpenEngine must report failure and show exactly one
    // critical box; the runner tests rely on this to end a print run.
    engine.engineStarts = false;
    EXPECT_FALSE(OpenEngine(engine));
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Could not start the print engine. Execution must halt."));
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Serious Error"));
    EXPECT_EQ(fake.boxes[0].icon, ui::Icon::Critical);
}

TEST_F(RunBlocksTest, TablesPointAtTheTabsDatabaseWithItsHeading)
{
    // Per tab: how many tables the engine reports, where every table must be pointed, and the
    // heading expected afterwards. Tabs 0 and 7 use the site database, 3 and 5 the profile
    // database, and 8 and 9 the transaction file with the heading left alone. The database name
    // loses its extension in the heading, as in Site1.mdb giving "Site Used = Site1 - ...".
    struct Case {
        int tab;
        int tables;
        QString location;
        QString heading;
    } cases[] = {
        {0, 2, files::programPath(QStringLiteral("Site1.mdb")), QStringLiteral("Site Used = Site1 - Main \"Yard\"")},
        {7, 1, files::programPath(QStringLiteral("Site1.mdb")), QStringLiteral("Site Used = Site1 - Main \"Yard\"")},
        {3, 1, files::programPath(QStringLiteral("Profile0.mdb")), QStringLiteral("Profile Used = Profile0 - Main \"Yard\"")},
        {5, 0, QString(), QStringLiteral("Profile Used = Profile0 - Main \"Yard\"")},
        {8, 1, files::programPath(QStringLiteral("trans.mdb")), QStringLiteral("kept")},
        {9, 2, files::programPath(QStringLiteral("trans.mdb")), QStringLiteral("kept")},
    };
    for (const auto &c : cases) {
        // The calls list and the locations are reset so each case compares only its own calls.
        engine.calls.clear();
        engine.tables = c.tables;
        engine.tableLocations.clear();
        // Preset to a marker so the tab 8 and 9 cases can show the heading was not touched.
        QString heading = QStringLiteral("kept");
        // With zero tables, as for tab 5, only GetNTables is expected, but the heading is still
        // set.
        TableTableSettings(engine, job, c.tab, heading);
        EXPECT_EQ(heading, c.heading) << c.tab;
        // Expected calls: one GetNTables, then a get/set pair per table index, all pointing at the
        // same location. For tab 0 with 2 tables this is GetNTables, Get 0, Set 0, Get 1, Set 1.
        QStringList expected{QStringLiteral("GetNTables")};
        for (int i = 0; i < c.tables; ++i)
            expected << QStringLiteral("GetNthTableLocation %1").arg(i)
                     << QStringLiteral("SetNthTableLocation %1 %2").arg(i).arg(c.location);
        EXPECT_EQ(engine.calls, expected) << c.tab;
    }
}

TEST_F(RunBlocksTest, SelectionAndFormulasByExactName)
{
    // Formula names that differ only in case; the expected calls show names matched exactly, so
    // SiteName hits index 0 only and Todate hits index 2, not ToDate at index 1.
    engine.formulas = {{QStringLiteral("SiteName"), QStringLiteral("\"\"")},
                       {QStringLiteral("ToDate"), QStringLiteral("\"\"")},
                       {QStringLiteral("Todate"), QStringLiteral("\"\"")},
                       {QStringLiteral("sitename"), QStringLiteral("\"\"")}};
    // The selection is read and then replaced verbatim with the text given.
    EditRecordSelection(engine, job, QStringLiteral("{Card.Numeric Date} <20261213"));
    // formulaLiteral wraps the value in quotes and doubles the inner ones, so Site "1" becomes
    // "Site ""1""". The false third field on Todate is why no CheckFormula follows its SetFormula.
    EditFormulas(engine, job,
                 {{QStringLiteral("SiteName"), formulaLiteral(QStringLiteral("Site \"1\""))},
                  {QStringLiteral("Todate"), formulaLiteral(QStringLiteral("12/13/2026")), false}});
    EXPECT_EQ(engine.calls,
              QStringList({QStringLiteral("GetSelectionFormula"),
                           QStringLiteral("SetSelectionFormula {Card.Numeric Date} <20261213"),
                           QStringLiteral("GetNFormulas"), QStringLiteral("GetNthFormula 0"),
                           QStringLiteral("SetFormula SiteName \"Site \"\"1\"\"\""),
                           QStringLiteral("CheckFormula SiteName"), QStringLiteral("GetNthFormula 1"),
                           QStringLiteral("GetNthFormula 2"), QStringLiteral("SetFormula Todate \"12/13/2026\""),
                           QStringLiteral("GetNthFormula 3")}));
}

TEST_F(RunBlocksTest, SavedDataQuestion)
{
    // Without saved data in the report, no question is asked and nothing is discarded.
    AskSavedData(engine, job);
    EXPECT_TRUE(boxes().isEmpty());
    engine.savedData = true;
    // The queued Yes answers the Refresh Data? box, which is expected to lead to DiscardSavedData.
    fake.queueAnswer(ui::Answer::Yes);
    AskSavedData(engine, job);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Refresh Data?"));
    EXPECT_TRUE(engine.called(QStringLiteral("DiscardSavedData")));
}

TEST_F(RunBlocksTest, PrinterChoiceListsPrintersWithTheDefaultChosen)
{
    QWidget form;
    // Starts at 1; after a printer is chosen the test expects 2, and the same value ends the
    // SelectPrinter call.
    PrintOrientation = 1;
    QStringList lines;
    int selected = -1;
    // Runs when the printer dialog goes modal: it records the list and the preselected row, then
    // picks row 2 and double-clicks it, which must accept the choice as Print would.
    whenModal([&](QWidget &w) {
        auto &dlg = static_cast<frmSelectPrinter &>(w);
        for (int i = 0; i < dlg.lstPrintList->count(); ++i)
            lines << dlg.lstPrintList->item(i)->text();
        selected = dlg.lstPrintList->currentRow();
        dlg.lstPrintList->setCurrentRow(2);
        dlg.lstPrintList_DblClick();
    });
    EXPECT_TRUE(ChoosePrinter(engine, job, &form, QStringLiteral("SelectPrinter in Test")));
    // Each line is the name, then "at" and the location; an empty location leaves just the name.
    EXPECT_EQ(lines, QStringList({QStringLiteral("Office at Hall"), QStringLiteral("Laser at Desk"),
                                  QStringLiteral("Colour")}));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(PrintOrientation, 2);
    EXPECT_EQ(engine.calls.last(), QStringLiteral("SelectPrinter Colour 2"));
    EXPECT_TRUE(boxes().isEmpty());

    // Cleared so the cancel case can show that a cancelled choice makes no engine call at all.
    engine.calls.clear();
    whenModal([](QWidget &w) { static_cast<frmSelectPrinter &>(w).cmdCancel->click(); });
    EXPECT_FALSE(ChoosePrinter(engine, job, &form, QStringLiteral("SelectPrinter in Test")));
    EXPECT_EQ(boxes(), QStringList({QStringLiteral(
                           "Cancel was pressed on the Select Printer form. The report will not be printed.")}));
    EXPECT_TRUE(engine.calls.isEmpty());

    // With no printers installed, the chooser fails with its own message instead of the cancel
    // message.
    fake.clear();
    printers.entries.clear();
    EXPECT_FALSE(ChoosePrinter(engine, job, &form, QStringLiteral("SelectPrinter in Test")));
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("No printer is installed.")}));
}

// The preview with the recording engine: the panel's commands run as they are
// clicked, in the preview's own run, which ends when the window closes.
class PreviewTest : public RunBlocksTest {
protected:
    // Opens the preview window and starts the job in the engine the way a preview run would, then
    // clears the calls so the tests see only what the panel and runner issue.
    void SetUp() override
    {
        RunBlocksTest::SetUp();
        engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
        engine.startPrintJob(job, true);
        engine.calls.clear();
    }
    // The visible panel window, or null when none shows; run uses the null case to prove the panel
    // was taken down when the preview ended.
    static frmPreviewButtons *panel()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<frmPreviewButtons *>(w); p && p->isVisible())
                return p;
        return nullptr;
    }
    // Runs the preview; script acts on the panel once it shows, and the
    // preview must have ended when it returns.
    void run(std::function<void(frmPreviewButtons &)> script)
    {
        // Set only once the script has started; if the assertion below fails, it returns from the
        // timer lambda alone, so ran stays false and the later check reports it.
        bool ran = false;
        // A zero timer is queued before RunPreview; it fires from the event loop that runs while
        // the preview waits, which is when the panel is up.
        QTimer::singleShot(0, [&] {
            frmPreviewButtons *p = panel();
            ASSERT_NE(p, nullptr);
            ran = true;
            script(*p);
            // If the script left the window open, button 9 is clicked to issue CloseWindow, which
            // the first preview test shows ends the run, so RunPreview can return.
            if (engine.windowOpen)
                p->cmdPreviewButton[9]->click();
        });
        PreviewHooks hooks;
        hooks.reportForm = &form;
        // Supplies the export file name: the first queued save name, or an empty string when none
        // is queued, which the export test treats as a cancelled save.
        hooks.exportFileName = [this] { return fake.saveFileNames.empty() ? QString() : (fake.saveFileNames.front()); };
        RunPreview(engine, job, hooks);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(engine.windowOpen);
        EXPECT_EQ(panel(), nullptr);
    }
    // Engine calls without the GetJobStatus and GetWindowHandle polling, so expected lists hold
    // only the commands the runner and panel issue.
    QStringList commands() const
    {
        QStringList out;
        for (const QString &c : engine.calls)
            if (!c.startsWith(QLatin1String("GetJobStatus")) && !c.startsWith(QLatin1String("GetWindowHandle")))
                out << c;
        return out;
    }
    QWidget form;
};

TEST_F(PreviewTest, PanelReplacesTheEnginesControlsAndCloseEndsTheRun)
{
    // The page opens at the zoom the panel shows.
    run([this](frmPreviewButtons &p) {
        // The panel's zoom text and the engine's zoom level start equal at 50.
        EXPECT_EQ(p.txtZoom->text(), QStringLiteral("50"));
        EXPECT_EQ(engine.zoomLevel, 50);
        // Only the runner closes the panel: Escape leaves it up.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&p, &escape);
        EXPECT_TRUE(p.isVisible());
    });
    // The runner checks for and hides the engine's own controls, applies the panel's zoom, and
    // closes the window only when Close is clicked.
    EXPECT_EQ(commands(), QStringList({QStringLiteral("PrintControlsShowing"), QStringLiteral("ShowPrintControls 0"),
                                       QStringLiteral("ZoomPreviewWindow 50"), QStringLiteral("CloseWindow")}));
}

TEST_F(PreviewTest, CloseBoxEndsTheRunLikeClose)
{
    // Closing the window from the engine's side ends the run without the runner sending
    // CloseWindow itself.
    run([this](frmPreviewButtons &) { engine.closeBox(); });
    EXPECT_FALSE(engine.called(QStringLiteral("CloseWindow")));
}

TEST_F(PreviewTest, PageButtonsFollowTheEnds)
{
    // Two pages, so one Next moves from the first page to the last and the Prev/Next enabling can
    // be checked at both ends.
    engine.pages = 2;
    run([](frmPreviewButtons &p) {
        QPushButton *prev = p.cmdPreviewButton[1];
        QPushButton *next = p.cmdPreviewButton[2];
        p.cmdPreviewButton[1]->click();  // Prev on the first page
        EXPECT_FALSE(prev->isEnabled());
        next->click();
        EXPECT_TRUE(prev->isEnabled());
        EXPECT_FALSE(next->isEnabled());  // now on the last page
        p.cmdPreviewButton[3]->click();   // First
        EXPECT_FALSE(prev->isEnabled());
        EXPECT_TRUE(next->isEnabled());
        p.cmdPreviewButton[0]->click();   // Last
        EXPECT_TRUE(prev->isEnabled());
        EXPECT_FALSE(next->isEnabled());
        // Calling the slot directly with Next's index on the last page must leave Next disabled
        // and show no box.
        p.cmdPreviewButton_Click(2);      // Next on the last page
        EXPECT_FALSE(next->isEnabled());
    });
    EXPECT_TRUE(boxes().isEmpty());  // 542 and 543 are no errors to show
}

TEST_F(PreviewTest, GotoPageIsClampedToThePages)
{
    struct Case {
        const char *typed;
        const char *shown;
        int page;
    } cases[] = {{"", "1", 1}, {"0", "1", 1}, {"abc", "1", 1}, {"99", "3", 3}, {"2.5", "2.5", 2}, {"3", "3", 3}};
    // After each click, the page box text and the engine's last call are kept, then compared after
    // the run.
    std::vector<std::pair<QString, QString>> seen;
    run([&](frmPreviewButtons &p) {
        for (const auto &c : cases) {
            p.txtPage->setText(QString::fromLatin1(c.typed));
            // Button 4 requests the page typed in the page box.
            p.cmdPreviewButton[4]->click();
            seen.push_back({p.txtPage->text(), engine.calls.last()});
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].first, QString::fromLatin1(cases[i].shown)) << cases[i].typed;
        EXPECT_EQ(seen[i].second, QStringLiteral("ShowNthPage %1").arg(cases[i].page)) << cases[i].typed;
    }
}

TEST_F(PreviewTest, ZoomFromTheSliderWithinItsLimits)
{
    run([this](frmPreviewButtons &p) {
        // The slider drives both the zoom box text and the engine's zoom level.
        p.Slider1->setValue(120);
        EXPECT_EQ(p.txtZoom->text(), QStringLiteral("120"));
        EXPECT_EQ(engine.zoomLevel, 120);
        // Typed zooms are held to 25 through 400, and the box is rewritten only when a value is
        // clamped: "10" gives 25, "500" gives 400, and "80.5" zooms to 80 but keeps its text.
        for (const auto &[typed, level, shown] : {std::tuple{"10", 25, "25"}, std::tuple{"500", 400, "400"},
                                                  std::tuple{"80.5", 80, "80.5"}}) {
            p.txtZoom->setText(QString::fromLatin1(typed));
            // The panel's command signal is emitted directly with the Set Zoom text to apply the
            // typed value.
            emit p.command(QStringLiteral("Set Zoom"));
            EXPECT_EQ(engine.zoomLevel, level) << typed;
            EXPECT_EQ(p.txtZoom->text(), QString::fromLatin1(shown)) << typed;
        }
    });
}

TEST_F(PreviewTest, CancelledPrinterChoiceKeepsThePreviewOpen)
{
    run([this](frmPreviewButtons &p) {
        // Button 7 prints from the preview; the printer dialog is cancelled this first time.
        whenModal([](QWidget &w) { static_cast<frmSelectPrinter &>(w).cmdCancel->click(); });
        p.cmdPreviewButton[7]->click();
        // A cancelled printer choice leaves the window open and sends no PrintWindow.
        EXPECT_TRUE(engine.windowOpen);
        EXPECT_FALSE(engine.called(QStringLiteral("PrintWindow")));
        whenModal([](QWidget &w) { static_cast<frmSelectPrinter &>(w).cmdPrint->click(); });
        p.cmdPreviewButton[7]->click();
        EXPECT_EQ(engine.calls.last(), QStringLiteral("PrintWindow 1"));
    });
    // Only the first, cancelled print shows a box; the accepted print shows none.
    EXPECT_EQ(boxes(), QStringList({QStringLiteral(
                           "Cancel was pressed on the Select Printer form. The report will not be printed.")}));
}

TEST_F(PreviewTest, ExportSaysSoOnlyWhenTheFileWasWritten)
{
    // Text the engine gives for the failure forced on the third export below.
    engine.errorTexts[509] = QStringLiteral("Cannot write the export file.");
    run([this](frmPreviewButtons &p) {
        // No queued name makes the hook return an empty name, so button 8 must not export.
        fake.saveFileNames = {};
        p.cmdPreviewButton[8]->click();  // cancelled: nothing
        EXPECT_FALSE(engine.called(QStringLiteral("ExportToDisk")));
        fake.saveFileNames = {path(QStringLiteral("a.txt"))};
        p.cmdPreviewButton[8]->click();
        // The failure is armed after StartPrintJob, so this export reaches ExportToDisk but must
        // show the engine's error instead of the success box.
        engine.errorAfter[QStringLiteral("StartPrintJob")] = 509;
        p.cmdPreviewButton[8]->click();
        // Cleared before the script ends so the closing click is not hit by the forced error.
        engine.errorAfter.clear();
    });
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("Report Was Exported To A Text File"),
                                    QStringLiteral("Cannot write the export file.\n")}));
    // Two exports reached the engine, the one with a name and the failing one; the cancelled one
    // did not.
    EXPECT_EQ(engine.calls.filter(QStringLiteral("ExportToDisk")).size(), 2);
}

TEST_F(PreviewTest, NoWindowEndsAtOnce)
{
    // The window is closed before the preview starts, so RunPreview must return without waiting
    // and without showing the panel.
    engine.closeBox();
    PreviewHooks hooks;
    hooks.reportForm = &form;
    RunPreview(engine, job, hooks);  // must not wait
    EXPECT_EQ(panel(), nullptr);
}

} // namespace
