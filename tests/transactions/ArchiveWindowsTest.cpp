// The archive and import dialogs and the transaction viewer.

#include "TransFixture.h"

#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PagedTableModel.h"
#include "transactions/Archive.h"
#include "transactions/frmArchiveTrans.h"
#include "transactions/frmImport.h"
#include "transactions/frmViewArchivedTrans.h"

#include <QApplication>
#include <QTimer>

namespace {

class ArchiveWindowsTest : public TransTest {
protected:
    // Clears the fault hook so that a hook a test installs, like the throwing one below, cannot
    // reach later tests.
    void TearDown() override
    {
        transactions::SetArchiveFaultHook({});
        TransTest::TearDown();
    }
    // Opens archive.mdb in the test folder and counts the rows of its Transactions table, so each
    // test can check what the archive holds after a run.
    int archivedCount()
    {
        db::Database d = db::Database::open(path(QStringLiteral("archive.mdb")));
        return d.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toInt();
    }
    // The title and first column of the modal window that opens next, which is then closed.
    static void captureModal(QString &title, QStringList &firstColumn)
    {
        // A zero-delay single shot only fires once an event loop runs, which here is the modal
        // loop of the viewer the caller is about to open; the caller's title and list must stay
        // alive until then.
        QTimer::singleShot(0, [&title, &firstColumn] {
            auto *viewer = qobject_cast<frmViewArchivedTrans *>(QApplication::activeModalWidget());
            // If no viewer is the active modal widget, nothing is captured and both outputs stay
            // empty.
            if (!viewer)
                return;
            title = viewer->windowTitle();
            for (int r = 0; r < viewer->ArchTransact->rowCount(); ++r)
                firstColumn << viewer->ArchTransact->data(viewer->ArchTransact->index(r, 0)).toString();
            // Closing the viewer lets the blocking call that opened it return to the test.
            viewer->CmdFinished_Click();
        });
    }
};

TEST_F(ArchiveWindowsTest, ArchiveDialogRefusesBadDates)
{
    addRow(row("0001", "03/15/2024", 20240315));
    // These cover a day past the month's end, a two-digit year, month 13 and an empty entry; each
    // must be refused the same way.
    for (const char *typed : {"02/30/2024", "12/13/20", "13/05/2024", ""}) {
        SCOPED_TRACE(typed);
        // The fake's boxes are cleared on each pass because the check below expects exactly one
        // box per entry.
        boxes.fake.clear();
        frmArchiveTrans f;
        f.txtFrom->setText(QString::fromLatin1(typed));
        f.cmdOK_Click();
        // One box, no dialog result and no archive files on disk show that the refusal happens
        // before any work starts.
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Invalid Starting Date"));
        EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::None);
        EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Archive Transactions"));
        EXPECT_EQ(f.result(), 0);
        EXPECT_FALSE(files::exists(path(QStringLiteral("archive.mdb"))));
        EXPECT_FALSE(files::exists(path(QStringLiteral("atrans.mdb"))));
    }
}

