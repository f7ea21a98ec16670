// Data sources as traces of their events: each operation, with and without
// changed bound fields, under each answer of the Validate handler.

#include "../db/DbTestSupport.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/MaskedEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <functional>

using namespace dbtest;

namespace {

// The Cancel and SaveFalse answers act on every Validate call, while DropStores acts only on
// actions 6, 10 and 11.
enum class Answer {
    GoOn,       // leaves both arguments
    Cancel,     // action 0
    SaveFalse,  // save false
    DropStores, // the editor's guard outside an explicit save: update -> 0/false, close -> save false
};

// Builds a three-card table in a temporary program folder and binds three widgets to a DataSource
// ordered by card number. Every Validate call is traced as "V<action>,<save>" and every reposition
// as "R".
struct Fixture {
    QTemporaryDir dir;
    ui::DataSource ds;
    QLineEdit number;
    QLineEdit description;
    QCheckBox active;
    QStringList trace;
    Answer answer = Answer::GoOn;

    Fixture()
    {
        // The data source is then given only the bare name b.mdb, which the tests expect to find
        // in this folder.
        files::setProgramFolder(dir.path());
        db::Database b = db::Database::create(dir.filePath(QStringLiteral("b.mdb")));
        b.createTable(cardTable());
        db::Recordset rs = b.openTable(QStringLiteral("Card"));
        // The cards are inserted out of order, so ORDER BY yields A1, B2, C3; one moveNext from
        // the first lands on B2.
        for (const char *n : {"C3", "A1", "B2"}) {
            rs.addNew();
            rs.setValue(QStringLiteral("Card Number"), QString::fromLatin1(n));
            rs.setValue(QStringLiteral("Description"), QStringLiteral("d") + QString::fromLatin1(n));
            rs.setValue(QStringLiteral("Count"), 0);
            rs.setValue(QStringLiteral("Active"), true);
            rs.update();
        }
        b.close();
        ds.setDatabaseName(QStringLiteral("b.mdb"));
        ds.setRecordSource(QStringLiteral("SELECT * FROM Card ORDER BY [Card Number]"));
        ds.bind(&number, QStringLiteral("Card Number"));
        // The name differs in case from the table's "Description", yet the cases expect "changed"
        // to be stored through this box.
        ds.bind(&description, QStringLiteral("description"));
        ds.bind(&active, QStringLiteral("Active"));
        // Both arguments arrive by reference. The trace records them as received, before the
        // answer rewrites them.
        ds.onValidate = [this](int &action, bool &save) {
            trace << QStringLiteral("V%1,%2").arg(action).arg(save ? 1 : 0);
            switch (answer) {
            case Answer::GoOn: break;
            case Answer::Cancel: action = 0; break;
            case Answer::SaveFalse: save = false; break;
            case Answer::DropStores:
                // Action 6, the store, is cancelled without saving. Actions 10 and 11 (close,
                // unload) go ahead with save false.
                if (action == 6) {
                    action = 0;
                    save = false;
                }
                if (action == 10 || action == 11)
                    save = false;
                break;
            }
        };
        ds.onReposition = [this] { trace << QStringLiteral("R"); };
        // refresh and moveNext raise their own events, which are cleared so each case's trace
        // starts empty on B2.
        ds.refresh();
        ds.moveNext(); // on B2
        trace.clear();
    }
    // The program folder is process-wide, so it is reset for the next fixture.
    ~Fixture() { files::resetProgramFolder(); }

