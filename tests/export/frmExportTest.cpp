// The export window: opening, sorting, moving columns, the Options menu, the
// clipboard copy, both exports with their boxes and dialogs, and the job.

#include "ExportFixture.h"

#include "export/YesterdayExport.h"
#include "export/frmDate.h"
#include "export/frmExport.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PagedTableModel.h"
#include "state/SharedProcedures.h"
#include "tests/support/OtherProcess.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Each test starts with four transactions whose dates span 1997 and 1998. A text sort of these
// dates puts 01/15/1998 first, while a year-month-day sort puts 02/01/1997 first, and the
// quantities all differ.
class ExportWindowTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // ExportCancelled is shared state, and clearing it keeps a value left by another test out
        // of this one's checks.
        ExportCancelled = false;
        std::vector<QMap<QString, QString>> rows;
        const char *data[][3] = {{"0001", "12/31/1997", "5.0"},
                                 {"0002", "01/15/1998", "0.0"},
                                 {"0003", "12/30/1997", "7.5"},
                                 {"0004", "02/01/1997", "2.0"}};
        for (const auto &d : data)
            rows.push_back({{QStringLiteral("Transaction Number"), QString::fromLatin1(d[0])},
                            {QStringLiteral("Date"), QString::fromLatin1(d[1])},
                            {QStringLiteral("Quantity"), QString::fromLatin1(d[2])}});
        addRows(rows);
    }

    // The window is shown before it is returned. Resetting the pointer destroys it, which the
    // tests use to reopen it with freshly read settings.
    std::unique_ptr<frmExport> open()
    {
        auto form = std::make_unique<frmExport>();
        form->show();
        return form;
    }

    // Grid positions count from 1, so a heading that is not found yields 0.
    static int positionOf(const frmExport &f, const QString &heading) { return int(f.gridHeadings().indexOf(heading)) + 1; }

    // The texts of one column, top to bottom, as the grid shows them.
    static QStringList column(const frmExport &f, const QString &heading)
    {
        QStringList out;
        // Reads through the model by the heading's fixed index in the template, so the values
        // follow the heading even after a column has been moved on screen.
        const int logical = templates::exportColumnHeadings().indexOf(heading);
        for (int r = 0; r < f.dataRows(); ++r)
            out << f.fa->model()->index(r, logical).data().toString();
        return out;
    }

    // Runs `act` on the modal dialog that the next call opens.
    static void onDialog(std::function<void(QWidget *)> act)
    {
        // The zero timer fires only once the next call's modal dialog runs its own event loop, so
        // activeModalWidget is that dialog. An ASSERT inside returns from this lambda only.
        QTimer::singleShot(0, [act] {
            QWidget *w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            act(w);
        });
    }
};

// PermCol2 is empty, so the saved layout stops there. Time comes first, the rest keep their
// default order, and Sale stays at its default position 18. The lower-case sort order still checks
// the Descending item.
TEST_F(ExportWindowTest, Opening)
{
    set(QStringLiteral("PermCol1"), QStringLiteral("Time"));
    set(QStringLiteral("PermCol2"), QString());
    set(QStringLiteral("PermCol3"), QStringLiteral("Sale"));  // after the gap: ignored
    set(QStringLiteral("Export Quantity"), QStringLiteral("False"));
    set(QStringLiteral("SortOrder"), QStringLiteral("descending"));
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("ZEK - View / Export Transactions"));
    EXPECT_EQ(f->gridHeadings().mid(0, 3), (QStringList{QStringLiteral("Time"), QStringLiteral("Transaction Number"),
                                                        QStringLiteral("Site Number")}));
    EXPECT_EQ(positionOf(*f, QStringLiteral("Sale")), 18);
    // isMarked is true for Quantity, whose Export setting is False, and false for Sale, which is
    // left at its default.
    EXPECT_TRUE(f->isMarked(positionOf(*f, QStringLiteral("Quantity"))));
    EXPECT_FALSE(f->isMarked(positionOf(*f, QStringLiteral("Sale"))));
    EXPECT_TRUE(f->isColumnHidden(positionOf(*f, QStringLiteral("Numeric Date"))));
    EXPECT_TRUE(f->isColumnHidden(positionOf(*f, QStringLiteral("Numeric Time"))));
    EXPECT_FALSE(f->isColumnHidden(positionOf(*f, QStringLiteral("Date"))));
    EXPECT_TRUE(f->mnuDesc->isChecked());
    EXPECT_FALSE(f->mnuAsc->isChecked());
    EXPECT_EQ(f->dataRows(), 4);
}

