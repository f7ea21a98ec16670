// The grid editor (key filter, edits stored on leaving a row or closing,
// Done's recomputation) and the activity view.

#include "TransFixture.h"
#include "tests/support/OtherProcess.h"

#include "platform/ui/PagedTableModel.h"
#include "transactions/frmActivity.h"
#include "transactions/frmEditTrans.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <optional>
#include <random>

namespace {

TEST(GridKeyFilter, ByColumn)
{
    const struct {
        int col;
        char key;
        bool accepted;
    } cases[] = {
        {17, 'a', false}, {17, '5', true}, {17, '.', true}, {17, '-', true}, {17, 8, true},
        {16, 'a', true},  {4, '/', true},  {4, ':', false}, {5, ':', true},  {5, '/', false},
        {1, ' ', false},  {23, 'x', false}, {24, 'x', true}, {31, '!', true}, {0, 'z', true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frmEditTrans::AcceptsKey(c.col, c.key), c.accepted) << c.col << " " << int(c.key);
}

class GridTest : public TransTest {
protected:
    // The cell editor of (row, model column), opened on the grid.
    QLineEdit *editCell(frmEditTrans &f, int row, int col)
    {
        f.fa->setCurrentIndex(f.Data1->index(row, col));
        f.fa->edit(f.Data1->index(row, col));
        return f.fa->viewport()->findChild<QLineEdit *>();
    }
    static void type(QWidget *w, const QString &text)
    {
        for (QChar ch : text) {
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &e);
        }
    }
};

// A program file's name leads every window to one file: with a twin of
// Trans.mdb made beside it while the program runs, the grid editor shows the
// rows the other windows of the transactions show.
TEST_F(GridTest, TheGridEditsTheTransactionDatabaseTheOtherWindowsUse)
{
    addRows({"0001", "0002", "0003"});
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("trans.mdb")));
    frmEditTrans f;
    f.show();
    EXPECT_EQ(f.Data1->rowCount(), 3);
}

TEST_F(GridTest, TypedAndPastedKeysFilteredPerColumn)
{
    addRows({"0001"});
    {
        frmEditTrans f;
        f.show();
        QLineEdit *position = editCell(f, 0, 15);
        ASSERT_NE(position, nullptr);
        position->clear();
        type(position, "a1");
        EXPECT_EQ(position->text(), "a1");
    }
    frmEditTrans f;
    f.show();
    QLineEdit *quantity = editCell(f, 0, 16);
    ASSERT_NE(quantity, nullptr);
    quantity->clear();
    type(quantity, "1a2");
    EXPECT_EQ(quantity->text(), "12");
    EXPECT_EQ(boxes.fake.beeps, 1);
    QApplication::clipboard()->setText("12a");
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString());
    QApplication::sendEvent(quantity, &paste);
    EXPECT_EQ(quantity->text(), "12");
}

TEST_F(GridTest, NumericColumnsHiddenWhereverTheyStand)
{
    addRows({"0001"});
    {
        frmEditTrans f;
        EXPECT_TRUE(f.fa->isColumnHidden(23));
        EXPECT_TRUE(f.fa->isColumnHidden(24));
        EXPECT_FALSE(f.fa->isColumnHidden(22));
        EXPECT_FALSE(f.fa->isColumnHidden(25));
    }
    // A layout with the two fields first.
    QFile::remove(path("Trans.mdb"));
    db::Database d = db::Database::create(path("Trans.mdb"));
    db::TableDef t;
    t.name = "Transactions";
    t.fields = {{"Numeric Time", db::FieldType::Long}, {"Date", db::FieldType::Text, 10},
                {"numeric date", db::FieldType::Long}};
    d.createTable(t);
    d.close();
    frmEditTrans f;
    EXPECT_TRUE(f.fa->isColumnHidden(0));
    EXPECT_FALSE(f.fa->isColumnHidden(1));
    EXPECT_TRUE(f.fa->isColumnHidden(2));
}

