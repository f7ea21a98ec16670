// The transaction editor and its find dialog, driven through their handlers.

#include "TransFixture.h"
#include "tests/support/OtherProcess.h"

#include "platform/ui/MaskedEdit.h"
#include "transactions/frmFindTrans.h"
#include "transactions/frmTransact.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void key(QWidget *w, int k, const QString &text = QString())
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

class EditorTest : public TransTest {
protected:
    // The editor loaded; the archive count it may show is forgotten unless kept.
    std::unique_ptr<frmTransact> open(bool keepBoxes = false)
    {
        auto form = std::make_unique<frmTransact>();
        if (!keepBoxes)
            boxes.fake.clear();
        return form;
    }
    // Fills every required box of the editor with a valid new row.
    static void fillNew(frmTransact &f, const QString &number, const QString &date = QStringLiteral("04/01/2024"))
    {
        f.Transaction->setText(number);
        f.Site->setText("001");
        f.Unit->setText("002");
        f.InsertDate->setText(date);
        f.InsertTime->setText("08:30");
        f.Cardkey->setText("11111");
        f.cardkey2->setText("22222");
        f.Vehicle->setText("0000000001");
        f.VehicleDept->setText("001");
        f.VehicleClass->setText("001");
        f.Driver->setText("0000000001");
        f.DriverDept->setText("001");
        f.Odometer->setText("9999999999");
        f.Misc->setText("0000000000");
        f.FuelType->setText("001");
        f.FuelPOs->setText("001");
        f.Quantity->setText("000010.0");
        f.PricePerUnit->setText("03.459");
        f.MilesPerGallon->setText("010.0");
        f.CostPerMile->setText("000.5");
        f.TermCode->setText("000");
    }
};

TEST_F(EditorTest, OpensOnTheLastRowWithTheArchiveCount)
{
    TransRow old;
    old.number = "0002";
    old.numericDate = 20000101;
    addRow(old);
    addRows({"0001", "0003"});
    for (const char *n : {"0001", "0003"})
        trans().execute("UPDATE \"Transactions\" SET \"Numeric Date\" = 99991231 WHERE \"Transaction Number\" = ?", {n});
    auto f = open(true);
    EXPECT_EQ(f->Transaction->text(), "0003");
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, "There Are 1 Records At least Ninety Days Old Which May Be Archived");
    EXPECT_EQ(boxes.fake.boxes[0].title, "Transactions");
    // The stored Sale is shown as the product of Quantity and Price Per Unit.
    EXPECT_EQ(f->Sale->text(), "0000037.49");
    EXPECT_TRUE(f->Tax->isChecked());
    EXPECT_EQ(f->InsertDate->text(), "03/15/2024");
}

// Another program holding the file: nothing reads it until it lets go.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const QString &path) : m_timeout(db::setBusyTimeout(0))
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~ExclusiveHold()
    {
        sqlite3_close(m_db);
        db::setBusyTimeout(m_timeout);
    }

private:
    sqlite3 *m_db = nullptr;
    int m_timeout;
};

TEST_F(EditorTest, TableThatCannotBeOpenedIsReportedAndNeverEdited)
{
    enum class Fault { IndexMissing, Locked };
    for (Fault fault : {Fault::IndexMissing, Fault::Locked}) {
        SCOPED_TRACE(fault == Fault::Locked ? "locked" : "index missing");
        QFile::remove(path("Trans.mdb"));
        testsupport::copyTemplate(templates::kTransProto, path("Trans.mdb"));
        addRows({"0001", "0002", "0003"});
        if (fault == Fault::IndexMissing)
            trans().dropIndex(QStringLiteral("Transactions"), QStringLiteral("PrimaryKey"));
        std::unique_ptr<ExclusiveHold> hold;
        if (fault == Fault::Locked)
            hold = std::make_unique<ExclusiveHold>(path("Trans.mdb"));
        boxes.fake.clear();

        // The menu's way in: the error, and no window. (No window means no
        // event loop ran: the look is dropped with `scope` at the end of
        // this round rather than run later against a `shown` long gone.)
        bool shown = false;
        QObject scope;
        QTimer::singleShot(0, &scope, [&shown] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                shown = true;
                w->close();
            }
        });
        frmTransact::ShowModal(nullptr);
        EXPECT_FALSE(shown);
        // (after the count of old rows, when the file could be read for it)
        ASSERT_FALSE(boxes.fake.boxes.empty());
        EXPECT_EQ(boxes.fake.boxes.back().title, QStringLiteral("Edit Transactions"));
        EXPECT_EQ(boxes.fake.boxes.back().icon, ui::Icon::Exclamation);

        // Every handler of a window that did not load leaves the table alone.
        auto f = open();
        EXPECT_FALSE(f->loaded());
        FindCriteria = {{QStringLiteral("Transaction Number"), db::Op::Equal, QStringLiteral("0001")}};
        boxes.fake.queueAnswer(ui::Answer::Yes);
        for (void (frmTransact::*handler)() :
             {&frmTransact::cmdFirst_Click, &frmTransact::cmdPrevious_Click, &frmTransact::cmdNext_Click,
              &frmTransact::cmdLast_Click, &frmTransact::mnuInsert_Click, &frmTransact::mnuSave_Click,
              &frmTransact::cmdSave_Click, &frmTransact::mnuDelete_Click, &frmTransact::mnuFind_Click,
              &frmTransact::mnuFindNext_Click, &frmTransact::cmdDone_Click})
            (f.get()->*handler)();
        f.reset();
        hold.reset();
        EXPECT_EQ(rowCount(), 3);
    }
}

