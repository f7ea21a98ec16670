// The transaction editor's commands with the row shown clean, edited, and
// edited then refused (a bad field, another program's change, a held file),
// reached as the operator reaches it (Transactions > Edit): the typing is
// stored, or still on screen, or the operator was asked; outside an edit the
// window shows the row as stored. And the grid editor's Date, typed and left
// by any way, takes its Numeric Date along.

#include "export/frmExport.h"
#include "platform/db/Error.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/PendingEdit.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"
#include "transactions/frmEditTrans.h"
#include "transactions/frmFindTrans.h"
#include "transactions/frmTransact.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

// Parameterised tests open the transaction editor from Transactions > Edit and bring transaction
// 0003 into one of five RecordStates. Each case then runs one of its navigation, save, find,
// insert, delete or exit commands and compares the Transactions table in Trans.mdb with what the
// window shows. Three filled rows are seeded first so that a save passes the required-fields test.
// A plain test checks the status text after the Save Record button. A second suite types a Date
// cell in the grid editor, reached through the export window, and checks the stored Numeric Date
// after each way of leaving.
const QString kTrans = QStringLiteral("Trans.mdb");
// Differs from the seeded description STORED, so a stored typing can be told apart from the stored
// row.
const QString kTypedDescription = QStringLiteral("TYPED VEHICLE");

using TransState = RecordState;

// One transaction editor command: run performs it on the open window, and deletes marks the Delete
// menu item so the checks allow the question in place of the typing.
struct TransCommand {
    const char *name;
    std::function<void(WholeProgram &, frmTransact &)> run;
    bool deletes = false;
};

// Wraps a pointer to a button member so each table entry names its button once; the lambda copies
// the pointer and applies it to whichever window the test passes.
std::function<void(WholeProgram &, frmTransact &)> press(QPushButton *frmTransact::*b)
{
    return [b](WholeProgram &program, frmTransact &w) { EXPECT_TRUE(program.click(w.*b)); };
}
// The same wrapping for menu actions, chosen through the program rather than clicked.
std::function<void(WholeProgram &, frmTransact &)> menu(QAction *frmTransact::*a)
{
    return [a](WholeProgram &program, frmTransact &w) { EXPECT_TRUE(program.choose(w.*a)); };
}

const std::vector<TransCommand> &transCommands()
{
    // Fourteen commands, of which only Delete is marked as deleting.
    static const std::vector<TransCommand> all = {
        {"First", press(&frmTransact::cmdFirst)},
        {"Previous", press(&frmTransact::cmdPrevious)},
        {"Next", press(&frmTransact::cmdNext)},
        {"Last", press(&frmTransact::cmdLast)},
        {"SaveButton", press(&frmTransact::cmdSave)},
        {"Finished", press(&frmTransact::cmdDone)},
        {"CloseBox", [](WholeProgram &program, frmTransact &w) { EXPECT_TRUE(program.closeBox(&w)); }},
        {"Escape", [](WholeProgram &program, frmTransact &) { EXPECT_TRUE(program.key(Qt::Key_Escape)); }},
        {"FindFirst",
         [](WholeProgram &program, frmTransact &w) {
             // A refused save stops the command before its dialog opens.
             const bool refused = w.Quantity->text().count(u'.') > 1;
             // A Quantity with more than one dot is the BadField typing. Only in that case is the
             // find dialog not expected, so its Cancel handler is registered only otherwise.
             if (!refused)
                 program.whenShown<frmFindTrans>([&program](frmFindTrans &f) { program.click(f.cmdCancel); });
             EXPECT_TRUE(program.choose(w.mnuFind));
         }},
        {"FindNext", menu(&frmTransact::mnuFindNext)},
        {"Insert", menu(&frmTransact::mnuInsert)},
        {"SaveMenu", menu(&frmTransact::mnuSave)},
        {"Delete", menu(&frmTransact::mnuDelete), true},
        {"Exit", menu(&frmTransact::mnuExit)},
    };
    return all;
}