TEST_F(GridTest, EditsStoredOnLeavingTheRowOrClosingRefusalsShown)
{
    addRows({"0001", "0002", "0003"});
    {
        frmEditTrans f;
        f.show();
        ASSERT_TRUE(f.Data1->setData(f.Data1->index(0, 12), "0000000099"));
        f.fa->setCurrentIndex(f.Data1->index(1, 0)); // leaving the row stores it
        EXPECT_EQ(column("Odometer")[0], "0000000099");

        // A value the file refuses stops the move: the row keeps its typing,
        // to be corrected, and the next move stores the correction.
        struct Refused {
            int row, col;
            const char *typed, *corrected;
            int error;
        };
        const Refused refusals[] = {{1, 0, "0001", "0002", db::ErrDuplicateKey},  // repeats row 0001's key
                                    {2, 1, "12345", "002", db::ErrFieldTooSmall}}; // too long for Site Number
        for (const Refused &r : refusals) {
            SCOPED_TRACE(r.typed);
            boxes.fake.clear();
            const QModelIndex cell = f.Data1->index(r.row, r.col);
            f.fa->setCurrentIndex(cell);
            ASSERT_TRUE(f.Data1->setData(cell, QString::fromLatin1(r.typed)));
            f.fa->setCurrentIndex(f.Data1->index(0, 0));
            ASSERT_EQ(boxes.fake.boxes.size(), 1u);
            EXPECT_EQ(boxes.fake.boxes[0].text, db::makeError(r.error).description());
            EXPECT_EQ(f.fa->currentIndex(), cell);
            EXPECT_EQ(f.Data1->pendingRow(), r.row);
            EXPECT_EQ(f.Data1->data(cell).toString(), QString::fromLatin1(r.typed));
            QApplication::processEvents(); // the next action tries again
            ASSERT_TRUE(f.Data1->setData(cell, QString::fromLatin1(r.corrected)));
            f.fa->setCurrentIndex(f.Data1->index(0, 0));
            EXPECT_EQ(f.Data1->pendingRow(), -1);
            EXPECT_EQ(f.Data1->data(cell).toString(), QString::fromLatin1(r.corrected));
        }

        ASSERT_TRUE(f.Data1->setData(f.Data1->index(2, 13), "0000000777"));
        f.close(); // closing with an edit pending stores it
    }
    EXPECT_EQ(column("Miscellaneous")[2], "0000000777");
    EXPECT_EQ(column("Transaction Number"), QStringList({"0001", "0002", "0003"}));
    EXPECT_EQ(column("Site Number")[2], "002");
}

// Seeded random sequences of the operator's steps on the Odometer column of
// three rows (a value typed, one the field takes or one too long for it; a
// move to another row; Done), against a model of the rule: a value the file
// takes is stored as its row is left; one it refuses is told, and the cursor,
// the row and the typing stay until corrected; Done closes only once nothing
// is left pending.
TEST_F(GridTest, RandomStepsFollowTheRefusalRule)
{
    addRows({"0001", "0002", "0003"});
    constexpr int kRows = 3, kSteps = 12;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        // The model.
        QStringList stored = column(QStringLiteral("Odometer"));
        int current = 0;
        std::optional<std::pair<QString, bool>> pending; // the value typed on the current row, and whether it fits
        bool open = true;

        frmEditTrans f;
        f.show();
        f.fa->setCurrentIndex(f.Data1->index(0, 12));
        QStringList steps;
        for (int step = 0; step < kSteps && open; ++step) {
            boxes.fake.clear();
            int told = 0;
            // The row left, by a move or Done: false when its value is refused.
            const auto leaveRow = [&] {
                if (pending && !pending->second) {
                    told = 1;
                    return false;
                }
                if (pending)
                    stored[current] = pending->first;
                pending.reset();
                return true;
            };
            switch (pick(3)) {
            case 0: {
                const bool fits = pick(2) == 0;
                const QString v = QStringLiteral("%1").arg(pick(100000), fits ? 10 : 11, 10, QLatin1Char('0'));
                steps << QStringLiteral("type %1 on row %2").arg(v).arg(current);
                ASSERT_TRUE(f.Data1->setData(f.Data1->index(current, 12), v));
                pending = std::make_pair(v, fits);
                break;
            }
            case 1: {
                const int to = (current + 1 + pick(kRows - 1)) % kRows;
                steps << QStringLiteral("move to row %1").arg(to);
                f.fa->setCurrentIndex(f.Data1->index(to, 12));
                if (leaveRow())
                    current = to;
                break;
            }
            default:
                steps << QStringLiteral("Done");
                f.cmdDone_Click();
                open = !leaveRow();
                break;
            }
            QApplication::processEvents();
            const std::string trail = "seed " + std::to_string(seed) + ": " + steps.join(u", ").toStdString();
            ASSERT_EQ(int(boxes.fake.boxes.size()), told) << trail;
            ASSERT_EQ(f.isVisible(), open) << trail;
            ASSERT_EQ(column(QStringLiteral("Odometer")), stored) << trail;
            if (!open)
                break;
            ASSERT_EQ(f.fa->currentIndex().row(), current) << trail;
            ASSERT_EQ(f.Data1->pendingRow(), pending ? current : -1) << trail;
            ASSERT_EQ(f.Data1->data(f.Data1->index(current, 12)).toString(),
                      pending ? pending->first : stored[current]) << trail;
        }
        // Left without the typing.
        if (f.isVisible()) {
            f.Data1->clear();
            f.close();
        }
    }
}