TEST_F(EditorTest, NoCountMessageWithoutOldRows)
{
    TransRow r;
    r.numericDate = 99991231;
    addRow(r);
    auto f = open(true);
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

TEST_F(EditorTest, NavigationAtBothEnds)
{
    addRows({"0002", "0001", "0003"});
    auto f = open();
    EXPECT_EQ(f->Transaction->text(), "0003");
    f->cmdNext_Click();                       // past the last: beep, row kept
    EXPECT_EQ(boxes.fake.beeps, 1);
    f->cmdLast_Click();                       // at EOF: beep again
    EXPECT_EQ(boxes.fake.beeps, 2);
    EXPECT_EQ(f->Transaction->text(), "0003");
    f->cmdPrevious_Click();                   // back onto the last row
    EXPECT_EQ(f->Transaction->text(), "0003");
    f->cmdFirst_Click();
    EXPECT_EQ(f->Transaction->text(), "0001");
    f->cmdPrevious_Click();                   // before the first
    EXPECT_EQ(boxes.fake.beeps, 3);
    f->cmdFirst_Click();                      // at BOF: only a beep
    EXPECT_EQ(boxes.fake.beeps, 4);
    EXPECT_EQ(f->Transaction->text(), "0001");
    f->cmdNext_Click();
    EXPECT_EQ(f->Transaction->text(), "0001");
    f->cmdNext_Click();
    EXPECT_EQ(f->Transaction->text(), "0002");
}

TEST_F(EditorTest, KeyOrderBreaksTiesBySiteUnitDateTime)
{
    TransRow a, b;
    a.number = b.number = "0005";
    a.site = "002";
    b.site = "001";
    addRow(a);
    addRow(b);
    auto f = open();
    EXPECT_EQ(f->Site->text(), "002");
    f->cmdPrevious_Click();
    EXPECT_EQ(f->Site->text(), "001");
}

TEST_F(EditorTest, DeleteNeedsMoreThanTwoRows)
{
    addRows({"0001", "0002"});
    auto f = open();
    f->mnuDelete_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(EditorTest, DeleteShowsThePreviousRowOrTheNextAfterTheFirst)
{
    addRows({"0001", "0002", "0003", "0004"});
    auto f = open();
    boxes.fake.queueAnswer(ui::Answer::No);
    f->mnuDelete_Click();
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(boxes.fake.boxes.back().text, "Dou You Want To Delete The Current Record");
    EXPECT_EQ(boxes.fake.boxes.back().title, "Transactions Edit");

    boxes.fake.queueAnswer(ui::Answer::Yes);
    f->mnuDelete_Click();                     // the last row: the previous is shown
    EXPECT_EQ(column("Transaction Number"), QStringList({"0001", "0002", "0003"}));
    EXPECT_EQ(f->Transaction->text(), "0003");

    f->cmdFirst_Click();
    boxes.fake.queueAnswer(ui::Answer::Yes);
    f->mnuDelete_Click();                     // the first row: the next is shown
    EXPECT_EQ(column("Transaction Number"), QStringList({"0002", "0003"}));
    EXPECT_EQ(f->Transaction->text(), "0002");
}

TEST_F(EditorTest, DeleteAtEitherEndBeepsAndDeletesNothing)
{
    addRows({"0001", "0002", "0003"});
    auto f = open();
    f->cmdNext_Click();                       // EOF
    const int beeps = boxes.fake.beeps;
    f->mnuDelete_Click();
    EXPECT_EQ(boxes.fake.beeps, beeps + 1);
    EXPECT_EQ(rowCount(), 3);
    f->cmdFirst_Click();
    f->cmdPrevious_Click();                   // BOF
    f->mnuDelete_Click();
    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

// Rows that another connection deletes while the editor is open (as the
// scheduled archive does) are stepped over; the window shows the row the
// recordset stands on, or keeps its row with a beep past the end.
class DeletedElsewhereTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        addRows({"0001", "0002", "0003", "0004", "0005", "0006"});
    }
    void deleteRows(const QStringList &numbers)
    {
        db::Database other = trans();
        for (const QString &n : numbers)
            other.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = ?"), {n});
    }
    // The six rows again, for the next case.
    void restoreRows()
    {
        db::Database d = trans();
        d.execute(QStringLiteral("DELETE FROM \"Transactions\""));
        d.close();
        addRows({"0001", "0002", "0003", "0004", "0005", "0006"});
    }
    void deleteRowsInAnotherProgram(const QStringList &numbers)
    {
        ASSERT_TRUE(testsupport::inOtherProcess([&] { deleteRows(numbers); }));
    }
    static QString recordsetNumber()
    {
        return TransactionRecordset->value(QStringLiteral("Transaction Number")).toString();
    }
};

TEST_F(DeletedElsewhereTest, NavigationStepsOverRowsDeletedElsewhere)
{
    using Press = void (frmTransact::*)();
    struct Case {
        const char *name;
        int nextsAfterFirst; // -1: stay on the last row, where the editor opens
        QStringList deleted;
        Press press;
        const char *shown;   // nullptr: past the end, the window keeps its row
    };
    const Case cases[] = {
        {"Next over two", 0, {"0002", "0003"}, &frmTransact::cmdNext_Click, "0004"},
        {"Next from the shown row itself", 2, {"0003"}, &frmTransact::cmdNext_Click, "0004"},
        {"Previous over one", -1, {"0005"}, &frmTransact::cmdPrevious_Click, "0004"},
        {"First onto the first two", -1, {"0001", "0002"}, &frmTransact::cmdFirst_Click, "0003"},
        {"Last onto the last", 0, {"0006"}, &frmTransact::cmdLast_Click, "0005"},
        {"Next with every later row gone", 3, {"0005", "0006"}, &frmTransact::cmdNext_Click, nullptr},
        {"Previous with every earlier row gone", 2, {"0001", "0002"}, &frmTransact::cmdPrevious_Click, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = open();
        if (c.nextsAfterFirst >= 0) {
            f->cmdFirst_Click();
            for (int i = 0; i < c.nextsAfterFirst; ++i)
                f->cmdNext_Click();
        }
        const QString before = f->Transaction->text();
        deleteRows(c.deleted);
        const int beeps = boxes.fake.beeps;
        (f.get()->*c.press)();
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
        if (c.shown) {
            EXPECT_EQ(f->Transaction->text(), QString::fromLatin1(c.shown));
            EXPECT_EQ(recordsetNumber(), f->Transaction->text());
            EXPECT_EQ(boxes.fake.beeps, beeps);
        } else {
            EXPECT_EQ(f->Transaction->text(), before);
            EXPECT_TRUE(TransactionRecordset->bof() || TransactionRecordset->eof());
            EXPECT_EQ(boxes.fake.beeps, beeps + 1);
            // Back from past the end onto the row the window kept.
            (f.get()->*(c.press == &frmTransact::cmdNext_Click ? &frmTransact::cmdPrevious_Click
                                                                : &frmTransact::cmdNext_Click))();
            EXPECT_EQ(f->Transaction->text(), before);
            EXPECT_EQ(recordsetNumber(), before);
        }
        f.reset();
        // The next case starts from all six rows again.
        restoreRows();
    }
}

// Another program deletes the next row: the editor asks the file before it moves.
TEST_F(DeletedElsewhereTest, NextStepsOverARowAnotherProgramDeleted)
{
    auto f = open();
    f->cmdFirst_Click();
    deleteRowsInAnotherProgram({"0002"});
    f->cmdNext_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(f->Transaction->text(), "0003");
    EXPECT_EQ(recordsetNumber(), "0003");
}

// Every command that moves onto or acts on a row, with rows that another
// connection (or program) deleted after the window showed its row: the
// command passes over them, says so when the row it acts on is gone, deletes
// only the row shown, and leaves window and recordset on one row that exists.
TEST_F(DeletedElsewhereTest, CommandsOverRowsDeletedElsewhere)
{
    enum class Command { Next, Previous, First, Last, Delete, DeleteWhileAsked, FindFirst, FindNext, Save };
    const QString alreadyDeleted = QStringLiteral("This Record Was Already Deleted By Another Program Or Job");
    const QString question = QStringLiteral("Dou You Want To Delete The Current Record");
    const QString noMore = QStringLiteral("No More Records Found");
    struct Case {
        const char *name;
        const char *start;   // the row shown when the others delete
        QStringList deleted;
        Command command;
        const char *shown;   // nullptr: past the end, the window keeps its row
        QStringList messages;
        QStringList remaining;
        bool otherProgram = false;
    };
    const QStringList all{"0001", "0002", "0003", "0004", "0005", "0006"};
    auto without = [&all](const QStringList &gone) {
        QStringList rest;
        for (const QString &n : all)
            if (!gone.contains(n))
                rest << n;
        return rest;
    };
    const Case cases[] = {
        {"Next, current row gone", "0003", {"0003"}, Command::Next, "0004", {}, without({"0003"})},
        {"Next, last row gone", "0005", {"0006"}, Command::Next, nullptr, {}, without({"0006"})},
        {"Previous, current and previous gone", "0003", {"0002", "0003"}, Command::Previous, "0001", {},
         without({"0002", "0003"})},
        {"Last, last two gone", "0001", {"0005", "0006"}, Command::Last, "0004", {}, without({"0005", "0006"})},
        {"First, all but the last gone", "0006", {"0001", "0002", "0003", "0004", "0005"}, Command::First, "0006",
         {}, {"0006"}},

        {"Delete, current row gone", "0003", {"0003"}, Command::Delete, "0002", {alreadyDeleted},
         without({"0003"})},
        {"Delete, current row gone by another program", "0003", {"0003"}, Command::Delete, "0002",
         {alreadyDeleted}, without({"0003"}), true},
        {"Delete, current row gone while asked", "0003", {"0003"}, Command::DeleteWhileAsked, "0002",
         {question, alreadyDeleted}, without({"0003"})},
        {"Delete, current and every earlier row gone", "0003", {"0001", "0002", "0003"}, Command::Delete, "0004",
         {alreadyDeleted}, without({"0001", "0002", "0003"})},
        {"Delete, previous row gone", "0003", {"0002"}, Command::Delete, "0001", {question},
         without({"0002", "0003"})},
        {"Delete the first, next row gone", "0001", {"0002"}, Command::Delete, "0003", {question},
         without({"0001", "0002"})},
        {"Delete the last, previous row gone", "0006", {"0005"}, Command::Delete, "0004", {question},
         without({"0005", "0006"})},
        {"Delete the first, all following gone", "0001", {"0002", "0003", "0004", "0005", "0006"}, Command::Delete,
         "0001", {}, {"0001"}},
        {"Delete, current and all following gone", "0004", {"0004", "0005", "0006"}, Command::Delete, "0003",
         {alreadyDeleted}, {"0001", "0002", "0003"}},

        // Saving the row shown, gone meanwhile, is a failed save that says why: nothing written.
        {"Save, row shown gone", "0003", {"0003"}, Command::Save, nullptr,
         {QStringLiteral("Error in Updating Table - Function Cancelled") + QChar(13) + alreadyDeleted},
         without({"0003"})},

        {"Find First, first matches gone", "0006", {"0001", "0002"}, Command::FindFirst, "0003", {},
         without({"0001", "0002"})},
        {"Find Next, next match gone", "0002", {"0003"}, Command::FindNext, "0004", {}, without({"0003"})},
        {"Find Next, current row gone", "0002", {"0002"}, Command::FindNext, "0003", {}, without({"0002"})},
        {"Find Next, last row gone", "0005", {"0006"}, Command::FindNext, nullptr, {noMore}, without({"0006"})},
        {"Find Next, all following gone", "0002", {"0003", "0004", "0005", "0006"}, Command::FindNext, nullptr,
         {noMore}, {"0001", "0002"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = open();
        f->cmdFirst_Click();
        while (f->Transaction->text() != QLatin1String(c.start))
            f->cmdNext_Click();
        // Every row of the table matches.
        FindCriteria = {{QStringLiteral("Site Number"), db::Op::Equal, QStringLiteral("001")}};
        const QString before = f->Transaction->text();
        if (c.command == Command::DeleteWhileAsked) {
            boxes.fake.whileBoxShown = [&](const QString &) {
                boxes.fake.whileBoxShown = nullptr;
                deleteRows(c.deleted);
            };
        } else if (c.otherProgram) {
            deleteRowsInAnotherProgram(c.deleted);
        } else {
            deleteRows(c.deleted);
        }
        boxes.fake.clear();
        switch (c.command) {
        case Command::Next: f->cmdNext_Click(); break;
        case Command::Previous: f->cmdPrevious_Click(); break;
        case Command::First: f->cmdFirst_Click(); break;
        case Command::Last: f->cmdLast_Click(); break;
        case Command::Delete:
        case Command::DeleteWhileAsked:
            boxes.fake.queueAnswer(ui::Answer::Yes);
            f->mnuDelete_Click();
            break;
        case Command::FindFirst: {
            frmFindTrans find(f.get());
            find.Form_Activate();
            find.Site->setText(QStringLiteral("001"));
            find.cmdOK_Click();
            break;
        }
        case Command::FindNext: f->mnuFindNext_Click(); break;
        case Command::Save: f->mnuSave_Click(); break;
        }
        EXPECT_EQ(boxes.fake.boxTexts(), c.messages);
        EXPECT_EQ(column(QStringLiteral("Transaction Number")), c.remaining);
        if (c.shown) {
            EXPECT_EQ(f->Transaction->text(), QString::fromLatin1(c.shown));
            EXPECT_EQ(recordsetNumber(), f->Transaction->text());
        } else {
            EXPECT_EQ(f->Transaction->text(), before);
        }
        // The window goes on from where it stands: Previous shows an earlier
        // row that exists (or beeps at the start), never an error.
        boxes.fake.clear();
        f->cmdPrevious_Click();
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
        if (boxes.fake.beeps == 0) {
            EXPECT_EQ(recordsetNumber(), f->Transaction->text());
        }
        f.reset();
        FindCriteria.clear();
        restoreRows();
    }
}

// The row shown is deleted elsewhere and another program stores a new row
// after it: Delete says the row shown is gone and removes nothing, never the
// new row, which no row number of the editor's ever names.
TEST_F(DeletedElsewhereTest, DeleteNeverRemovesARowStoredAfterTheRowShownWentElsewhere)
{
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        auto f = open();
        ASSERT_EQ(f->Transaction->text(), "0006"); // the last row, the highest row number
        auto deleteLastAndStore = [this] {
            deleteRows({"0006"});
            addRows({"9999"});
        };
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, deleteLastAndStore));
        boxes.fake.clear();
        boxes.fake.queueAnswer(ui::Answer::Yes);
        f->mnuDelete_Click();
        EXPECT_EQ(boxes.fake.boxTexts(), QStringList{"This Record Was Already Deleted By Another Program Or Job"});
        EXPECT_EQ(column(QStringLiteral("Transaction Number")),
                  (QStringList{"0001", "0002", "0003", "0004", "0005", "9999"}));
        EXPECT_EQ(f->Transaction->text(), "0005");
        f.reset();
        restoreRows();
    }
}

// Rows go while the question is open, so that the row shown is now one of
// the last two: the rule is asked of the file inside the delete, which then
// removes nothing.
TEST_F(DeletedElsewhereTest, DeleteCountsTheRowsLeftInsideTheDelete)
{
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        auto f = open();
        const QStringList others{"0001", "0002", "0003", "0004"};
        bool deleted = false;
        boxes.fake.whileBoxShown = [&](const QString &) {
            if (deleted)
                return;
            deleted = true;
            EXPECT_TRUE(testsupport::writeElsewhere(otherProgram, [&] { deleteRows(others); }));
        };
        boxes.fake.clear();
        boxes.fake.queueAnswer(ui::Answer::Yes);
        f->mnuDelete_Click();
        boxes.fake.whileBoxShown = nullptr;
        EXPECT_EQ(boxes.fake.boxTexts(), QStringList{"Dou You Want To Delete The Current Record"});
        EXPECT_EQ(column(QStringLiteral("Transaction Number")), (QStringList{"0005", "0006"}));
        EXPECT_EQ(f->Transaction->text(), "0006");
        f.reset();
        restoreRows();
    }
}