    // B2 as stored: description and count.
    QString stored()
    {
        // Reads B2 through a separate connection, so the result reflects the file rather than the
        // data source's buffer. For example, it gives "dB2/0" when unchanged and "gone" after a
        // delete.
        db::Database b = db::Database::open(dir.filePath(QStringLiteral("b.mdb")));
        db::Recordset rs = b.openQuery(QStringLiteral("SELECT * FROM Card WHERE [Card Number] = ?"), {QStringLiteral("B2")});
        if (rs.eof())
            return QStringLiteral("gone");
        return rs.value(QStringLiteral("Description")).toString() + QLatin1Char('/') + rs.value(QStringLiteral("Count")).toString();
    }
    QString current() const
    {
        // The number box's text stands for the card shown, e.g. "B2"; an added record shows "".
        return ds.isOpen() ? number.text() : QStringLiteral("closed");
    }
};

struct Case {
    const char *op;
    bool changed;
    Answer answer;
    const char *trace;
    const char *stored;   // B2 afterwards
    const char *current;  // the card shown afterwards
};

// Maps each op name to a single DataSource call, so the trace holds only that call's events.
void run(Fixture &f, const QString &op)
{
    if (op == QLatin1String("next")) f.ds.moveNext();
    else if (op == QLatin1String("first")) f.ds.moveFirst();
    else if (op == QLatin1String("find")) f.ds.findFirst({{QStringLiteral("Card Number"), db::Op::Equal, QStringLiteral("C3")}});
    else if (op == QLatin1String("bookmark")) {
        // Row 0 is A1, so setBookmark moves from B2 to A1.
        const db::Bookmark first = f.ds.recordset().rowidAt(0);
        f.ds.setBookmark(first);
    } else if (op == QLatin1String("addnew")) f.ds.addNew();
    else if (op == QLatin1String("update")) {
        // Count is set on the recordset by code, not through a box. "dB2/7" then shows that the
        // store keeps it even with unchanged boxes, and Cancel or DropStores drop it ("dB2/0").
        f.ds.recordset().edit();
        f.ds.recordset().setValue(QStringLiteral("Count"), 7); // set by code
        f.ds.update();
    } else if (op == QLatin1String("delete")) f.ds.deleteCurrent();
    else if (op == QLatin1String("close")) f.ds.close();
    else if (op == QLatin1String("unload")) f.ds.unload();
}

TEST(DataSource, ValidateDecidesWhatIsStoredAndWhetherTheOperationHappens)
{
    using A = Answer;
    // A move with changed boxes validates the move with save 1, then the store as action 6, then
    // "R". For example, next changed GoOn gives "V3,1 V6,1 R", "changed/0", "C3". Cancel stops
    // both steps and stays on B2. SaveFalse skips the store but still moves.
    const Case cases[] = {
        {"next", false, A::GoOn, "V3,0 R", "dB2/0", "C3"},
        {"next", false, A::Cancel, "V3,0", "dB2/0", "B2"},
        {"next", false, A::SaveFalse, "V3,0 R", "dB2/0", "C3"},
        {"next", true, A::GoOn, "V3,1 V6,1 R", "changed/0", "C3"},
        {"next", true, A::Cancel, "V3,1", "dB2/0", "B2"},
        {"next", true, A::SaveFalse, "V3,1 R", "dB2/0", "C3"},
        {"next", true, A::DropStores, "V3,1 V6,1 R", "dB2/0", "C3"},
        {"first", true, A::GoOn, "V1,1 V6,1 R", "changed/0", "A1"},
        {"find", true, A::GoOn, "V8,1 V6,1 R", "changed/0", "C3"},
        {"find", true, A::Cancel, "V8,1", "dB2/0", "B2"},
        {"bookmark", true, A::GoOn, "V9,1 V6,1 R", "changed/0", "A1"},
        {"bookmark", false, A::Cancel, "V9,0", "dB2/0", "B2"},
        {"addnew", true, A::GoOn, "V5,1 V6,1 R", "changed/0", ""},
        {"addnew", false, A::Cancel, "V5,0", "dB2/0", "B2"},
        {"update", false, A::GoOn, "V6,0", "dB2/7", "B2"},
        {"update", false, A::Cancel, "V6,0", "dB2/0", "B2"},
        {"update", false, A::SaveFalse, "V6,0", "dB2/7", "B2"},
        {"update", true, A::GoOn, "V6,1", "changed/7", "B2"},
        {"update", true, A::Cancel, "V6,1", "dB2/0", "B2"},
        {"update", true, A::SaveFalse, "V6,1", "dB2/7", "B2"},
        {"update", true, A::DropStores, "V6,1", "dB2/0", "B2"},
        {"delete", true, A::GoOn, "V7,1", "gone", "B2"},
        {"delete", false, A::Cancel, "V7,0", "dB2/0", "B2"},
        {"close", false, A::GoOn, "V10,0", "dB2/0", "closed"},
        {"close", true, A::GoOn, "V10,1 V6,1", "changed/0", "closed"},
        {"close", true, A::Cancel, "V10,1", "dB2/0", "B2"},
        {"close", true, A::SaveFalse, "V10,1", "dB2/0", "closed"},
        {"close", true, A::DropStores, "V10,1", "dB2/0", "closed"},
        {"unload", true, A::GoOn, "V11,1 V6,1", "changed/0", "closed"},
        {"unload", true, A::DropStores, "V11,1", "dB2/0", "closed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + (c.changed ? " changed" : " unchanged") + " answer " + std::to_string(int(c.answer)));
        // A fresh fixture per case starts each one on B2 with "dB2/0" stored.
        Fixture f;
        if (c.changed)
            f.description.setText(QStringLiteral("changed"));
        f.answer = c.answer;
        run(f, QString::fromLatin1(c.op));
        EXPECT_EQ(f.trace.join(QLatin1Char(' ')).toStdString(), c.trace);
        EXPECT_EQ(f.current().toStdString(), c.current);
        // trace and current are compared before this, so the events of this closing call are not
        // checked.
        f.ds.close();
        EXPECT_EQ(f.stored().toStdString(), c.stored);
    }
}

TEST(DataSource, ShowingMarksNothingAndEveryLaterChangeMarks)
{
    Fixture f;
    EXPECT_EQ(f.description.text(), QStringLiteral("dB2"));
    EXPECT_EQ(ui::checkValue(&f.active), 1);
    EXPECT_FALSE(f.ds.dataChanged());
    // Moving to C3 only shows a record, so nothing is marked; the rest of this test works on C3.
    f.ds.moveLast();
    EXPECT_FALSE(f.ds.dataChanged());

    // A change by code marks the box as typing would; only it is written.
    ui::setCheckValue(&f.active, 0);
    EXPECT_TRUE(f.ds.dataChanged(&f.active));
    EXPECT_FALSE(f.ds.dataChanged(&f.description));

    // Someone else changes the description meanwhile: the store is refused
    // (3197) with nothing written; the description box then shows what they
    // wrote, the check box keeps the change, and a store of it alone leaves
    // their description as they wrote it.
    {
        db::Database other = db::Database::open(f.dir.filePath(QStringLiteral("b.mdb")));
        other.execute(QStringLiteral("UPDATE Card SET Description = 'theirs' WHERE [Card Number] = 'C3'"));
    }
    f.trace.clear();
    // Error 3197 comes back from updateRecord without a Validate call, since the trace was cleared
    // just before.
    EXPECT_DB_ERROR(db::ErrDataChanged, f.ds.updateRecord()); // no Validate
    EXPECT_EQ(f.description.text(), QStringLiteral("theirs"));
    EXPECT_EQ(ui::checkValue(&f.active), 0);
    EXPECT_TRUE(f.ds.dataChanged(&f.active));
    EXPECT_FALSE(f.ds.dataChanged(&f.description));
    {
        db::Database b = db::Database::open(f.dir.filePath(QStringLiteral("b.mdb")));
        db::Recordset rs = b.openQuery(QStringLiteral("SELECT * FROM Card WHERE [Card Number] = 'C3'"));
        // Active is still true, so the refused store wrote nothing at all.
        EXPECT_EQ(rs.value(QStringLiteral("Active")).toBool(), true);
    }
    // Only the check box is still marked, so only Active is written and "theirs" survives.
    f.ds.updateRecord();
    EXPECT_TRUE(f.trace.isEmpty());
    EXPECT_FALSE(f.ds.dataChanged());
    db::Database b = db::Database::open(f.dir.filePath(QStringLiteral("b.mdb")));
    db::Recordset rs = b.openQuery(QStringLiteral("SELECT * FROM Card WHERE [Card Number] = 'C3'"));
    EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(rs.value(QStringLiteral("Active")).toBool(), false);
}

TEST(DataSource, UpdateControlsDropsTheEditsAndAStoreErrorReachesTheCaller)
{
    Fixture f;
    f.description.setText(QStringLiteral("typed"));
    // updateControls rereads the record, drops the typed text and clears every mark.
    f.ds.updateControls();
    EXPECT_EQ(f.description.text(), QStringLiteral("dB2"));
    EXPECT_FALSE(f.ds.dataChanged());

    // A duplicate key refused by the layer: the move does not happen and the
    // box keeps what the operator typed.
    f.number.setText(QStringLiteral("A1"));
    // A1 already exists, so the store before the move fails with 3022. The position stays at 1
    // (B2) and the edit stays marked.
    EXPECT_DB_ERROR(3022, f.ds.moveNext());
    EXPECT_EQ(f.number.text(), QStringLiteral("A1"));
    EXPECT_EQ(f.ds.recordset().absolutePosition(), 1);
    EXPECT_TRUE(f.ds.dataChanged());
}

// Another connection of the program (a menu command's, a scheduled job's)
// writes the record shown: updateControls and every move show it as stored.
TEST(DataSource, ShowsWhatAnotherConnectionStored)
{
    Fixture f; // on B2, its page read
    db::Database other = db::Database::open(f.dir.filePath(QStringLiteral("b.mdb")));
    auto write = [&](const char *description, bool active) {
        other.execute(QStringLiteral("UPDATE Card SET Description = ?, Active = ? WHERE [Card Number] = 'B2'"),
                      {QString::fromLatin1(description), active});
    };
    write("theirs", false);
    // The record is reread from the file, not from the page the fixture read earlier.
    f.ds.updateControls();
    EXPECT_EQ(f.description.text(), QStringLiteral("theirs"));
    EXPECT_EQ(ui::checkValue(&f.active), 0);
    EXPECT_FALSE(f.ds.dataChanged());

    write("again", true);
    // Moving away and back to B2 shows the second write.
    f.ds.moveNext();
    f.ds.movePrevious();
    EXPECT_EQ(f.description.text(), QStringLiteral("again"));
    EXPECT_EQ(ui::checkValue(&f.active), 1);

    // The record deleted meanwhile shows empty rather than as it was.
    other.execute(QStringLiteral("DELETE FROM Card WHERE [Card Number] = 'B2'"));
    // Rereading a deleted record empties the boxes.
    f.ds.updateControls();
    EXPECT_EQ(f.description.text(), QString());
}

TEST(DataSource, BarRaisesMouseDownBeforeItMoves)
{
    Fixture f;
    ui::DataControlBar bar;
    bar.setCaption(QStringLiteral("Cards / Keys"));
    bar.setDataSource(&f.ds);
    // The press is traced as "M<button>", so the trace shows its order against Validate and
    // reposition.
    f.ds.onMouseDown = [&](int button, int, int, int) { f.trace << QStringLiteral("M%1").arg(button); };

    QToolButton *next = bar.nextButton();
    // Both events are sent at the button's centre, so the press lands on it.
    const QPointF at(next->width() / 2.0, next->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, next->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(next, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, next->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(next, &release);
    // Button 1 (left) is reported on press, before the move's Validate(3) and "R".
    EXPECT_EQ(f.trace.join(QLatin1Char(' ')), QStringLiteral("M1 V3,0 R"));
    EXPECT_EQ(f.number.text(), QStringLiteral("C3"));

    // At the last record the next arrow does nothing further.
    f.trace.clear();
    // On C3, next and last raise no events at all, not even Validate.
    bar.next();
    bar.last();
    EXPECT_TRUE(f.trace.isEmpty());
    bar.first();
    // The first arrow still moves, from C3 back to A1.
    EXPECT_EQ(f.number.text(), QStringLiteral("A1"));
}

TEST(DataSource, MaskedBoxesAndEmptyTexts)
{
    Fixture f;
    ui::MaskedEdit box;
    box.setMask(QStringLiteral("AA"));
    // Binding shows B2 through the "AA" mask without marking the box.
    f.ds.bind(&box, QStringLiteral("Card Number"));
    EXPECT_EQ(box.text(), QStringLiteral("B2"));
    EXPECT_FALSE(f.ds.dataChanged());
    f.description.clear(); // an empty box stores "" in a text field that takes it
    f.ds.updateRecord();
    EXPECT_EQ(f.ds.recordset().value(QStringLiteral("Description")).toString(), QString());
    // The empty box is stored as an empty string, not as null.
    EXPECT_FALSE(f.ds.recordset().value(QStringLiteral("Description")).isNull());
}

} // namespace