// One test parameter: a command from the table and the state transaction 0003 is brought to.
struct TransCase {
    const TransCommand *command;
    TransState state;
};
// Lets gtest print a case as the command name, a slash and the state's name.
std::ostream &operator<<(std::ostream &os, const TransCase &c)
{
    return os << c.command->name << '/' << recordStateName(c.state);
}

// Reads one column of the transaction with exactly this number (no trimming). The field name is
// spliced into a quoted identifier and the number is bound.
QVariant transaction(WholeProgram &program, const QString &number, const char *field)
{
    return program.open(kTrans).queryValue(
        QStringLiteral("SELECT \"%1\" FROM \"Transactions\" WHERE \"Transaction Number\" = ?").arg(QLatin1String(field)),
        {number});
}

// Transactions 0001 to 0003 of today, every box filled, so that a save
// passes the required-fields test.
void addThreeFullRows(WholeProgram &program)
{
    const QDate today = QDate::currentDate();
    for (const char *n : {"0001", "0002", "0003"})
        addTransaction(program, QString::fromLatin1(n), today);
    // Every row gets the same fixed values and the description STORED, so the typed description is
    // the only difference on 0003.
    program.open(kTrans).execute(QStringLiteral(
        "UPDATE \"Transactions\" SET \"Card/Key Number\" = '00001', \"Card/Key Number 2\" = '00002', \"Vehicle\" = "
        "'0000000001', \"Vehicle Department\" = '001', \"Vehicle Class\" = '001', \"Driver\" = '0000000001', "
        "\"Driver Department\" = '001', \"Odometer\" = '0000001000', \"Miscellaneous\" = '0000000000', "
        "\"Fueltype\" = '001', \"Fueling Position\" = '001', \"Quantity\" = '000010.0', \"Sale\" = '0000010.00', "
        "\"Price per unit\" = '01.000', \"Miles Per Gallon\" = '010.0', \"Cost Per Mile\" = '0.100', "
        "\"Termination Code\" = '001', \"Vehicle Description\" = 'STORED'"));
}

class TransactionCommandTest : public ::testing::TestWithParam<TransCase>
{
};