TEST_F(ExportWindowTest, ClicksOffTheHeadingRowDoNothing)
{
    auto f = open();
    QStringList formats;
    f->showFormatDialog = [&](const QString &h) { formats << h; };
    const int number = positionOf(*f, QStringLiteral("Transaction Number"));
    // Sorting needs a column the mouse has been over. None has yet, so 0001 stays first.
    f->mnuDesc_Click();  // the mouse has been over no column yet: nothing sorts
    EXPECT_EQ(column(*f, QStringLiteral("Transaction Number")).first(), QStringLiteral("0001"));
    // Double-click and right-click act only on row 0, the heading row, and only on a column above
    // 0. Row 1 and column 0 are tried here and change nothing.
    for (const auto &[row, col] : {std::pair{1, number}, std::pair{0, 0}, std::pair{2, 0}}) {
        f->fa_DblClick(row, col);
        f->fa_MouseUp(Qt::RightButton, row, col);
    }
    EXPECT_EQ(column(*f, QStringLiteral("Transaction Number")),
              (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")}));
    EXPECT_TRUE(formats.isEmpty());
    // A right-click on the heading row opens the format dialog for that heading and keeps its name
    // as the tag.
    f->fa_MouseUp(Qt::RightButton, 0, number);
    EXPECT_EQ(formats, QStringList{QStringLiteral("Transaction Number")});
    EXPECT_EQ(f->tagText(), QStringLiteral("Transaction Number"));
}

TEST_F(ExportWindowTest, DateSortIsByYearMonthDay)
{
    auto f = open();
    // A double-click on the Date heading sorts ascending by year, month and day: 02/01/1997,
    // 12/30/1997, 12/31/1997, 01/15/1998.
    f->fa_DblClick(0, positionOf(*f, QStringLiteral("Date")));
    EXPECT_EQ(column(*f, QStringLiteral("Date")), (QStringList{QStringLiteral("02/01/1997"), QStringLiteral("12/30/1997"),
                                                               QStringLiteral("12/31/1997"), QStringLiteral("01/15/1998")}));
    // Descending by date gives 0002 (1998), 0001, 0003, 0004, and the order is saved as Descending
    // with a capital D.
    f->mnuDesc_Click();  // the mouse column is still Date
    EXPECT_EQ(column(*f, QStringLiteral("Transaction Number")),
              (QStringList{QStringLiteral("0002"), QStringLiteral("0001"), QStringLiteral("0003"), QStringLiteral("0004")}));
    EXPECT_EQ(settings.read(QStringLiteral("SortOrder")), QStringLiteral("Descending"));
    // Sorting by a number column.
    f->mnuAsc_Click();
    // The quantities 5.0, 0.0, 7.5 and 2.0 come out as 0.0, 2.0, 5.0, 7.5 after the ascending
    // sort.
    f->fa_DblClick(0, positionOf(*f, QStringLiteral("Quantity")));
    EXPECT_EQ(column(*f, QStringLiteral("Quantity")),
              (QStringList{QStringLiteral("0.0"), QStringLiteral("2.0"), QStringLiteral("5.0"), QStringLiteral("7.5")}));
}

TEST_F(ExportWindowTest, MovingAColumn)
{
    auto f = open();
    const int time = positionOf(*f, QStringLiteral("Time"));
    // A drop on its own column asks nothing.
    f->fa_MouseDown(Qt::LeftButton, 0, time);
    f->fa_MouseUp(Qt::LeftButton, 0, time);
    EXPECT_TRUE(fake.boxes.empty());
    // Asked and refused.
    f->selectRows(1, 2);
    // Rows are selected first so the accepted move can be seen to clear the selection. The queued
    // No answers the question that dropping Time on column 1 asks.
    fake.queueAnswer(ui::Answer::No);
    f->fa_MouseDown(Qt::LeftButton, 0, time);
    f->fa_MouseUp(Qt::LeftButton, 0, 1);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("This will change the layout of the Export file.\r\n\r\n"
                                                 "Are you sure you want to move this column?"));
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Modify Column Postion"));
    EXPECT_EQ(positionOf(*f, QStringLiteral("Time")), time);
    // Accepted: the column moves and the selection is gone.
    fake.queueAnswer(ui::Answer::Yes);
    f->fa_MouseDown(Qt::LeftButton, 0, time);
    f->fa_MouseUp(Qt::LeftButton, 0, 1);
    // With Yes, Time takes position 1, and the unsaved order in SavedColumnOrder follows it.
    EXPECT_EQ(f->headingAt(1), QStringLiteral("Time"));
    EXPECT_EQ(f->SavedColumnOrder[1], QStringLiteral("Time"));
    // Opening the File menu sets whether Export Selection is enabled: disabled with no rows
    // selected, enabled again once a row is.
    f->mnuFile_Click();
    EXPECT_FALSE(f->mnuExportSel->isEnabled());
    f->selectRows(1, 1);
    f->mnuFile_Click();
    EXPECT_TRUE(f->mnuExportSel->isEnabled());
    // Lost on reopening without Save; kept with it.
    f.reset();
    // A window opened after a move without Save starts from the saved layout again.
    f = open();
    EXPECT_EQ(f->headingAt(1), QStringLiteral("Transaction Number"));
    fake.queueAnswer(ui::Answer::Yes);
    f->fa_MouseDown(Qt::LeftButton, 0, time);
    f->fa_MouseUp(Qt::LeftButton, 0, 1);
    // Save columns stores the order, so the next window opens with Time first. Restore layout then
    // puts Transaction Number back at 1 and empties PermCol1.
    f->mnuSaveCols_Click();
    f.reset();
    f = open();
    EXPECT_EQ(f->headingAt(1), QStringLiteral("Time"));
    f->mnuRestoreLayout_Click();
    EXPECT_EQ(f->headingAt(1), QStringLiteral("Transaction Number"));
    EXPECT_EQ(settings.read(QStringLiteral("PermCol1")), QString());
}

TEST_F(ExportWindowTest, OptionsMenuFollowsTheFile)
{
    auto f = open();
    // Each Options choice is written to the settings file at once.
    f->mnuDelimiter_Click(f->mnuTab, QStringLiteral("Tab"));
    f->mnuTrans_Click(3);
    f->mnuIncHead->setChecked(true);
    f->mnuIncHead_Click();
    EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral("Tab"));
    EXPECT_EQ(settings.read(QStringLiteral("TransactionsPerLine")), QStringLiteral("3"));
    EXPECT_EQ(settings.read(QStringLiteral("IncludeHeadings")), QStringLiteral("True"));
    // Opening the menu re-reads the file. The item for 3 transactions per line is mnuTrans[2],
    // because the list holds 1 at index 0.
    f->mnuOptions_Click();
    EXPECT_TRUE(f->mnuTab->isChecked());
    EXPECT_TRUE(f->mnuTrans[2]->isChecked());
    EXPECT_TRUE(f->mnuIncHead->isChecked());

    set(QStringLiteral("TransactionsPerLine"), QStringLiteral("7"));
    // TransactionsPerLine is set to 7 first. After Restore all settings no per-line item is
    // checked, the delimiter is semicolon and the export length of Transaction Number is 4.
    fake.queueAnswer(ui::Answer::Yes);
    f->mnuRestoreAllSettings_Click();
    f->mnuOptions_Click();
    for (QAction *a : {f->mnuComma, f->mnuAsterisk, f->mnuSpace, f->mnuTab, f->mnuNone})
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    EXPECT_TRUE(f->mnuSemicolon->isChecked());
    EXPECT_EQ(f->mnuSemicolon->text(), QStringLiteral("Semicolon      ;"));
    for (QAction *a : f->mnuTrans)
        EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(f->mnuIncHead->isChecked());
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Transaction Number")), QStringLiteral("4"));
}