// A cell of a row another program changed since the grid showed it is
// refused on leaving the row, and stays typed; Done keeps the window while
// the row is refused, and stores it once the operator has seen the newer row.
TEST_F(GridTest, RowChangedByAnotherProgramIsRefusedAndItsCellStaysPending)
{
    addRows({"0001", "0002"});
    frmEditTrans f;
    f.show();
    ASSERT_EQ(f.Data1->data(f.Data1->index(0, 12)).toString(), "0000123456");
    auto otherProgram = [this](const char *odometer) {
        return testsupport::writeElsewhere(true, [this, odometer] {
            trans().execute(QStringLiteral("UPDATE \"Transactions\" SET \"Odometer\" = ? WHERE \"Transaction Number\" = '0001'"),
                            {QString::fromLatin1(odometer)});
        });
    };
    ASSERT_TRUE(otherProgram("0000000500"));
    boxes.fake.clear();
    ASSERT_TRUE(f.Data1->setData(f.Data1->index(0, 13), "0000000777"));
    f.fa->setCurrentIndex(f.Data1->index(1, 0)); // leaving the row
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
    EXPECT_EQ(column("Odometer")[0], "0000000500");
    EXPECT_EQ(column("Miscellaneous")[0], "0000000000");
    EXPECT_EQ(f.Data1->data(f.Data1->index(0, 13)).toString(), "0000000777");
    EXPECT_EQ(f.Data1->data(f.Data1->index(0, 12)).toString(), "0000000500");

    // Changed again before Done: refused again, and the window stays.
    ASSERT_TRUE(otherProgram("0000000600"));
    boxes.fake.clear();
    f.cmdDone_Click();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Data1->pendingRow(), 0);
    EXPECT_EQ(f.Data1->data(f.Data1->index(0, 12)).toString(), "0000000600"); // shown as stored now

    boxes.fake.clear();
    f.cmdDone_Click();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(column("Odometer")[0], "0000000600");
    EXPECT_EQ(column("Miscellaneous")[0], "0000000777");
}

// A row refused as changed elsewhere on leaving it (the move stops on it),
// then scrolled out of sight: the refusal has been told, so Done and the
// close box write the typing; refused again, the close box keeps the window
// and the typing.
class GridRefusedOffScreenTest : public GridTest {
protected:
    static constexpr int kRows = 120;
    const QString typed = QStringLiteral("0000000777");

    void SetUp() override
    {
        GridTest::SetUp();
        for (int n = 1; n <= kRows; ++n) {
            TransRow r;
            r.number = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
            addRow(r);
        }
    }
    bool changeElsewhere(const char *misc)
    {
        return testsupport::writeElsewhere(true, [this, misc] {
            trans().execute(QStringLiteral("UPDATE \"Transactions\" SET \"Miscellaneous\" = ? "
                                           "WHERE \"Transaction Number\" = '0001'"),
                            {QString::fromLatin1(misc)});
        });
    }