TEST_P(TransactionCommandTest, TypingIsStoredKeptOrAskedAndTheWindowShowsTheFile)
{
    const TransCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addThreeFullRows(program);

    QString stored;
    bool kept = false;
    bool open = false;
    QString shownNumber, shownDescription;
    QStringList boxes;
    program.whenShown<frmTransact>([&](frmTransact &w) {
        // The editor opens on the last row, and every case works on 0003.
        ASSERT_EQ(w.Transaction->text(), QStringLiteral("0003"));
        if (c.state != TransState::Clean)
            ASSERT_TRUE(program.type(w.VehicleDesc, kTypedDescription));
        std::optional<FileHolder> held;
        switch (c.state) {
        case TransState::Clean:
        case TransState::Edited:
            break;
        case TransState::BadField:
            // Cleared first so the field holds only 1.2.3; its two dots are what FindFirst checks
            // for.
            w.Quantity->clear();
            ASSERT_TRUE(program.type(w.Quantity, QStringLiteral("1.2.3")));
            break;
        case TransState::ChangedElsewhere:
            // A separate process changes Miscellaneous, a field this test never types, so the save
            // meets another program's change to the row.
            ASSERT_TRUE(testsupport::inOtherProcess([&] {
                db::Database::open(program.path(kTrans))
                    .execute(QStringLiteral("UPDATE \"Transactions\" SET \"Miscellaneous\" = '0000000007' "
                                            "WHERE \"Transaction Number\" = '0003'"));
            }));
            break;
        case TransState::FileHeld:
            held.emplace(program.path(kTrans));
            break;
        }
        // The three refusing states need a save turned down with a box, so the command under test
        // runs on an edit that has been refused once.
        if (c.state == TransState::BadField || c.state == TransState::ChangedElsewhere
            || c.state == TransState::FileHeld) {
            ASSERT_TRUE(program.choose(w.mnuSave));
            ASSERT_FALSE(program.boxes().isEmpty());
        }
        // The hold ends here, so only the earlier save meets the held file; Clean and Edited hold
        // nothing.
        held.reset();
        program.desktop().clear();
        // Every question answered with its first button (Yes, OK).
        c.command->run(program, w);
        boxes = program.boxes();
        // The stored description of 0003 after the command, compared with the typing below.
        stored = transaction(program, QStringLiteral("0003"), "Vehicle Description").toString();
        open = w.isVisible();
        if (open) {
            shownNumber = w.Transaction->text();
            shownDescription = w.VehicleDesc->text();
            kept = shownNumber == QStringLiteral("0003") && shownDescription == kTypedDescription;
            // Closed without a further save.
            program.desktop().queueAnswer(ui::Answer::No);
            // Closes with the No queued above, so the typing does not reach the file after the
            // command.
            program.closeBox(&w);
            program.desktop().answers.clear();
        }
    });
    // The handler above runs inside this menu call.
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransEdit")));

    const std::string told = "boxes: " + boxes.join(u'|').toStdString();
    // Clean has no typing to keep; only the shown-row check below applies to it.
    if (c.state != TransState::Clean) {
        // Delete may drop the typing only after asking the pending-edit question, or else must
        // still show it.
        if (c.command->deletes)
            EXPECT_TRUE(boxes.contains(ui::kPendingEditQuestion) || kept) << told;
        else
            EXPECT_TRUE(stored == kTypedDescription || kept) << "the typing was dropped; " << told;
        // A refused Quantity may never let the typed description into the file.
        if (c.state == TransState::BadField)
            EXPECT_NE(stored, kTypedDescription) << told;
    }
    // The window shows a row as stored unless it holds the typing.
    if (open && !kept && !shownNumber.isEmpty())
        EXPECT_EQ(shownDescription, transaction(program, shownNumber, "Vehicle Description").toString())
            << "row " << shownNumber.toStdString() << "; " << told;
}

// Fourteen commands crossed with five states: 70 cases.
std::vector<TransCase> transCases()
{
    std::vector<TransCase> out;
    for (const TransCommand &command : transCommands())
        for (TransState s : {TransState::Clean, TransState::Edited, TransState::BadField, TransState::ChangedElsewhere,
                             TransState::FileHeld})
            out.push_back({&command, s});
    return out;
}

// Each test name joins the command name and the state name with an underscore.
INSTANTIATE_TEST_SUITE_P(Transactions, TransactionCommandTest, ::testing::ValuesIn(transCases()),
                         [](const ::testing::TestParamInfo<TransCase> &info) {
                             return std::string(info.param.command->name) + "_" + recordStateName(info.param.state);
                         });

// ---------------------------------------------------------------- the grid editor

constexpr int kDateColumn = 3;   // the model's column of Date

// The ways of leaving the grid editor after the Date is typed; NextRowThenCloseBox moves up a row
// before closing.
enum class GridLeave { EscapeWindow, CloseBox, Done, NextRowThenCloseBox };
// One grid case: a name for the test and the way the grid editor is left.
struct GridCase {
    const char *name;
    GridLeave leave;
};
// Lets gtest print a grid case by its name.
std::ostream &operator<<(std::ostream &os, const GridCase &c) { return os << c.name; }