TEST_F(ExportWindowTest, CopyPutsTheSelectedRowsOnTheClipboard)
{
    set(QStringLiteral("DelChar"), QStringLiteral("Tab"));
    addRow({{QStringLiteral("Transaction Number"), QStringLiteral("0005")},
            {QStringLiteral("Vehicle Description"), QStringLiteral("Grüne Straße 7")}});
    auto f = open();
    f->selectRows(1, 3);
    // Ctrl+Shift+C copies nothing. The clipboard is set only after this first try, so the second
    // try below is the one the check can see.
    f->fa_KeyDown(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);  // with Shift: no copy
    QApplication::clipboard()->setText(QStringLiteral("before"));
    f->fa_KeyDown(Qt::Key_C, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    // Ctrl+C copies the three selected rows, one line per row, each ending in CRLF, so the split
    // yields a fourth, empty part. Thirty tabs per line give 31 columns, separated by the Tab from
    // DelChar.
    f->fa_KeyDown(Qt::Key_C, Qt::ControlModifier);
    const QString text = QApplication::clipboard()->text();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].count(QLatin1Char('\t')), 30) << i;
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0001\t001\t002\t12/31/1997\t07:05\t")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\t19980401\t705\t")));  // the hidden columns too

    // Rows apart, and text beyond ASCII as stored.
    f->selectRows(5, 5);
    // selectRows adds to the selection, so rows 1 to 3 stay and row 5 joins them. Four lines and a
    // trailing empty part come back, with 0005 as the fourth line and its non-ASCII description
    // unchanged.
    f->fa_KeyDown(Qt::Key_C, Qt::ControlModifier);
    const QStringList four = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(four.size(), 5);
    EXPECT_TRUE(four[3].startsWith(QStringLiteral("0005\t")));
    EXPECT_TRUE(four[3].contains(QStringLiteral("\tGrüne Straße 7\t")));
}

TEST_F(ExportWindowTest, SelectionExport)
{
    exportOnly({QStringLiteral("Transaction Number")});
    set(QStringLiteral("ViewAfterExport"), QStringLiteral("True"));
    auto f = open();
    // Cancel in the save dialog writes nothing.
    f->selectRows(2, 3);
    // No file name is queued, so the save dialog returns as if cancelled. Nothing is written and
    // no box is shown.
    f->mnuExportSel_Click();
    ASSERT_EQ(fake.saveDialogs.size(), 1u);
    EXPECT_EQ(fake.saveDialogs[0].title, QStringLiteral("Export to ..."));
    EXPECT_EQ(fake.saveDialogs[0].filter, QStringLiteral("Exported Data (*.dat) |*.dat|All Files (*.*)|*.*"));
    EXPECT_EQ(fake.saveDialogs[0].defaultExtension, QStringLiteral("dat"));
    EXPECT_TRUE(fake.boxes.empty());
    // read() with no name reads out.dat, the file used below, and gives <missing> when that file
    // does not exist.
    EXPECT_EQ(read(), QByteArray("<missing>"));

    fake.queueSaveFileName(path(QStringLiteral("out.dat")));
    f->mnuExportSel_Click();
    // Rows 2 and 3 go out. With ViewAfterExport on, the written file is also opened, and the
    // window stays.
    EXPECT_EQ(read(), QByteArray("0002 \r\n0003 \r\n"));
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Export was completed successfully."));
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Export Complete"));
    EXPECT_EQ(fake.openedFiles, QStringList{path(QStringLiteral("out.dat"))});
    EXPECT_TRUE(f->isVisible());
}