TEST_F(EditorTest, SaveOfAnEditedRowWritesOnlyThatRow)
{
    addRows({"0001", "0002"});
    auto f = open();
    f->cmdPrevious_Click();
    f->cmdPrevious_Click();                   // BOF; the window still shows 0001
    f->VehicleDesc->setText("Changed");
    f->Odometer->setText("9999999999");
    f->DriverDesc->setText("");               // a blank description keeps the stored one
    f->mnuSave_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(column("Vehicle Description"), QStringList({"Changed", "Tanker 7"}));
    EXPECT_EQ(column("Odometer"), QStringList({"9999999999", "0000123456"}));
    EXPECT_EQ(column("Driver Description"), QStringList({"Pat Driver", "Pat Driver"}));
}

TEST_F(EditorTest, EditedKeyIsStoredAndNumericDateFollowsTheDate)
{
    addRows({"0001", "0002"});
    auto f = open();
    f->InsertDate->setText("13/45/2024");     // not a calendar date: saved all the same
    f->Transaction->setText("0000");
    f->mnuSave_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(column("Transaction Number"), QStringList({"0000", "0001"}));
    EXPECT_EQ(column("Numeric Date"), QStringList({"20241345", "20240315"}));
    // The row moved to its new place in key order.
    f->cmdFirst_Click();
    EXPECT_EQ(f->Transaction->text(), "0000");
    f->cmdNext_Click();
    EXPECT_EQ(f->Transaction->text(), "0001");
    f->cmdNext_Click();
    EXPECT_EQ(f->Transaction->text(), "0001");
    EXPECT_EQ(boxes.fake.beeps, 1);
}