TEST_F(ArchiveWindowsTest, ArchiveDialogSetsBothCutOffsAndAsksTwice)
{
    addRow(row("0001", "12/13/2024", 20241213));
    addRow(row("0002", "12/14/2024", 20241214));
    frmArchiveTrans f;
    f.txtFrom->setText(QStringLiteral("12/13/2024"));
    // This mask gives back only the digits, so "12/13/2024" reads as "12132024".
    EXPECT_EQ(f.txtFrom->text(), QStringLiteral("12132024"));
    boxes.fake.queueAnswer(ui::Answer::No);
    f.cmdOK_Click();
    // The row dated the cutoff day, 20241213, is counted and the one a day later is not, which
    // gives the " 1 Records" text.
    EXPECT_EQ(ArchiveCutoff, 20241213);
    EXPECT_EQ(TotalizerCutoff, QDateTime(QDate(2024, 12, 13), QTime(0, 0)));
    // No to the transactions still leads to the readings.
    EXPECT_EQ(boxes.fake.boxTexts(),
              (QStringList{" 1 Records Will Be Archived Do You Want To Continue?",
                           "There are No Totalizer Records Satisfying Specified Condition To Archive"}));
    EXPECT_EQ(archivedCount(), 0);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(ArchiveWindowsTest, AFailedTransactionMoveEndsTheRun)
{
    addRow(row("0001", "12/13/2024", 20241213));
    // The hook throws once a row has been appended to the archive, so the run fails partway
    // through the move.
    transactions::SetArchiveFaultHook([](const QString &point) {
        if (point == QLatin1String("appended"))
            throw db::makeError(db::ErrGeneric);
    });
    frmArchiveTrans f;
    f.txtFrom->setText(QStringLiteral("12/13/2024"));
    f.cmdOK_Click();
    // The first box is the continue question and the second is the error; the archive ends with no
    // rows and the busy state is cleared.
    ASSERT_EQ(boxes.fake.boxes.size(), 2u);
    EXPECT_TRUE(boxes.fake.boxes[1].text.startsWith(QStringLiteral("Error Archiving Transactions - ")));
    EXPECT_EQ(archivedCount(), 0);
    EXPECT_FALSE(boxes.fake.busy);
}

TEST_F(ArchiveWindowsTest, ImportDialogChecksTheDateAndAsksBothQuestions)
{
    addRow(row("0001", "03/15/2024", 20240315));
    addRow(row("0002", "03/16/2024", 20240316));
    ArchiveCutoff = 20240316;
    ASSERT_EQ(transactions::ArchiveTransactions(), transactions::ArchiveResult::Moved);
    boxes.fake.clear();

    frmImport f;
    f.ImportDate->setText(QStringLiteral("01/05/20"));
    // This mask keeps its separators and pads the missing year digits, unlike the archive dialog's
    // field.
    EXPECT_EQ(f.ImportDate->text(), QStringLiteral("01/05/20__"));
    f.cmdOK_Click();
    EXPECT_EQ(boxes.fake.beeps, 1);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Invalid Date Entered"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Imprt Transactions"));

    // No to the ranges: the dialog stays open and nothing moves.
    boxes.fake.clear();
    f.ImportDate->setText(QStringLiteral("03/16/2024"));
    boxes.fake.queueAnswer(ui::Answer::No);
    f.cmdOK_Click();
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text,
              QStringLiteral("Production DB is Empty And Archived DB records are in the range 03/15/2024 - "
                             "03/16/2024. Do You Want To Continue?"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Import Transactions"));
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(archivedCount(), 2);

    boxes.fake.clear();
    // On the second try the range question is asked again, so two boxes are shown. Import date
    // 20240316 brings back 0002 (20240316) and leaves 0001 (20240315) in the archive.
    f.cmdOK_Click();
    EXPECT_EQ(f.ImportCutoff, 20240316);
    EXPECT_EQ(boxes.fake.boxes.size(), 2u);
    EXPECT_EQ(column(QStringLiteral("Transaction Number")), QStringList{"0002"});
    EXPECT_EQ(archivedCount(), 1);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(ArchiveWindowsTest, ViewerShowsEachFileNewestFirstOverAnEmptyDate)
{
    addRow(row("0001", "03/15/2024", 20240315, 705));
    addRow(row("0002", "", 20240315, 1200));
    addRow(row("0003", "not a date", 20231201, 0));
    addRow(row("0004", "03/16/2024", 20240316, 0));
    ArchiveCutoff = 20240315;
    // Cutoff 20240315 moves 0001, 0002 and 0003, whose keys are at or below it; 0004 and the later
    // 0005 stay in production.
    ASSERT_EQ(transactions::ArchiveTransactions(), transactions::ArchiveResult::Moved);
    addRow(row("0005", "03/17/2024", 20240317));

    QString title;
    QStringList numbers;
    frmArchiveTrans archiveDialog;
    // The capture must be armed before the menu call, because that call blocks in the viewer's
    // modal loop.
    captureModal(title, numbers);
    archiveDialog.mnuViewActiveTransact_Click();
    EXPECT_EQ(TransViewerMode, QStringLiteral("Archive"));
    EXPECT_EQ(title, QStringLiteral("View Archived Transactions"));
    EXPECT_EQ(numbers, (QStringList{"0005", "0004"}));

    title.clear();
    numbers.clear();
    frmImport importDialog;
    captureModal(title, numbers);
    importDialog.mnuViewArchivedTransactions_Click();
    EXPECT_EQ(TransViewerMode, QStringLiteral("Import"));
    EXPECT_EQ(title, QStringLiteral("View Archived Transactions"));
    // 0002 and 0001 share the key 20240315, and the row with the empty date is listed first; 0003,
    // with the oldest key 20231201, comes last.
    EXPECT_EQ(numbers, (QStringList{"0002", "0001", "0003"}));
}

// The viewer of the archive shows the file the archive and the import work on,
// also with a twin of it made beside it while the program runs.
TEST_F(ArchiveWindowsTest, TheViewerShowsTheArchiveTheArchiveAndTheImportUse)
{
    addRow(row("0001", "03/15/2024", 20240315));
    ArchiveCutoff = 20240331;
    // The queued Yes answers the continue question that ArchiveTransactions asks.
    boxes.fake.queueAnswer(ui::Answer::Yes);
    ASSERT_EQ(transactions::ArchiveTransactions(), transactions::ArchiveResult::Moved);
    // A fresh template copy named with a capital A is placed next to the archive; the viewer still
    // lists 0001, so it reads the file ArchiveTransactions wrote.
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Archive.mdb")));
    TransViewerMode = QStringLiteral("Import");
    QString title;
    QStringList numbers;
    captureModal(title, numbers);
    frmViewArchivedTrans::ShowModal(nullptr);
    EXPECT_EQ(numbers, QStringList{"0001"});
}

TEST_F(ArchiveWindowsTest, ViewerOnAMissingArchiveGivesAMessage)
{
    TransViewerMode = QStringLiteral("Import");
    // No capture is armed, so this call has to return by itself after showing its message.
    frmViewArchivedTrans::ShowModal(nullptr);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.contains(QStringLiteral("3024")));
}

} // namespace