TEST_F(ExportWindowTest, FullDiskClosesTheWindow)
{
    auto f = open();
    f->selectRows(1, 4);
    // Writes to /dev/full fail as a full disk, which brings a critical box and closes the window.
    fake.queueSaveFileName(QStringLiteral("/dev/full"));
    f->mnuExportSel_Click();
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Disk is full - Try Again"));
    EXPECT_EQ(fake.boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Transactions Export"));
    EXPECT_FALSE(f->isVisible());

    f = open();
    f->selectRows(1, 1);
    // A file in a folder that does not exist gives error code 76 in the message with the path
    // named, and the window closes too.
    fake.queueSaveFileName(path(QStringLiteral("missing/out.dat")));
    f->mnuExportSel_Click();
    EXPECT_EQ(fake.boxes.back().text, QStringLiteral("Irrecoverable Error. Error Code  76\r\n\r\nNo file ")
                                          + path(QStringLiteral("missing/out.dat")) + QStringLiteral(" was made."));
    EXPECT_FALSE(f->isVisible());
}

TEST_F(ExportWindowTest, RangeExport)
{
    exportOnly({QStringLiteral("Transaction Number")});
    set(QStringLiteral("IncludeHeadings"), QStringLiteral("True"));
    auto f = open();
    // Row 4 (0004, dated 02/01/1997) is selected before the range is asked for. It lies outside
    // the range but still goes out.
    f->selectRows(4, 4);
    std::vector<int> progress;
    fake.queueSaveFileName(path(QStringLiteral("range.dat")));
    onDialog([&](QWidget *w) {
        auto *d = qobject_cast<frmDate *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Enter Date Range"));
        // The export window stays disabled while the date dialog is open.
        EXPECT_FALSE(f->isEnabled());
        // Invalid dates: a message and the dialog stays.
        d->txtFrom->setText(QStringLiteral("13/01/1997"));
        d->txtTo->setText(QStringLiteral("12/31/1997"));
        // A month of 13 is refused with Invalid Starting Date.
        d->cmkOK_Click();
        d->txtFrom->setText(QStringLiteral("12/01/1997"));
        // A date with an unfilled mask place is refused with Invalid Ending Date, and neither
        // refusal opens the save dialog.
        d->txtTo->setText(QStringLiteral("12/3_/1997"));
        d->cmkOK_Click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(fake.saveDialogs.empty());
        d->txtTo->setText(QStringLiteral("12/31/1997"));
        QObject::connect(d->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
        d->cmkOK_Click();
    });
    // The call returns only after the dialog closes, so the checks below see everything it did.
    f->mnuExportRange_Click();
    ASSERT_EQ(fake.boxes.size(), 3u);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Invalid Starting Date"));
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Export Range"));
    EXPECT_EQ(fake.boxes[1].text, QStringLiteral("Invalid Ending Date"));
    EXPECT_EQ(fake.boxes[2].text, QStringLiteral("Export was completed successfully."));
    // The range 12/01/1997 to 12/31/1997 holds 0001 and 0003. Together with the selected 0004 they
    // go out in grid order, after the heading line and its empty line.
    EXPECT_EQ(read(QStringLiteral("range.dat")), QByteArray("Transaction Number;\r\n\r\n0001 \r\n0003 \r\n0004 \r\n"));
    // The bar steps through 5, 60, 70, 80 and 100, then drops back to 0 at the end.
    EXPECT_EQ(progress, (std::vector<int>{5, 60, 70, 80, 100, 0}));
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->isEnabled());
    // ViewAfterExport is not set here, so no file is opened.
    EXPECT_TRUE(fake.openedFiles.isEmpty());
}

TEST_F(ExportWindowTest, CancelInTheRangeDialogClosesTheWindow)
{
    auto f = open();
    onDialog([&](QWidget *w) {
        auto *d = qobject_cast<frmDate *>(w);
        ASSERT_NE(d, nullptr);
        // A cancelled save dialog returns to the dates.
        d->txtFrom->setText(QStringLiteral("12/01/1997"));
        d->txtTo->setText(QStringLiteral("12/31/1997"));
        // No save name is queued, so the save dialog returns empty and the date dialog stays open.
        d->cmkOK_Click();
        EXPECT_TRUE(d->isVisible());
        // Cancelling the date dialog closes the export window with no box and leaves
        // ExportCancelled false.
        d->cmdCancel_Click();
    });
    f->mnuExportRange_Click();
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(ExportCancelled);
}

TEST_F(ExportWindowTest, TheJob)
{
    // This row is dated yesterday by the clock, the day the job's file is for.
    addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("0009")},
              {QStringLiteral("Date"), QDate::currentDate().addDays(-1).toString(QStringLiteral("MM/dd/yyyy"))}}});
    exportOnly({QStringLiteral("Transaction Number")});
    JobMode = true;
    // StartExportJob shows the window and starts Timer1. The test then calls the tick by hand
    // rather than waiting for it.
    QPointer<frmExport> f = frmExport::StartExportJob();
    EXPECT_TRUE(f->Timer1->isActive());
    EXPECT_TRUE(f->isVisible());
    // One tick writes yesterday's file, clears JobMode, stops the timer and hides the window.
    f->Timer1_Timer();
    const QString file = YesterdayExportPath(QDate::currentDate());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("0009 \r\n"));
    written.close();
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_FALSE(f->isVisible());
    // A second tick writes nothing.
    QFile::remove(file);
    f->Timer1_Timer();
    EXPECT_FALSE(QFile::exists(file));
    // The window is deleted later. Flushing deferred deletes leaves the QPointer null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
}