TEST_F(EditorTest, SaveStopsAtTheCheckRequiredFieldsAndHalfDates)
{
    addRows({"0001", "0002"});
    auto f = open();
    f->Site->setText("");
    f->mnuSave_Click();
    EXPECT_TRUE(f->ValidationFailed);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Site Number Field Must be Numeric and three Characters long"}));
    EXPECT_EQ(boxes.fake.boxes[0].title, "transaction Edit");
    EXPECT_EQ(boxes.fake.beeps, 1);

    boxes.fake.clear();
    f->Site->setText("001");
    f->Transaction->setText("  ");            // passes the check, fails the required test
    f->mnuSave_Click();
    EXPECT_FALSE(f->ValidationFailed);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"On This Form All Fields Except 6 Description Fields Are Required"}));
    EXPECT_EQ(boxes.fake.boxes[0].title, "Edit Transactions");

    boxes.fake.clear();
    f->Transaction->setText("0002");
    f->InsertDate->setText("03/1");           // half filled: the update error
    f->mnuSave_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Error in Updating Table - Function Cancelled"}));
    EXPECT_EQ(boxes.fake.boxes[0].title, "Update Transaction Table");
    EXPECT_EQ(column("Date"), QStringList({"03/15/2024", "03/15/2024"}));
}

TEST_F(EditorTest, InsertASecondMenuSaveUpdatesTheNewRow)
{
    addRows({"0001", "0005"});
    auto f = open();
    f->cmdFirst_Click();
    f->mnuInsert_Click();
    EXPECT_TRUE(f->InsertMode);
    EXPECT_FALSE(f->cmdNext->isEnabled());
    EXPECT_FALSE(f->mnuFind->isEnabled());
    EXPECT_TRUE(f->mnuSave->isEnabled());
    EXPECT_EQ(f->Transaction->text(), "");
    EXPECT_EQ(f->Sale->text(), "0000000.00");
    EXPECT_FALSE(f->InsertDate->text().contains('_'));
    fillNew(*f, "0003");
    f->mnuSave_Click();
    EXPECT_FALSE(f->InsertMode);
    EXPECT_TRUE(f->cmdNext->isEnabled());
    EXPECT_EQ(column("Transaction Number"), QStringList({"0001", "0003", "0005"}));
    EXPECT_EQ(column("Sale"), QStringList({"0000037.49", "0000034.59", "0000037.49"}));

    // The second Save writes into the new row, not into 0001.
    f->Odometer->setText("0000000007");
    f->mnuSave_Click();
    EXPECT_EQ(column("Odometer"), QStringList({"0000123456", "0000000007", "0000123456"}));
    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
}