    // Odometer of the first row typed and committed with Tab; another program
    // then changes that row; Ctrl+End leaves it, which is refused (3197) and
    // stays on it; the scroll bar then takes the first row out of the grid.
    void typeThenRefusedLeavingDown(frmEditTrans &f)
    {
        f.resize(640, 300);
        f.show();
        QApplication::setActiveWindow(&f);
        QApplication::processEvents();
        QLineEdit *cell = editCell(f, 0, 12);
        ASSERT_NE(cell, nullptr);
        cell->setFocus();
        cell->selectAll();
        QTest::keyClicks(cell, typed);
        QTest::keyClick(cell, Qt::Key_Tab);
        ASSERT_EQ(f.Data1->pendingRow(), 0);
        // Escape closes the Miscellaneous editor the Tab opened.
        auto *open = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(open, nullptr);
        QTest::keyClick(open, Qt::Key_Escape);

        ASSERT_TRUE(changeElsewhere("0000000042"));
        boxes.fake.clear();
        QTest::keyClick(f.fa, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        ASSERT_EQ(boxes.fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
        ASSERT_EQ(f.Data1->pendingRow(), 0);
        ASSERT_EQ(f.fa->currentIndex().row(), 0);
        f.fa->scrollToBottom();
        QApplication::processEvents();
        ASSERT_FALSE(f.fa->viewport()->rect().intersects(f.fa->visualRect(f.Data1->index(0, 12))));
        QApplication::processEvents();
        boxes.fake.clear();
    }
};

TEST_F(GridRefusedOffScreenTest, CloseBoxWritesTheTyping)
{
    frmEditTrans f;
    typeThenRefusedLeavingDown(f);
    f.close();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_EQ(column(QStringLiteral("Odometer"))[0], typed);
    EXPECT_EQ(column(QStringLiteral("Miscellaneous"))[0], "0000000042");
}

TEST_F(GridRefusedOffScreenTest, DoneWritesTheTyping)
{
    frmEditTrans f;
    typeThenRefusedLeavingDown(f);
    f.cmdDone_Click();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(column(QStringLiteral("Odometer"))[0], typed);
    EXPECT_EQ(column(QStringLiteral("Miscellaneous"))[0], "0000000042");
}

TEST_F(GridRefusedOffScreenTest, CloseBoxRefusedAgainKeepsTheWindowAndTheTyping)
{
    frmEditTrans f;
    typeThenRefusedLeavingDown(f);
    ASSERT_TRUE(changeElsewhere("0000000043"));
    f.close();
    QApplication::processEvents();
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Data1->pendingRow(), 0);
    EXPECT_EQ(f.Data1->data(f.Data1->index(0, 12)).toString(), typed);

    QApplication::processEvents();
    boxes.fake.clear();
    f.close();
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join("|").toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(column(QStringLiteral("Odometer"))[0], typed);
    EXPECT_EQ(column(QStringLiteral("Miscellaneous"))[0], "0000000043");
}

// The operator's keys: Tab from a cell's editor moves to the next cell of the
// row and opens its editor; Escape closes an open editor, and with none open
// closes the window.
class GridKeysTest : public GridTest {
protected:
    static QWidget *focused(frmEditTrans &f)
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w : f.fa;
    }
    // Odometer (column 12) typed and Tab: the row's edit is pending, the
    // Miscellaneous editor open.
    void typeOdometerAndTab(frmEditTrans &f, const QString &odometer)
    {
        f.show();
        QApplication::setActiveWindow(&f);
        QLineEdit *cell = editCell(f, 0, 12);
        ASSERT_NE(cell, nullptr);
        cell->setFocus();
        cell->selectAll();
        QTest::keyClicks(cell, odometer);
        QTest::keyClick(cell, Qt::Key_Tab);
        ASSERT_EQ(f.Data1->pendingRow(), 0);
        ASSERT_EQ(f.fa->currentIndex().column(), 13);
    }
};

TEST_F(GridKeysTest, EscapeInACellDropsOnlyThatCell)
{
    addRows({"0001", "0002"});
    frmEditTrans f;
    typeOdometerAndTab(f, QStringLiteral("0000000099"));
    QTest::keyClicks(focused(f), QStringLiteral("7"));
    QTest::keyClick(focused(f), Qt::Key_Escape);
    EXPECT_EQ(f.Data1->data(f.Data1->index(0, 12)).toString(), "0000000099");
    // Leaving the row stores what stayed pending.
    QTest::keyClick(f.fa, Qt::Key_Down);
    EXPECT_EQ(column("Odometer")[0], "0000000099");
    EXPECT_EQ(column("Miscellaneous")[0], "0000000000");
}