// A job holds JobMode (every job sets it; a modeless one keeps it): the
// operator's export still asks for its file, shows its boxes and leaves the
// job's file and the job log alone.
TEST_F(ExportWindowTest, TheOperatorsExportIsNeverUnattended)
{
    InstallJobLogHooks();
    exportOnly({QStringLiteral("Transaction Number")});
    JobMode = true;
    auto f = open();
    f->selectRows(1, 2);
    fake.queueSaveFileName(path(QStringLiteral("mine.dat")));
    f->mnuExportSel_Click();
    EXPECT_EQ(fake.saveDialogs.size(), 1u);
    EXPECT_EQ(read(QStringLiteral("mine.dat")), QByteArray("0001 \r\n0002 \r\n"));
    EXPECT_EQ(fake.boxTexts(), QStringList{QStringLiteral("Export was completed successfully.")});
    EXPECT_TRUE(f->isVisible());

    // Its failures are told in boxes too.
    fake.queueSaveFileName(path(QStringLiteral("missing/out.dat")));
    // The missing folder gives the same error box as when no job runs, and the window closes.
    f->mnuExportSel_Click();
    EXPECT_EQ(fake.boxTexts(), (QStringList{QStringLiteral("Export was completed successfully."),
                                            QStringLiteral("Irrecoverable Error. Error Code  76\r\n\r\nNo file ")
                                                + path(QStringLiteral("missing/out.dat")) + QStringLiteral(" was made.")}));
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(jobLog().isEmpty());
    // None of the operator's exports reaches the job's file or log, and JobMode is left as it was.
    EXPECT_FALSE(QFile::exists(YesterdayExportPath(QDate::currentDate())));
    EXPECT_TRUE(JobMode);
}

// The job's tick comes while the operator's export lets events through: the
// job waits for a later tick, and then alone writes its file and its line.
TEST_F(ExportWindowTest, AJobTickDuringTheOperatorsExportRunsAtALaterTick)
{
    InstallJobLogHooks();
    addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("0009")},
              {QStringLiteral("Date"), QDate::currentDate().addDays(-1).toString(QStringLiteral("MM/dd/yyyy"))}}});
    exportOnly({QStringLiteral("Transaction Number")});
    auto f = open();
    f->selectRows(3, 4);
    // The job runner sets JobMode and opens the job's window.
    JobMode = true;
    // The job's window exists and its timer runs while the operator's export is started below.
    QPointer<frmExport> job = frmExport::StartExportJob();
    bool tickedWhileExporting = false;
    // The zero timer fires while the operator's export lets events through, so the job's tick
    // lands in the middle of that export. ExportRunning records that it did.
    QTimer::singleShot(0, job, [&] {
        tickedWhileExporting = ExportRunning();
        job->Timer1_Timer();
    });
    fake.queueSaveFileName(path(QStringLiteral("mine.dat")));
    f->mnuExportSel_Click();
    EXPECT_TRUE(tickedWhileExporting);
    EXPECT_EQ(read(QStringLiteral("mine.dat")), QByteArray("0003 \r\n0004 \r\n"));
    EXPECT_EQ(fake.boxTexts(), QStringList{QStringLiteral("Export was completed successfully.")});
    const QString jobFile = YesterdayExportPath(QDate::currentDate());
    // That tick did nothing: there is no job file and no job log line, and the job's window is
    // still shown with its timer running and JobMode still set.
    EXPECT_FALSE(QFile::exists(jobFile));
    EXPECT_TRUE(jobLog().isEmpty());
    ASSERT_FALSE(job.isNull());
    EXPECT_TRUE(job->isVisible());
    EXPECT_TRUE(job->Timer1->isActive());
    EXPECT_TRUE(JobMode);

    // The later tick, with no export running, writes the job's file and its log line, clears
    // JobMode and hides the window, and adds no box.
    job->Timer1_Timer();
    QFile written(jobFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("0009 \r\n"));
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Export was completed successfully.")});
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(job->isVisible());
    EXPECT_EQ(fake.boxes.size(), 1u);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(job.isNull());
}