TEST_F(EditorTest, RepeatedKeyFailsAndTheRowStaysNew)
{
    addRows({"0001"});
    auto f = open();
    f->mnuInsert_Click();
    fillNew(*f, "0001", "03/15/2024");
    f->InsertTime->setText("07:05");          // the stored row's five key fields
    f->mnuSave_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Error in Updating Table - Function Cancelled"}));
    EXPECT_TRUE(f->InsertMode);
    EXPECT_FALSE(f->cmdFirst->isEnabled());
    EXPECT_EQ(rowCount(), 1);

    f->InsertTime->setText("07:06");          // corrected: the next Save inserts it
    f->mnuSave_Click();
    EXPECT_FALSE(f->InsertMode);
    EXPECT_EQ(column("Time"), QStringList({"07:05", "07:06"}));
    EXPECT_EQ(column("Odometer"), QStringList({"0000123456", "9999999999"}));
}

TEST_F(EditorTest, SaveButtonRereadsAndShowsTheLastRow)
{
    addRows({"0001", "0009"});
    auto f = open();
    f->cmdFirst_Click();
    f->Misc->setText("0000000042");
    f->cmdSave_Click();
    EXPECT_EQ(column("Miscellaneous"), QStringList({"0000000042", "0000000000"}));
    EXPECT_EQ(f->Transaction->text(), "0009");

    // A new row stopped at the required test keeps what was typed, still
    // new, to be completed and saved.
    f->mnuInsert_Click();
    fillNew(*f, "");                          // passes the check, not the required test
    f->cmdSave_Click();
    EXPECT_TRUE(f->InsertMode);
    EXPECT_EQ(f->Odometer->text(), "9999999999");
    EXPECT_EQ(rowCount(), 2);
    f->Transaction->setText("0005");
    f->cmdSave_Click();
    EXPECT_FALSE(f->InsertMode);
    EXPECT_TRUE(f->cmdNext->isEnabled());
    EXPECT_EQ(f->Transaction->text(), "0009");
    EXPECT_EQ(rowCount(), 3);
}