TEST_F(GridKeysTest, EveryWayOfClosingStoresThePendingRow)
{
    enum class Way { Escape, CloseBox, Reject };
    const struct {
        const char *name;
        Way way;
    } cases[] = {{"Escape", Way::Escape}, {"close box", Way::CloseBox}, {"reject", Way::Reject}};
    addRows({"0001"});
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString odometer = QStringLiteral("000000055%1").arg(n++);
        frmEditTrans f;
        typeOdometerAndTab(f, odometer);
        switch (c.way) {
        case Way::Escape:
            QTest::keyClick(focused(f), Qt::Key_Escape); // the open cell editor
            QTest::keyClick(focused(f), Qt::Key_Escape); // the window
            break;
        case Way::CloseBox: f.close(); break;
        case Way::Reject: f.reject(); break;
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(column("Odometer")[0], odometer);
    }
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

TEST_F(GridTest, DoneRecomputesEveryRow)
{
    auto row = [](const char *n, const char *date, const char *time) {
        TransRow r;
        r.number = QString::fromLatin1(n);
        r.date = QString::fromLatin1(date);
        r.time = QString::fromLatin1(time);
        r.numericDate = 1;
        r.numericTime = 1;
        return r;
    };
    addRow(row("0001", "13/45/2024", "07:05"));
    addRow(row("0002", "", "07:05"));
    addRow(row("0003", "03/15/2024", "7:05"));
    addRow(row("0004", "ab/cd/efgh", "12:34"));
    frmEditTrans f;
    f.show();
    bool labelShown = false;
    // The label is up while the work runs: seen from the busy cursor's call.
    boxes.fake.clear();
    f.cmdDone_Click();
    labelShown = boxes.fake.cursorChanges.size() >= 1;
    EXPECT_TRUE(labelShown);
    EXPECT_FALSE(f.Label1->isVisible());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(column("Numeric Date"), QStringList({"20241345", "0", "20240315", "0"}));
    EXPECT_EQ(column("Numeric Time"), QStringList({"705", "705", "0", "1234"}));
}

TEST_F(GridTest, DoneOnAnEmptyTableJustCloses)
{
    frmEditTrans f;
    f.show();
    f.cmdDone_Click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

// ---------------------------------------------------------------- activity

class ActivityTest : public TransTest {
protected:
    void SetUp() override
    {
        TransTest::SetUp();
        testsupport::copyTemplate(templates::kSiteProto, path("Site1.mdb"));
        SetCurrentSite({"North Depot", "1", "Profile0.mdb", "Direct", 1}, true);
    }
    void addEvent(const QString &text, const QDateTime &when)
    {
        db::Database d = db::Database::open(path("Site1.mdb"));
        d.execute("INSERT INTO \"Events\" (\"Date/Time\", \"Event\") VALUES (?, ?)", {when, text});
    }
};

TEST_F(ActivityTest, EmptyTableShowsTheHeaderOnly)
{
    frmActivity f;
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.Data1->rowCount(), 0);
    EXPECT_EQ(f.Data1->columnCount(), 2);
    EXPECT_EQ(f.Data1->headerData(1, Qt::Horizontal).toString(), "Event");
    EXPECT_EQ(f.windowTitle(), "Activity Log");
}

TEST_F(ActivityTest, StoredOrderAndANewRowOnReopening)
{
    const QDateTime t(QDate(2024, 3, 15), QTime(7, 5));
    addEvent("second by time", t.addDays(1));
    addEvent("first by time", t);
    {
        frmActivity f;
        ASSERT_EQ(f.Data1->rowCount(), 2);
        EXPECT_EQ(f.Data1->data(f.Data1->index(0, 1)).toString(), "second by time");
        EXPECT_EQ(f.Data1->data(f.Data1->index(1, 1)).toString(), "first by time");
    }
    addEvent("Transactions Downloaded", t.addDays(2));
    frmActivity f;
    ASSERT_EQ(f.Data1->rowCount(), 3);
    EXPECT_EQ(f.Data1->data(f.Data1->index(2, 1)).toString(), "Transactions Downloaded");
}

TEST_F(ActivityTest, MissingDatabaseOrBadNameGiveAMessage)
{
    QFile::remove(path("Site1.mdb"));
    frmActivity::ShowModal(nullptr);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.contains("3024")) << boxes.fake.boxes[0].text.toStdString();

    boxes.fake.clear();
    SiteDbName = "../Site1.mdb";
    SiteNumber = "../1";
    frmActivity::ShowModal(nullptr);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith("Invalid Site Number"));
}

} // namespace