TEST_F(ExportWindowTest, NoExportReachesAWorkingFile)
{
    // These files get content so that a refusal can be seen to leave existing bytes alone.
    for (const char *name : {"ZEK.ini", "jobs.log", "Site1.mdb", "Trans.txt"}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    auto f = open();
    f->selectRows(1, 4);
    // The program's working files are refused as export targets, whatever the case of their
    // letters and whether or not they exist yet.
    for (const char *name : {"Trans.mdb", "TRANS.MDB", "export.ini", "ZEK.ini", "jobs.log", "Site1.mdb",
                             "Trans.txt", "Trans.pending", "zek.err", "trans.bak"}) {
        const QString target = path(QString::fromLatin1(name));
        // read gives the same answer before and after, whether the file held bytes or was missing.
        const QByteArray before = read(QString::fromLatin1(name));
        fake.clear();
        fake.queueSaveFileName(target);
        f->mnuExportSel_Click();
        EXPECT_EQ(read(QString::fromLatin1(name)), before) << name;
        ASSERT_EQ(fake.boxes.size(), 1u) << name;
        // Each refusal is one exclamation box with the refusal text for that path. The window
        // stays, and the grid's updates are turned back on.
        EXPECT_EQ(fake.boxes[0].text, files::refusalText(target, files::Refusal::WorkingFile));
        EXPECT_EQ(fake.boxes[0].icon, ui::Icon::Exclamation);
        EXPECT_EQ(fake.boxes[0].title, QStringLiteral("Transactions Export"));
        EXPECT_TRUE(f->isVisible()) << name;
        EXPECT_TRUE(f->fa->updatesEnabled());
    }
    // The range dialog goes back to its dates.
    fake.clear();
    onDialog([&](QWidget *w) {
        auto *d = qobject_cast<frmDate *>(w);
        ASSERT_NE(d, nullptr);
        d->txtFrom->setText(QStringLiteral("01/01/1997"));
        d->txtTo->setText(QStringLiteral("12/31/1998"));
        // The first name is a working file, so a refusal box comes and the date dialog stays open.
        // The second name then succeeds.
        fake.queueSaveFileName(path(QStringLiteral("trans.mdb")));
        d->cmkOK_Click();
        EXPECT_TRUE(d->isVisible());
        fake.queueSaveFileName(path(QStringLiteral("range.dat")));
        d->cmkOK_Click();
    });
    f->mnuExportRange_Click();
    EXPECT_EQ(fake.boxTexts(), (QStringList{files::refusalText(path(QStringLiteral("trans.mdb")), files::Refusal::WorkingFile),
                                            QStringLiteral("Export was completed successfully.")}));
    // The range 01/01/1997 to 12/31/1998 covers all four rows, so the file holds four lines.
    EXPECT_EQ(read(QStringLiteral("range.dat")).count("\r\n"), 4);
    // The transactions table still holds its four records after all the attempts.
    db::Database trans = db::Database::open(path(QStringLiteral("Trans.mdb")));
    EXPECT_EQ(trans.openTable(QStringLiteral("Transactions")).recordCount(), 4);
}

TEST_F(ExportWindowTest, CopyKeysPutTheSelectedRowsOnTheClipboard)
{
    auto f = open();
    f->activateWindow();
    f->fa->setFocus();
    // The current cell is 0001, which the view's own Copy would take.
    f->fa->selectionModel()->setCurrentIndex(f->fa->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    f->selectRows(2, 3);
    // The current cell is on row 0 while rows 2 and 3 are selected. Ctrl+C, Ctrl+Insert and Ctrl+X
    // each copy those two rows with the default semicolon, giving two lines and a trailing empty
    // part.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}};
    for (const auto &[key, modifiers] : keys) {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(f->fa, key, modifiers);
        const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 3) << key;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0002;001;002;"))) << key;
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0003;001;002;"))) << key;
    }
    EXPECT_EQ(f->dataRows(), 4);  // Ctrl+X removes nothing
}

TEST_F(ExportWindowTest, RestoreAllDefaultSettingsWritesTheFileOnce)
{
    set(QStringLiteral("Export Sale"), QStringLiteral("False"));
    set(QStringLiteral("DelChar"), QStringLiteral(","));
    set(QStringLiteral("PermCol1"), QStringLiteral("Time"));
    auto f = open();
    const QByteArray before = read(QStringLiteral("export.ini"));
    // What the file holds each time the window lets events through.
    QList<QByteArray> seen;
    QTimer watch;
    // Each event loop pass records the file's bytes. With a zero interval this samples the file
    // every time the window lets events through during the restore.
    QObject::connect(&watch, &QTimer::timeout, [&] { seen << read(QStringLiteral("export.ini")); });
    watch.start(0);
    fake.queueAnswer(ui::Answer::Yes);
    f->mnuRestoreAllSettings_Click();
    watch.stop();
    EXPECT_EQ(fake.boxTexts().back(), QStringLiteral("All settings have been restored to default values."));
    // There are at least 31 samples, all equal to the file before the restore. No partly written
    // state was ever seen, while the values read below show the file did change.
    ASSERT_GE(seen.size(), 31);
    EXPECT_EQ(seen.count(before), seen.size());
    // Restore puts Export Sale back to True and the delimiter to semicolon, and empties PermCol1.
    EXPECT_EQ(settings.read(QStringLiteral("Export Sale")), QStringLiteral("True"));
    EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral(";"));
    EXPECT_EQ(settings.read(QStringLiteral("PermCol1")), QString());
    // The grid was re-read with the restored settings.
    EXPECT_FALSE(f->isMarked(positionOf(*f, QStringLiteral("Sale"))));
    EXPECT_EQ(f->headingAt(1), QStringLiteral("Transaction Number"));
}