// The Save Record button reads the table again and shows its last row: the
// window says so, until the next command shows a row of the operator's choice.
TEST(TransactionSaveButtonTest, SaysWhichRecordIsShownAfterTheSave)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addThreeFullRows(program);
    QString shownAfterSave, statusAfterSave, statusAfterMove;
    program.whenShown<frmTransact>([&](frmTransact &w) {
        // No status is shown before any save.
        EXPECT_TRUE(w.lblStatus->text().isEmpty());
        // Moves to 0001, so the save's jump to the last row shows up as a change of row.
        ASSERT_TRUE(program.click(w.cmdFirst));
        ASSERT_EQ(w.Transaction->text(), QStringLiteral("0001"));
        ASSERT_TRUE(program.type(w.VehicleDesc, kTypedDescription));
        ASSERT_TRUE(program.click(w.cmdSave));
        shownAfterSave = w.Transaction->text();
        // The status is read only while the label is visible; hidden text counts as empty.
        statusAfterSave = w.lblStatus->isVisible() ? w.lblStatus->text() : QString();
        ASSERT_TRUE(program.click(w.cmdPrevious));
        // Any later navigation must clear the status.
        statusAfterMove = w.lblStatus->text();
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransEdit")));
    EXPECT_EQ(transaction(program, QStringLiteral("0001"), "Vehicle Description").toString(), kTypedDescription);
    EXPECT_EQ(shownAfterSave, QStringLiteral("0003"));
    EXPECT_EQ(statusAfterSave, QStringLiteral("Record saved. Now showing the last record, Transaction 0003."));
    EXPECT_EQ(statusAfterMove, QString());
}

class GridDateTest : public ::testing::TestWithParam<GridCase>
{
};

// Row 0002 Date typed 01/15/2020, Return, then the window left one way: the
// stored Date and its Numeric Date agree, whether Done ran or not.
TEST_P(GridDateTest, NumericDateGoesWithTheTypedDate)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // Both rows are dated 12/12/2026; row 0001 is never edited and must keep Numeric Date
    // 20261212.
    addTransaction(program, QStringLiteral("0001"), QDate(2026, 12, 12));
    addTransaction(program, QStringLiteral("0002"), QDate(2026, 12, 12));
    // The grid editor is reached through the export window's menu, as the operator reaches it.
    program.whenShown<frmExport>([&](frmExport &w) { program.choose(w.mnuEditTrans); });
    program.whenShown<frmEditTrans>([&](frmEditTrans &w) {
        // Opens the cell editor on model row 1 in the Date column; the checks below read back
        // transaction 0002 as that row.
        QLineEdit *editor = openCellEditor(w.fa, w.Data1->index(1, kDateColumn));
        ASSERT_NE(editor, nullptr);
        // Selects the old date so the typed text replaces it rather than adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("01/15/2020"));
        // Return commits the cell before the window is left, so every way of leaving starts from a
        // committed Date.
        ASSERT_TRUE(program.key(Qt::Key_Return));
        switch (GetParam().leave) {
        case GridLeave::EscapeWindow: program.key(Qt::Key_Escape); break;
        case GridLeave::CloseBox: program.closeBox(&w); break;
        case GridLeave::Done: program.click(w.cmdDone); break;
        case GridLeave::NextRowThenCloseBox:
            program.key(Qt::Key_Up);
            // Moving to another row must already have stored the Numeric Date, before the window
            // closes: 01/15/2020 gives 20200115 (year, month, day).
            EXPECT_EQ(transaction(program, QStringLiteral("0002"), "Numeric Date").toInt(), 20200115);
            program.closeBox(&w);
            break;
        }
        // Closes the window if the chosen way left it up, so the menu call can return.
        if (w.isVisible())
            program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuViewExport")));
    EXPECT_EQ(transaction(program, QStringLiteral("0002"), "Date").toString(), QStringLiteral("01/15/2020"));
    EXPECT_EQ(transaction(program, QStringLiteral("0002"), "Numeric Date").toInt(), 20200115);
    // The untouched row must keep its own Numeric Date, so the edit reaches only its own row.
    EXPECT_EQ(transaction(program, QStringLiteral("0001"), "Numeric Date").toInt(), 20261212);
}

// Four ways of leaving, each test named by its case name.
INSTANTIATE_TEST_SUITE_P(Ways, GridDateTest,
                         ::testing::Values(GridCase{"Escape", GridLeave::EscapeWindow},
                                           GridCase{"CloseBox", GridLeave::CloseBox}, GridCase{"Done", GridLeave::Done},
                                           GridCase{"AnotherRow", GridLeave::NextRowThenCloseBox}),
                         [](const ::testing::TestParamInfo<GridCase> &info) { return std::string(info.param.name); });

} // namespace