// A save over a row another program changed after it was shown is refused
// and writes nothing; the window keeps the typing, shows the other program's
// values in the boxes not typed in, and a second save stores that.
TEST_F(EditorTest, SaveOverARowChangedElsewhereIsRefusedAndKeepsTheTyping)
{
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        trans().execute(QStringLiteral("DELETE FROM \"Transactions\""));
        addRows({"0001", "0002"});
        auto f = open();
        ASSERT_EQ(f->Transaction->text(), "0002");
        f->VehicleDesc->setText("Changed");
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, [this] {
            trans().execute(QStringLiteral("UPDATE \"Transactions\" SET \"Quantity\" = '000020.0', \"Sale\" = "
                                           "'0000059.98' WHERE \"Transaction Number\" = '0002'"));
        }));
        f->cmdSave_Click();
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith("Error in Updating Table - Function Cancelled"));
        EXPECT_TRUE(boxes.fake.boxes[0].text.contains("changed by another program")) << boxes.fake.boxes[0].text.toStdString();
        EXPECT_EQ(column("Quantity"), QStringList({"000012.5", "000020.0"}));
        EXPECT_EQ(column("Vehicle Description"), QStringList({"Tanker 7", "Tanker 7"}));
        EXPECT_EQ(f->VehicleDesc->text(), "Changed");
        EXPECT_EQ(f->Quantity->text(), "000020.0");

        boxes.fake.clear();
        f->cmdSave_Click();
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
        EXPECT_EQ(column("Vehicle Description"), QStringList({"Tanker 7", "Changed"}));
        EXPECT_EQ(column("Quantity"), QStringList({"000012.5", "000020.0"}));
    }
}

// Sale follows Quantity and Price Per Unit also after a refusal: the typed
// Quantity goes back over the other program's Price, and Sale is their
// product, never the Sale typed before (computed from the old Price); the
// second save stores what the window shows.
TEST_F(EditorTest, SaleAfterARefusalIsTheProductOfWhatTheWindowShows)
{
    struct Case {
        const char *name;
        const char *elsewhere;   // what the other program stores over row 0002
    };
    const Case cases[] = {
        // The typed Quantity is stored already: putting it back changes no text.
        {"same Quantity, new Price", "\"Quantity\" = '000020.0', \"Price per unit\" = '03.000', \"Sale\" = '0000060.00'"},
        // The typed Quantity goes back over the stored one.
        {"new Price", "\"Price per unit\" = '03.000', \"Sale\" = '0000037.50'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        trans().execute(QStringLiteral("DELETE FROM \"Transactions\""));
        addRows({"0001", "0002"});
        auto f = open();
        ASSERT_EQ(f->Transaction->text(), "0002");
        f->Quantity->setText("000020.0");
        ASSERT_EQ(f->Sale->text(), "0000059.98"); // 20 x 2.999
        ASSERT_TRUE(testsupport::writeElsewhere(true, [&] {
            trans().execute(QStringLiteral("UPDATE \"Transactions\" SET %1 WHERE \"Transaction Number\" = '0002'")
                                .arg(QLatin1String(c.elsewhere)));
        }));
        f->cmdSave_Click();
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        EXPECT_TRUE(boxes.fake.boxes[0].text.contains("changed by another program")) << boxes.fake.boxes[0].text.toStdString();
        EXPECT_EQ(f->Quantity->text(), "000020.0");
        EXPECT_EQ(f->PricePerUnit->text(), "03.000");
        EXPECT_EQ(f->Sale->text(), "0000060.00");

        boxes.fake.clear();
        f->cmdSave_Click();
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
        EXPECT_EQ(column("Quantity").value(1), "000020.0");
        EXPECT_EQ(column("Price per unit").value(1), "03.000");
        EXPECT_EQ(column("Sale").value(1), "0000060.00");
    }
}

// A save while another program holds the file names the cause, keeps the
// window as typed on its row, and goes through once the file is free.
TEST_F(EditorTest, SaveWhileTheFileIsHeldKeepsTheTyping)
{
    addRows({"0001", "0002"});
    const int timeout = db::setBusyTimeout(0);
    auto f = open();
    f->cmdFirst_Click();
    f->VehicleDesc->setText("Changed");
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path("Trans.mdb")).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    f->cmdSave_Click();
    sqlite3_close(holder);
    db::setBusyTimeout(timeout);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Error in Updating Table - Function Cancelled") + QChar(13)
                                            + QStringLiteral("The file is in use by another program. Try again."));
    EXPECT_EQ(f->Transaction->text(), "0001");
    EXPECT_EQ(f->VehicleDesc->text(), "Changed");
    boxes.fake.clear();
    f->cmdSave_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(column("Vehicle Description"), QStringList({"Changed", "Tanker 7"}));
}