// Another connection adds and deletes rows after the grid opened: the file,
// the clipboard and the range's pre-selection hold the rows the grid shows
// selected, never the rows now at those positions.
TEST_F(ExportWindowTest, TheSelectedRowsGoOutWhateverChangedSinceOpening)
{
    exportOnly({QStringLiteral("Transaction Number")});
    set(QStringLiteral("SortOrder"), QStringLiteral("Descending"));
    auto f = open();
    // With SortOrder Descending the double-click sorts numbers from high to low, so rows 1 to 3
    // are 0004, 0003 and 0002.
    f->fa_DblClick(0, positionOf(*f, QStringLiteral("Transaction Number")));
    f->selectRows(1, 3);
    EXPECT_EQ(column(*f, QStringLiteral("Transaction Number")).mid(0, 3),
              (QStringList{QStringLiteral("0004"), QStringLiteral("0003"), QStringLiteral("0002")}));

    // Two rows that sort first, from another connection.
    addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("9001")}},
             {{QStringLiteral("Transaction Number"), QStringLiteral("9002")}}});
    // 9001 and 9002 would now sort above 0004, yet the file holds the three rows that were
    // selected before they came.
    fake.queueSaveFileName(path(QStringLiteral("added.dat")));
    f->mnuExportSel_Click();
    EXPECT_EQ(read(QStringLiteral("added.dat")), QByteArray("0004 \r\n0003 \r\n0002 \r\n"));

    // A selected row deleted elsewhere goes out no more, and no neighbour in its place.
    f->fa_DblClick(0, positionOf(*f, QStringLiteral("Transaction Number")));
    // After the re-sort, rows 1 to 3 are 9002, 9001 and 0004. 0003, deleted next, is the row just
    // below them and takes no place in the file.
    f->selectRows(1, 3);
    db::Database::open(path(QStringLiteral("Trans.mdb")))
        .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0003'"));
    fake.queueSaveFileName(path(QStringLiteral("deleted.dat")));
    f->mnuExportSel_Click();
    EXPECT_EQ(read(QStringLiteral("deleted.dat")), QByteArray("9002 \r\n9001 \r\n0004 \r\n"));

    // The export re-read the grid in stored order: 0001 0002 0004 9001 9002.
    f->selectRows(2, 4);
    // Rows 2 to 4 of the stored order are 0002, 0004 and 9001. 0002 is deleted before the copy, so
    // only 0004 and 9001 are copied: two lines and an empty part.
    db::Database::open(path(QStringLiteral("Trans.mdb")))
        .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0002'"));
    f->fa->setFocus();
    QTest::keyClick(f->fa, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("0004;")));
    EXPECT_TRUE(copied[1].startsWith(QStringLiteral("9001;")));

    // The range looks at the grid's rows only: a row in range added since
    // stays out; the pre-selection keeps its rows.
    addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("9003")},
              {QStringLiteral("Date"), QStringLiteral("02/01/1997")}}});
    // Only 0004 in the grid is dated 02/01/1997. 9003 was added with that date after the grid was
    // read and stays out, while 0004 and 9001 come from the selection.
    onDialog([&](QWidget *w) {
        auto *d = qobject_cast<frmDate *>(w);
        ASSERT_NE(d, nullptr);
        d->txtFrom->setText(QStringLiteral("02/01/1997"));
        d->txtTo->setText(QStringLiteral("02/01/1997"));
        fake.queueSaveFileName(path(QStringLiteral("range.dat")));
        d->cmkOK_Click();
    });
    f->mnuExportRange_Click();
    EXPECT_EQ(read(QStringLiteral("range.dat")), QByteArray("0004 \r\n9001 \r\n"));
    // 0002 was selected and is gone: no word of success.
    EXPECT_EQ(fake.boxes.back().text, ExportRowsGoneText(1));
}

