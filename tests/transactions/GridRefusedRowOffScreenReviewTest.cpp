// Review of the grid editor's refusal of a row another program changed: the
// refusal comes as the operator leaves the row, and when leaving it scrolls
// the row out of sight the grid never shows it again. What was typed must
// not then vanish, nor Done go dead.

#include "TransFixture.h"
#include "tests/support/OtherProcess.h"

#include "platform/ui/PagedTableModel.h"
#include "transactions/frmEditTrans.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {

class GridRefusedOffScreen : public TransTest {
protected:
    static constexpr int kRows = 120;
    const QString typed = QStringLiteral("0000000777");

    void SetUp() override
    {
        TransTest::SetUp();
        for (int n = 1; n <= kRows; ++n) {
            TransRow r;
            r.number = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
            addRow(r);
        }
    }

    // Odometer of the first row typed and committed with Tab; another program
    // then changes that row; Ctrl+End leaves it, which is refused (3197) and
    // scrolls the first row out of the grid.
    void typeThenRefusedLeavingDown(frmEditTrans &f)
    {
        f.resize(640, 300);
        f.show();
        QApplication::setActiveWindow(&f);
        QApplication::processEvents();
        f.fa->setCurrentIndex(f.Data1->index(0, 12));
        f.fa->edit(f.Data1->index(0, 12));
        auto *cell = f.fa->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(cell, nullptr);
        cell->setFocus();
        cell->selectAll();
        QTest::keyClicks(cell, typed);
        QTest::keyClick(cell, Qt::Key_Tab);
        ASSERT_EQ(f.Data1->pendingRow(), 0);
        if (auto *open = f.fa->viewport()->findChild<QLineEdit *>())
            QTest::keyClick(open, Qt::Key_Escape);

        ASSERT_TRUE(testsupport::writeElsewhere(true, [this] {
            trans().execute(QStringLiteral("UPDATE \"Transactions\" SET \"Miscellaneous\" = '0000000042' "
                                           "WHERE \"Transaction Number\" = '0001'"));
        }));
        boxes.fake.clear();
        QTest::keyClick(f.fa, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        ASSERT_EQ(boxes.fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
        ASSERT_EQ(f.Data1->pendingRow(), 0);
        ASSERT_GT(f.fa->currentIndex().row(), 60);
        // The first row is out of sight now.
        ASSERT_FALSE(f.fa->viewport()->rect().intersects(f.fa->visualRect(f.Data1->index(0, 12))));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        boxes.fake.clear();
    }
};

// The close box after the refusal: the window goes, and with it the typed
// Odometer, with no word at all. It should be written (the refusal has been
// told) or the window kept with the row pending.
TEST_F(GridRefusedOffScreen, CloseBoxKeepsOrWritesTheTyping)
{
    frmEditTrans f;
    typeThenRefusedLeavingDown(f);
    f.close();
    QApplication::processEvents();
    const QString stored = column(QStringLiteral("Odometer"))[0];
    EXPECT_TRUE(stored == typed || (f.isVisible() && f.Data1->pendingRow() == 0))
        << "stored " << stored.toStdString() << ", window " << (f.isVisible() ? "open" : "closed")
        << ", boxes: " << boxes.fake.boxTexts().join("|").toStdString();
}

// Done after the refusal: nothing happens at all, no message, nothing
// written, the window stays, however often it is clicked.
TEST_F(GridRefusedOffScreen, DoneDoesSomething)
{
    frmEditTrans f;
    typeThenRefusedLeavingDown(f);
    f.cmdDone_Click();
    QApplication::processEvents();
    const QString stored = column(QStringLiteral("Odometer"))[0];
    const bool closedAndStored = !f.isVisible() && stored == typed;
    EXPECT_TRUE(closedAndStored || !boxes.fake.boxTexts().isEmpty())
        << "stored " << stored.toStdString() << ", window " << (f.isVisible() ? "open" : "closed");
}

} // namespace