TEST_F(EditorTest, DateThatDoesNotFitShowsTheEmptyMaskAndIsNotCopied)
{
    addRows({"0001", "0002", "0003"});
    // Values another program may have written: an empty Date, one without
    // its leading zero (the key index keeps Nulls out of this file).
    db::Database d = trans();
    d.execute("UPDATE \"Transactions\" SET \"Date\" = '', \"Time\" = '7:5' WHERE \"Transaction Number\" = '0002'");
    d.execute("UPDATE \"Transactions\" SET \"Date\" = '3/15/2024' WHERE \"Transaction Number\" = '0003'");
    d.close();
    auto f = open();
    f->cmdFirst_Click();
    EXPECT_EQ(f->InsertDate->text(), "03/15/2024");
    for (const char *number : {"0002", "0003"}) {
        f->cmdFirst_Click();
        f->cmdNext_Click();
        if (QLatin1String(number) == QLatin1String("0003"))
            f->cmdNext_Click();
        EXPECT_EQ(f->Transaction->text(), number);
        EXPECT_EQ(f->InsertDate->text(), "__/__/____");
        boxes.fake.clear();
        f->mnuSave_Click();                   // nothing of row 0001 is written into it
        EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Error in Updating Table - Function Cancelled"}));
    }
    EXPECT_EQ(f->InsertTime->text(), "07:05");
    EXPECT_EQ(column("Date"), QStringList({"03/15/2024", "", "3/15/2024"}));
}

TEST_F(EditorTest, FieldRulesOfTheBoxes)
{
    addRows({"0001"});
    auto f = open();
    f->Site->setText("12");
    f->Box_LostFocus("Site");
    EXPECT_EQ(f->Site->text(), "012");
    f->Quantity->setText("10");
    f->PricePerUnit->setText("3.459");
    EXPECT_EQ(f->Sale->text(), "0000034.59");
    f->Quantity->setText("");
    EXPECT_EQ(f->Sale->text(), "0000000.00");
    int key = 'a';
    f->Box_KeyPress("Odometer", key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(boxes.fake.beeps, 1);
    key = '.';
    f->Box_KeyPress("Quantity", key);
    EXPECT_EQ(key, '.');
    key = 'x';
    f->Box_KeyPress("VehicleDesc", key);
    EXPECT_EQ(key, 'x');
}

TEST_F(EditorTest, TypingEnterAndLeavingTheBoxes)
{
    addRows({"0001"});
    auto f = open();
    f->show();
    QApplication::setActiveWindow(f.get());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), f->Transaction); // Activate

    f->Site->setFocus();
    f->Site->selectAll();
    key(f->Site, Qt::Key_1, "1");
    key(f->Site, Qt::Key_A, "a");             // refused with a beep
    key(f->Site, Qt::Key_2, "2");
    EXPECT_EQ(f->Site->text(), "12");
    key(f->Site, Qt::Key_Return, "\r");       // moves on, the filter beeps at it
    EXPECT_EQ(QApplication::focusWidget(), f->Unit);
    EXPECT_EQ(f->Site->text(), "012");
    EXPECT_EQ(boxes.fake.beeps, 2);

    f->Tax->setFocus();
    key(f->Tax, Qt::Key_Return, "\r");
    EXPECT_EQ(QApplication::focusWidget(), f->Quantity);
    EXPECT_EQ(f->Quantity->selectedText(), f->Quantity->text()); // whole text selected

    f->FTDesc->setFocus();
    key(f->FTDesc, Qt::Key_Return, "\r");
    EXPECT_EQ(QApplication::focusWidget(), f->DriverDept);
    EXPECT_EQ(boxes.fake.beeps, 2);
    f->close();
}

TEST_F(EditorTest, FinishedRecomputesTheCloseBoxDoesNot)
{
    TransRow stale;
    stale.numericDate = 1;
    stale.numericTime = 1;
    TransRow bad = stale;
    bad.number = "0002";
    bad.date = "ab/cd/efgh";
    addRow(stale);
    addRow(bad);
    {
        auto f = open();
        f->close();
    }
    EXPECT_EQ(column("Numeric Date"), QStringList({"1", "1"}));
    {
        auto f = open();
        f->mnuInsert_Click();                 // dropped, not written
        f->cmdDone_Click();
    }
    EXPECT_EQ(column("Numeric Date"), QStringList({"20240315", "1"}));
    EXPECT_EQ(column("Numeric Time"), QStringList({"705", "1"}));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_FALSE(TransactionRecordset);
}

// ---------------------------------------------------------------- find

class FindTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        TransRow a;
        a.number = "0007";
        a.site = "001";
        a.date = "01/05/2024";
        a.numericDate = 20240105;
        TransRow b = a;
        b.site = "002";
        TransRow c;
        c.number = "0008";
        addRow(a);
        addRow(b);
        addRow(c);
        form = open();
        find = std::make_unique<frmFindTrans>(form.get());
        find->Form_Activate();
    }
    std::unique_ptr<frmTransact> form;
    std::unique_ptr<frmFindTrans> find;
};

TEST_F(FindTest, NumberAndDateBoxesRewritten)
{
    find->Transaction->setText("7");
    find->Transaction_LostFocus();
    EXPECT_EQ(find->Transaction->text(), "0007");
    find->Site->setText("2");
    find->Site_LostFocus();
    EXPECT_EQ(find->Site->text(), "002");
    find->Unit->setText("x1");
    find->Unit_LostFocus();
    EXPECT_EQ(find->Unit->text(), "x1");
    find->InsertDate->setText("1/5/2024");
    find->InsertDate_LostFocus();
    EXPECT_EQ(find->InsertDate->text(), "01/05/2024");
    find->InsertDate->setText("2024-01-05");
    find->InsertDate_LostFocus();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Invalid Date Format"}));
    EXPECT_EQ(boxes.fake.boxes[0].title, "ZEK Administrator");
}

