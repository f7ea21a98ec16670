// The grid editor reached as the operator reaches it (Transactions > View /
// Export, Options > Edit Transaction Data), with a typed cell whose row the
// file refuses: another program holds Trans.mdb, or changed the row since the
// grid showed it.

#include "export/frmExport.h"
#include "platform/db/Error.h"
#include "platform/ui/PagedTableModel.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"
#include "transactions/frmEditTrans.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using testsupport::WholeProgram;

constexpr int kOdometer = 12;   // the grid's column of the Odometer field
const QString kTyped = QStringLiteral("0000000555");

enum class Leave { CloseBox, Escape, NextRow };
enum class Refusal { FileHeld, ChangedElsewhere, DeletedElsewhere };
struct LeaveCase {
    const char *name;
    Leave leave;
    Refusal refusal = Refusal::FileHeld;
};
std::ostream &operator<<(std::ostream &os, const LeaveCase &c) { return os << c.name; }

struct Outcome {
    QStringList boxes;        // shown by the one action while the file was held
    bool keptOpen = false;    // the window was still up after it
    bool keptTyping = false;  // the row still pending after it
    QString stored;           // Odometer of the first row at the end
};

// Two transactions; the first row's Odometer typed, then Tab and Escape (the
// row stays pending). Another program then holds Trans.mdb (or changes that
// row's Odometer), and the operator leaves the row or the window one way.
// Then the file is free again and the close box ends the window, if it is
// still up.
Outcome leaveWhileRefused(Leave leave, Refusal refusal)
{
    Outcome out;
    WholeProgram program;
    if (!program.start())
        return out;
    programroutes::addTransaction(program, QStringLiteral("0001"), QDate(2024, 3, 4));
    programroutes::addTransaction(program, QStringLiteral("0002"), QDate(2024, 3, 4));

    program.whenShown<frmExport>([&](frmExport &w) { program.choose(w.mnuEditTrans); });
    program.whenShown<frmEditTrans>([&](frmEditTrans &w) {
        QLineEdit *editor = programroutes::openCellEditor(w.fa, w.Data1->index(0, kOdometer));
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        QTest::keyClicks(editor, kTyped);
        // Tab moves to the next cell and opens it; Escape closes that one.
        ASSERT_TRUE(program.key(Qt::Key_Tab));
        ASSERT_TRUE(program.key(Qt::Key_Escape));
        ASSERT_EQ(w.Data1->pendingRow(), 0);

        // Another program holds the file (this one does not wait for it), or
        // changes the row.
        const int timeout = db::setBusyTimeout(0);
        sqlite3 *holder = nullptr;
        if (refusal == Refusal::FileHeld) {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(program.path(QStringLiteral("Trans.mdb"))).constData(), &holder),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            ASSERT_TRUE(testsupport::inOtherProcess([&] {
                db::Database::open(program.path(QStringLiteral("Trans.mdb")))
                    .execute(refusal == Refusal::ChangedElsewhere
                                 ? QStringLiteral("UPDATE \"Transactions\" SET \"Odometer\" = '0000000500' "
                                                  "WHERE \"Transaction Number\" = '0001'")
                                 : QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0001'"));
            }));
        }
        program.desktop().clear();
        switch (leave) {
        case Leave::CloseBox: program.closeBox(&w); break;
        case Leave::Escape: program.key(Qt::Key_Escape); break;
        case Leave::NextRow: program.key(Qt::Key_Down); break;
        }
        if (holder)
            sqlite3_close(holder);
        db::setBusyTimeout(timeout);
        out.boxes = program.boxes();
        out.keptOpen = w.isVisible();
        out.keptTyping = w.Data1->pendingRow() == 0;
        if (out.keptOpen)
            program.closeBox(&w);
    });
    EXPECT_TRUE(program.choose(QStringLiteral("mnuViewExport")));
    out.stored = program.open(QStringLiteral("Trans.mdb"))
                     .queryValue(QStringLiteral("SELECT \"Odometer\" FROM \"Transactions\" ORDER BY rowid"))
                     .toString();
    return out;
}

class GridRefusedCloseTest : public ::testing::TestWithParam<LeaveCase>
{
};

// Leaving the window while the file refuses the row: the window and the
// typing stay, whichever way the operator leaves; the next close box (the
// file free, the newer row shown) stores the typing.
TEST_P(GridRefusedCloseTest, RefusedRowKeepsTheWindowAndTheTyping)
{
    const Outcome out = leaveWhileRefused(GetParam().leave, GetParam().refusal);
    EXPECT_TRUE(out.keptOpen) << "the window went with the refused row";
    EXPECT_TRUE(out.keptTyping);
    EXPECT_EQ(out.stored, kTyped);
}

INSTANTIATE_TEST_SUITE_P(Ways, GridRefusedCloseTest,
                         ::testing::Values(LeaveCase{"CloseBoxFileHeld", Leave::CloseBox},
                                           LeaveCase{"EscapeFileHeld", Leave::Escape},
                                           LeaveCase{"CloseBoxChangedElsewhere", Leave::CloseBox, Refusal::ChangedElsewhere},
                                           LeaveCase{"EscapeChangedElsewhere", Leave::Escape, Refusal::ChangedElsewhere}),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.name); });

class GridRefusalToldOnceTest : public ::testing::TestWithParam<LeaveCase>
{
};

// One action a held file refuses shows its refusal once (and waits for the
// file once).
TEST_P(GridRefusalToldOnceTest, OneBoxPerRefusedAction)
{
    const Outcome out = leaveWhileRefused(GetParam().leave, Refusal::FileHeld);
    EXPECT_EQ(out.boxes, QStringList{db::makeError(db::ErrLocked).description()});
}

INSTANTIATE_TEST_SUITE_P(Ways, GridRefusalToldOnceTest,
                         ::testing::Values(LeaveCase{"CloseBox", Leave::CloseBox}, LeaveCase{"Escape", Leave::Escape},
                                           LeaveCase{"NextRow", Leave::NextRow}),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.name); });

class GridRowDeletedTest : public ::testing::TestWithParam<LeaveCase>
{
};

// A row another program deleted can take no typing: leaving it tells so
// once, and the typing goes with the row, so that the operator is never held
// in the window by a write that cannot be made.
TEST_P(GridRowDeletedTest, TypingGoesWithTheRowAndTheOperatorIsTold)
{
    const Outcome out = leaveWhileRefused(GetParam().leave, Refusal::DeletedElsewhere);
    EXPECT_EQ(out.boxes, QStringList{db::makeError(db::ErrRecordDeleted).description()});
    EXPECT_FALSE(out.keptTyping);
    EXPECT_EQ(out.keptOpen, GetParam().leave == Leave::NextRow);
    EXPECT_NE(out.stored, kTyped);
}

INSTANTIATE_TEST_SUITE_P(Ways, GridRowDeletedTest,
                         ::testing::Values(LeaveCase{"CloseBox", Leave::CloseBox}, LeaveCase{"Escape", Leave::Escape},
                                           LeaveCase{"NextRow", Leave::NextRow}),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.name); });

} // namespace