// The last row, selected, is deleted elsewhere and a row stored after it:
// the export writes the selected rows still there and says one is gone,
// never the new row in its place.
TEST_F(ExportWindowTest, ARowStoredAfterASelectedRowWentIsNeverExportedForIt)
{
    exportOnly({QStringLiteral("Transaction Number")});
    // The same case runs twice, with the change made first through another connection and then, as
    // the trace says, by another program.
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        auto f = open();
        // Rows 3 and 4 are 0003 and 0004, the last row.
        f->selectRows(3, 4);
        ASSERT_EQ(column(*f, QStringLiteral("Transaction Number")).mid(2),
                  (QStringList{QStringLiteral("0003"), QStringLiteral("0004")}));
        auto deleteLastAndStore = [this] {
            db::Database::open(path(QStringLiteral("Trans.mdb")))
                .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0004'"));
            addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("9999")}}});
        };
        // writeElsewhere reports whether the change was made, and the window is not told of it.
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, deleteLastAndStore));
        fake.clear();
        fake.queueSaveFileName(path(QStringLiteral("out.dat")));
        f->mnuExportSel_Click();
        // Only 0003 goes out, and the only box says one selected row is gone. 9999 is not written
        // in 0004's place.
        EXPECT_EQ(read(), QByteArray("0003 \r\n"));
        EXPECT_EQ(fake.boxTexts(), QStringList{ExportRowsGoneText(1)});
        f.reset();
        // The next round starts from 0001 to 0004 again.
        db::Database::open(path(QStringLiteral("Trans.mdb")))
            .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '9999'"));
        // Removing 9999 and storing 0004 again leaves the four rows 0001 to 0004 for the next
        // round's checks.
        addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("0004")}}});
    }
}

// Rows deleted by a second connection while the writer lets events through:
// the file holds the rows still stored, and the message says how many of the
// selected ones were not written.
TEST_F(ExportWindowTest, RowsDeletedDuringTheExportAreReportedAsNotWritten)
{
    addRow({}, 5000); // rowids 5 to 5004
    exportOnly({QStringLiteral("Transaction Number")});
    auto f = open();
    auto *model = qobject_cast<ui::PagedTableModel *>(f->fa->model());
    ASSERT_NE(model, nullptr);
    // The full row count is fetched so that selecting rows 1 to 5004 reaches every row.
    model->finishCount();
    f->selectRows(1, 5004);
    bool deleted = false;
    // This runs on the first pass of events during the export and deletes rowids 4501 to 5004,
    // which is 504 rows. ExportRunning confirms the writer was still at work.
    QTimer::singleShot(0, f.get(), [&] {
        deleted = ExportRunning();
        db::Database::open(path(QStringLiteral("Trans.mdb")))
            .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid > 4500"));
    });
    fake.queueSaveFileName(path(QStringLiteral("out.dat")));
    f->mnuExportSel_Click();
    EXPECT_TRUE(deleted);
    // 5004 selected less 504 deleted leaves 4500 lines. The box, still titled Export Complete,
    // reports the 504 as not written.
    EXPECT_EQ(fake.boxTexts(), QStringList{ExportRowsGoneText(504)});
    EXPECT_EQ(fake.boxes.back().title, QStringLiteral("Export Complete"));
    EXPECT_EQ(read().count("\r\n"), 4500);
}

// Escape and the close box while the export writes: the window stays until
// the writer has finished.
TEST_F(ExportWindowTest, EscapeDuringAnExportWaitsForIt)
{
    exportOnly({QStringLiteral("Transaction Number")});
    auto f = open();
    f->selectRows(1, 4);
    bool during = false;
    // Escape and close are tried while the writer is at work, and the window must stay shown.
    QTimer::singleShot(0, f.get(), [&] {
        during = ExportRunning();
        QTest::keyClick(f.get(), Qt::Key_Escape);
        f->close();
        EXPECT_TRUE(f->isVisible());
    });
    fake.queueSaveFileName(path(QStringLiteral("out.dat")));
    f->mnuExportSel_Click();
    EXPECT_TRUE(during);
    EXPECT_EQ(read(), QByteArray("0001 \r\n0002 \r\n0003 \r\n0004 \r\n"));
    EXPECT_TRUE(f->isVisible());
    // With the export over, Escape closes the window.
    QTest::keyClick(f.get(), Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
}

// Select All and Ctrl+End pressed before the grid's keyset arrives take every
// row of the table, not the first ones shown.
TEST_F(ExportWindowTest, SelectAllAndLastBeforeTheKeysetTakeEveryRow)
{
    addRow({}, 300);
    for (bool selectAll : {true, false}) {
        SCOPED_TRACE(selectAll ? "Ctrl+A" : "Ctrl+End");
        auto f = open();
        // Right after opening, the row count is not yet known.
        ASSERT_FALSE(f->model()->countKnown());
        f->fa->setFocus();
        f->fa->setCurrentIndex(f->fa->model()->index(0, 1));
        if (selectAll) {
            // Ctrl+A selects all 304 rows, the fixture's four plus 300.
            QTest::keyClick(f->fa, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(f->gridRows().selected.size(), 304u);
        } else {
            QTest::keyClick(f->fa, Qt::Key_End, Qt::ControlModifier);
            // Ctrl+End goes to row 303, the last of 304 rows counting from 0.
            EXPECT_EQ(f->fa->currentIndex().row(), 303);
        }
    }
}

} // namespace