TEST_F(FindTest, EachFieldAndSeveral)
{
    const struct {
        const char *transaction, *site, *unit, *date, *time, *foundNumber, *foundSite;
    } cases[] = {
        {"0007", "", "", "", "", "0007", "001"},
        {"", "002", "", "", "", "0007", "002"},
        {"", "", "002", "", "", "0007", "001"},
        {"", "", "", "01/05/2024", "", "0007", "001"},
        {"", "", "", "", "07:05", "0007", "001"},
        {"0007", "002", "002", "01/05/2024", "07:05", "0007", "002"},
        {"0008", "", "", "03/15/2024", "", "0008", "001"},
    };
    for (const auto &c : cases) {
        form->cmdLast_Click();
        find->Form_Activate();
        find->Transaction->setText(c.transaction);
        find->Site->setText(c.site);
        find->Unit->setText(c.unit);
        find->InsertDate->setText(c.date);
        find->InsertTime->setText(c.time);
        find->cmdOK_Click();
        EXPECT_EQ(form->Transaction->text(), c.foundNumber) << c.transaction << c.site << c.date << c.time;
        EXPECT_EQ(form->Site->text(), c.foundSite) << c.transaction << c.site << c.date << c.time;
        EXPECT_FALSE(FindCriteria.empty());
    }
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
}

TEST_F(FindTest, FindNextReachesTheOtherSiteThenNoMore)
{
    find->Transaction->setText("7");
    find->Transaction_LostFocus();
    find->cmdOK_Click();
    EXPECT_EQ(form->Site->text(), "001");
    form->mnuFindNext_Click();
    EXPECT_EQ(form->Site->text(), "002");
    form->mnuFindNext_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"No More Records Found"}));
    EXPECT_EQ(form->Site->text(), "002");
}

TEST_F(FindTest, NothingFilledQuoteAndNoMatch)
{
    find->Transaction->setText("   ");
    find->cmdOK_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Please Enter At Least One Field To Initiate Search"}));
    EXPECT_EQ(boxes.fake.beeps, 1);
    EXPECT_TRUE(FindCriteria.empty());

    boxes.fake.clear();
    find->InsertTime->setText("07'05");
    find->cmdOK_Click();
    find->InsertTime->setText("9:05");        // not reformatted: no match
    find->cmdOK_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Transaction Record  Not Found", "Transaction Record  Not Found"}));
    EXPECT_EQ(boxes.fake.boxes[0].title, "ZEK Administrator");
    EXPECT_EQ(form->Transaction->text(), "0008"); // the editor's row unchanged
    EXPECT_FALSE(FindCriteria.empty());            // kept after a miss
}

TEST_F(FindTest, CancelThenFindNext)
{
    find->Transaction->setText("0007");
    find->cmdOK_Click();
    auto again = std::make_unique<frmFindTrans>(form.get());
    again->Form_Activate();
    again->cmdCancel_Click();
    EXPECT_TRUE(FindCriteria.empty());
    form->mnuFindNext_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Set Find Criteria By Selecting FINDFIRST"}));
    EXPECT_EQ(boxes.fake.beeps, 1);
}

// Enter in the shown dialog: in a box it presses OK, after the box's own
// rules have run (7 becomes 0007, a bad date is told and nothing is
// searched); on a focused CANCEL it cancels.
TEST_F(FindTest, EnterPressesOKOrTheFocusedCancel)
{
    struct Case {
        const char *name;
        const char *transaction;
        const char *date;
        bool onCancel;          // the focus moved to CANCEL before Enter
        bool stillOpen;
        const char *shown;      // the editor's Transaction afterwards
        QStringList messages;
    };
    const Case cases[] = {
        {"in the Transaction box", "7", "", false, false, "0007", {}},
        {"in a bad Date box", "", "13/45/2024", false, true, "0008", {"Invalid Date Format"}},
        {"on CANCEL", "7", "", true, false, "0008", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->cmdLast_Click();
        boxes.fake.clear();
        frmFindTrans dialog(form.get());
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QLineEdit *box = *c.date ? dialog.InsertDate : dialog.Transaction;
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(box, QString::fromLatin1(*c.date ? c.date : c.transaction));
        QWidget *target = box;
        if (c.onCancel) {
            dialog.cmdCancel->setFocus(Qt::TabFocusReason);
            target = dialog.cmdCancel;
        }
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(dialog.isVisible(), c.stillOpen);
        EXPECT_EQ(form->Transaction->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(boxes.fake.boxTexts(), c.messages);
        EXPECT_EQ(FindCriteria.empty(), !(*c.transaction && !c.onCancel));
        if (c.stillOpen) {
            EXPECT_EQ(QApplication::focusWidget(), dialog.InsertDate);
        }
    }
}

// Find First looks in the table as it is now for a row another program
// stored after the editor opened.
TEST_F(FindTest, FindFirstSeesARowStoredElsewhere)
{
    ASSERT_TRUE(testsupport::writeElsewhere(true, [this] { addRows({"0009"}); }));
    find->Transaction->setText("0009");
    find->cmdOK_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(form->Transaction->text(), "0009");
    find->Transaction->setText("0010");
    find->cmdOK_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({"Transaction Record  Not Found"}));
}

} // namespace
