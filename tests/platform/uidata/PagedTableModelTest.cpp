// The paged grid model: pages from both ends and the middle before the count
// is known, a bounded cache, writes through the layer's checks, and another
// connection working beside it.

#include "../db/DbTestSupport.h"

#include "platform/db/Error.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/PagedTableModel.h"
#include "tests/support/OtherProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <sqlite3.h>

using namespace dbtest;

namespace {

class PagedModel : public ::testing::Test {
protected:
    ui::ScopedFakeServices scoped;
    ui::FakeServices &fake = scoped.fake;
    QTemporaryDir dir;
    QString path;

    // Readings: Key "K<x>" (unique), N = (7x mod rows) + 1 for x = 1..rows,
    // so stored order differs from N's.
    void make(int rows)
    {
        path = dir.filePath(QStringLiteral("t.mdb"));
        QFile::remove(path);
        db::Database b = db::Database::create(path);
        db::TableDef t;
        t.name = QStringLiteral("Readings");
        t.fields = {text(QStringLiteral("Key"), 8, true, false), field(QStringLiteral("N"), db::FieldType::Long),
                    text(QStringLiteral("Numeric Date"), 8)};
        t.indexes = {{QStringLiteral("Key"), {{QStringLiteral("Key"), false}}, true, true, false},
                     {QStringLiteral("N"), {{QStringLiteral("N"), false}}, false, false, false}};
        b.createTable(t);
        b.execute(QStringLiteral("INSERT INTO \"Readings\" (\"Key\", \"N\", \"Numeric Date\") "
                                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                 "SELECT 'K' || x, (x * 7) % ? + 1, '2024' FROM c"),
                  {rows, rows});
    }

    static int n(const ui::PagedTableModel &m, int row) { return m.data(m.index(row, 1)).toInt(); }
};

TEST_F(PagedModel, PagesAtBothEndsAndTheMiddleBeforeTheCount)
{
    make(1001); // 7 divides 1001: N repeats, so ties are broken by rowid
    for (bool byN : {false, true}) {
        SCOPED_TRACE(byN ? "by N descending, as numbers" : "stored order");
        ui::PagedTableModel m;
        std::vector<ui::PagedTableModel::OrderField> order;
        if (byN)
            order = {{QStringLiteral("N"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}};
        ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings"), order));
        EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Key"));
        EXPECT_FALSE(m.countKnown());
        EXPECT_EQ(m.rowCount(), ui::PagedTableModel::kPageRows);
        m.finishCount();
        ASSERT_EQ(m.rowCount(), 1001);

        db::Database b = db::Database::open(path, db::Database::OpenMode::ReadOnly);
        auto all = b.openQuery(byN ? QStringLiteral("SELECT * FROM \"Readings\" ORDER BY \"N\" DESC, rowid")
                                   : QStringLiteral("SELECT * FROM \"Readings\""));
        std::vector<int> want;
        for (; !all.eof(); all.moveNext())
            want.push_back(all.value(1).toInt());
        // The last screen, the middle, the first, then far apart both ways.
        for (int row : {1000, 990, 500, 501, 0, 63, 64, 999, 2, 700, 300})
            EXPECT_EQ(n(m, row), want[size_t(row)]) << row;
        for (int row = 0; row < 1001; row += 7)
            n(m, row);
        EXPECT_LE(m.cachedPages(), ui::PagedTableModel::kMaxPages);
    }
}

// An order no index serves is sorted once, in steps, before the first screen
// shows: the grid opens with all its rows.
TEST_F(PagedModel, AnOrderNoIndexServesIsSortedOnceAtOpening)
{
    make(20000);
    ui::PagedTableModel m;
    ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings"),
                           {{QStringLiteral("N"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsText}}));
    EXPECT_TRUE(m.countKnown());
    EXPECT_EQ(m.rowCount(), 20000);
    EXPECT_EQ(m.data(m.index(0, 1)).toInt(), 1);
    EXPECT_EQ(m.data(m.index(1, 1)).toInt(), 10); // as text
    EXPECT_EQ(m.data(m.index(19999, 1)).toInt(), 9999);
}

// Another connection (or program) writes while a grid of several pages is
// open, some of them read: the grid keeps the rows it opened with, each once
// and in their order, shows what is stored in them and a deleted row as
// "#Deleted" in its place, also when a row added after it would once have
// taken its number.
TEST_F(PagedModel, OtherWritersNeitherRepeatNorHideRows)
{
    constexpr int kRows = 400; // over six pages
    using Rowids = std::vector<qint64>;
    struct Writer {
        const char *name;
        int added; // rows stored after the grid opened
        bool otherProgram;
        // Writes beside the open grid; returns the rows opened that are gone.
        std::function<Rowids(db::Database &, const Rowids &opened)> write;
    };
    auto del = [](db::Database &b, qint64 rowid) { b.execute(QStringLiteral("DELETE FROM Readings WHERE rowid = ?"), {rowid}); };
    auto deleteLastAddOne = [](db::Database &b) {
        b.execute(QStringLiteral("DELETE FROM Readings WHERE rowid = (SELECT max(rowid) FROM Readings)"));
        b.execute(QStringLiteral("INSERT INTO Readings (Key, N) VALUES ('Z', -7)"));
    };
    auto lastOf = [](const Rowids &o) { return Rowids{*std::max_element(o.begin(), o.end())}; };
    const Writer writers[] = {
        {"deletes inside the pages read", 0, false,
         [&](db::Database &b, const Rowids &o) {
             Rowids gone;
             for (int at : {10, 11, 15, 64, 100}) {
                 del(b, o[size_t(at)]);
                 gone.push_back(o[size_t(at)]);
             }
             return gone;
         }},
        {"deletes past the pages read", 0, false,
         [&](db::Database &b, const Rowids &o) {
             Rowids gone;
             for (int at : {300, 301, 302, 399}) {
                 del(b, o[size_t(at)]);
                 gone.push_back(o[size_t(at)]);
             }
             return gone;
         }},
        {"a sort-key update", 0, false,
         [](db::Database &b, const Rowids &o) {
             b.execute(QStringLiteral("UPDATE Readings SET N = -5 WHERE rowid = ?"), {o[20]});
             return Rowids{};
         }},
        {"the last row deleted and a row added", 1, false,
         [&](db::Database &b, const Rowids &o) {
             deleteLastAddOne(b);
             return lastOf(o);
         }},
        {"the last row deleted and a row added, by another program", 1, true,
         [&](db::Database &, const Rowids &o) {
             EXPECT_TRUE(testsupport::writeElsewhere(true, [&] {
                 db::Database b = db::Database::open(path);
                 deleteLastAddOne(b);
             }));
             return lastOf(o);
         }},
    };
    struct Order {
        const char *name;
        std::vector<ui::PagedTableModel::OrderField> fields;
        const char *orderBy;
    };
    const Order orders[] = {
        {"stored order", {}, "rowid"},
        {"N descending, by its index", {{QStringLiteral("N"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}},
         "N DESC, rowid"},
        {"N as text, sorted", {{QStringLiteral("N"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsText}},
         "CAST(N AS TEXT), rowid"},
    };
    for (const Order &o : orders) {
        for (const Writer &w : writers) {
            SCOPED_TRACE(std::string(o.name) + ", " + w.name);
            make(kRows);
            db::Database other = db::Database::open(path);
            Rowids opened;
            auto all = other.openQuery(QStringLiteral("SELECT rowid AS r FROM Readings ORDER BY %1").arg(QLatin1String(o.orderBy)));
            for (; !all.eof(); all.moveNext())
                opened.push_back(all.value(0).toLongLong());

            ui::PagedTableModel m;
            ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings"), o.fields));
            m.finishCount();
            for (int row = 0; row < 3 * ui::PagedTableModel::kPageRows; ++row)
                (void)m.data(m.index(row, 1));

            const Rowids gone = w.write(other, opened);
            // The program's own writes drop the pages read; another
            // program's show once the pages are read again.
            if (w.otherProgram)
                m.dropPages();

            ASSERT_EQ(m.rowCount(), kRows);
            const Rowids shown = m.rowids(0, m.rowCount());
            EXPECT_EQ(shown, opened);
            for (int row = 0; row < kRows; ++row) {
                const qint64 rowid = shown[size_t(row)];
                if (std::find(gone.begin(), gone.end(), rowid) != gone.end()) {
                    EXPECT_TRUE(m.rowDeleted(row)) << row;
                    EXPECT_EQ(m.data(m.index(row, 0)).toString(), ui::PagedTableModel::deletedText()) << row;
                    EXPECT_EQ(m.data(m.index(row, 1)).toString(), ui::PagedTableModel::deletedText()) << row;
                } else {
                    EXPECT_FALSE(m.rowDeleted(row)) << row;
                    EXPECT_EQ(m.data(m.index(row, 1)).toInt(),
                              other.queryValue(QStringLiteral("SELECT N FROM Readings WHERE rowid = ?"), {rowid}).toInt())
                        << row;
                }
            }
            EXPECT_EQ(qint64(kRows) - qint64(gone.size()) + w.added,
                      other.queryValue(QStringLiteral("SELECT count(*) FROM Readings")).toLongLong());
        }
    }
}

TEST_F(PagedModel, EditsGoThroughTheLayersChecksBesideAnotherConnection)
{
    make(10);
    ui::PagedTableModel m;
    m.setEditable(true);
    ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings")));
    ASSERT_EQ(m.rowCount(), 10);
    const QString second = m.data(m.index(1, 0)).toString();

    // Another connection commits between our events.
    {
        db::Database other = db::Database::open(path);
        other.execute(QStringLiteral("UPDATE \"Readings\" SET \"N\" = 500 WHERE \"Key\" = ?"), {second});
    }

    struct Case {
        const char *key;
        int refused; // the layer's error number, 0 when stored
    };
    const Case cases[] = {{"K2", db::ErrDuplicateKey}, {"K12345678", db::ErrFieldTooSmall}, {"X9", 0}};
    const QString stored = m.data(m.index(0, 0)).toString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        fake.clear();
        ASSERT_TRUE(m.setData(m.index(0, 0), QString::fromLatin1(c.key)));
        EXPECT_EQ(m.data(m.index(0, 0)).toString(), QString::fromLatin1(c.key)); // pending
        EXPECT_EQ(m.submit(), c.refused == 0);
        if (c.refused) {
            ASSERT_EQ(fake.boxes.size(), 1u);
            EXPECT_EQ(fake.boxes[0].text, db::makeError(c.refused).description());
            // The typing stays, to be corrected; the file keeps what it held.
            EXPECT_EQ(m.pendingRow(), 0);
            EXPECT_EQ(m.data(m.index(0, 0)).toString(), QString::fromLatin1(c.key));
            db::Database b = db::Database::open(path, db::Database::OpenMode::ReadOnly);
            EXPECT_EQ(b.queryValue(QStringLiteral("SELECT \"Key\" FROM \"Readings\" ORDER BY rowid")).toString(),
                      stored);
        } else {
            EXPECT_TRUE(fake.boxes.empty());
            EXPECT_EQ(m.data(m.index(0, 0)).toString(), QString::fromLatin1(c.key));
        }
    }
    // Its own edit of the other row keeps what the other connection wrote.
    ASSERT_TRUE(m.setData(m.index(1, 2), QStringLiteral("2025")));
    ASSERT_TRUE(m.submit());
    db::Database b = db::Database::open(path, db::Database::OpenMode::ReadOnly);
    EXPECT_EQ(b.queryValue(QStringLiteral("SELECT \"N\" FROM \"Readings\" WHERE \"Key\" = ?"), {second}).toInt(), 500);
}

// A row another connection or program changed after the grid showed it is
// refused, as the forms refuse it: nothing is written over the newer values,
// the typed cell stays pending over the row as stored now, and the next try
// writes it there.
TEST_F(PagedModel, RowChangedElsewhereSinceShownIsRefusedAndTheTypingStaysPending)
{
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        make(3);
        ui::PagedTableModel m;
        m.setEditable(true);
        ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings")));
        const QString key = m.data(m.index(0, 0)).toString();
        ASSERT_NE(m.data(m.index(0, 1)).toInt(), 500);
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, [&] {
            db::Database::open(path).execute(QStringLiteral("UPDATE \"Readings\" SET \"N\" = 500 WHERE \"Key\" = ?"),
                                             {key});
        }));
        fake.clear();
        ASSERT_TRUE(m.setData(m.index(0, 2), QStringLiteral("2030")));
        EXPECT_FALSE(m.submit());
        EXPECT_EQ(fake.boxTexts(), QStringList({db::makeError(db::ErrDataChanged).description()}));
        EXPECT_EQ(m.pendingRow(), 0);
        EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("2030"));
        EXPECT_EQ(m.data(m.index(0, 1)).toInt(), 500);
        auto stored = [&](const char *field) {
            return db::Database::open(path, db::Database::OpenMode::ReadOnly)
                .queryValue(QStringLiteral("SELECT \"%1\" FROM \"Readings\" WHERE \"Key\" = ?").arg(QLatin1String(field)),
                            {key});
        };
        EXPECT_EQ(stored("Numeric Date").toString(), QStringLiteral("2024"));

        fake.clear();
        EXPECT_TRUE(m.submit());
        EXPECT_TRUE(fake.boxes.empty());
        EXPECT_EQ(m.pendingRow(), -1);
        EXPECT_EQ(stored("Numeric Date").toString(), QStringLiteral("2030"));
        EXPECT_EQ(stored("N").toInt(), 500);
    }
}

// A cell typed while another program holds the file stays typed and
// pending, not reverted: the next try writes it. No other row's typing is
// taken until it is written.
TEST_F(PagedModel, TypingRefusedForAHeldFileStaysPending)
{
    make(3);
    const int timeout = db::setBusyTimeout(0);
    ui::PagedTableModel m;
    m.setEditable(true);
    ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings")));
    db::setBusyTimeout(timeout);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(m.setData(m.index(0, 2), QStringLiteral("2030")));
    EXPECT_FALSE(m.submit());
    EXPECT_EQ(fake.boxTexts(), QStringList({db::makeError(db::ErrLocked).description()}));
    EXPECT_EQ(m.pendingRow(), 0);
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("2030"));
    EXPECT_FALSE(m.setData(m.index(1, 2), QStringLiteral("2031")));
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("2030"));
    sqlite3_close(holder);
    EXPECT_TRUE(m.submit());
    db::Database b = db::Database::open(path, db::Database::OpenMode::ReadOnly);
    EXPECT_EQ(b.queryValue(QStringLiteral("SELECT \"Numeric Date\" FROM \"Readings\" WHERE \"Key\" = 'K1'")).toString(),
              QStringLiteral("2030"));
}

TEST_F(PagedModel, CellEditorsRaiseKeyPressEditAndHideColumnsByHeader)
{
    make(5);
    ui::PagedTableModel m;
    m.setEditable(true);
    ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings")));
    QStringList seen;
    m.onKeyPressEdit = [&](int row, int col, int &k) {
        seen << QStringLiteral("%1,%2,%3").arg(row).arg(col).arg(k);
        if (k < '0' || k > '9')
            k = 0;
    };
    QTableView view;
    ui::showPagedTable(&view, &m);
    ui::hideColumns(&view, {QStringLiteral("numeric DATE")});
    EXPECT_TRUE(view.isColumnHidden(2));
    EXPECT_FALSE(view.isColumnHidden(1));
    view.show();
    view.edit(m.index(3, 1));
    QLineEdit *editor = view.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    for (const char *k : {"4", "x", "2"}) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(k));
        QApplication::sendEvent(editor, &e);
    }
    EXPECT_EQ(editor->text(), QStringLiteral("42"));
    EXPECT_EQ(seen, (QStringList{"3,1,52", "3,1,120", "3,1,50"}));
}

// Before its keyset is taken a grid holds its first page only: the commands
// that reach the last row or every row wait for the keyset, in any order, and
// land on the real last row or select every row.
TEST_F(PagedModel, LastAndSelectAllBeforeTheKeyset)
{
    make(3000);
    auto key = [](QTableView &v, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::ControlModifier);
        QApplication::sendEvent(&v, &e);
    };
    auto click = [](QWidget *w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    };
    struct Command {
        const char *name;
        std::function<void(QTableView &, ui::DataControlBar &)> run;
        bool selectsAll;
    };
    const Command commands[] = {
        {"the bar's last arrow", [](QTableView &, ui::DataControlBar &bar) { bar.last(); }, false},
        {"Ctrl+End", [&](QTableView &v, ui::DataControlBar &) { key(v, Qt::Key_End); }, false},
        {"Ctrl+A", [&](QTableView &v, ui::DataControlBar &) { key(v, Qt::Key_A); }, true},
        {"the corner button", [&](QTableView &v, ui::DataControlBar &) { click(v.findChild<QAbstractButton *>()); }, true},
    };
    for (bool byN : {false, true}) {
        for (const Command &c : commands) {
            SCOPED_TRACE(std::string(c.name) + (byN ? ", by N's index" : ", stored order"));
            ui::PagedTableModel m;
            std::vector<ui::PagedTableModel::OrderField> order;
            if (byN)
                order = {{QStringLiteral("N"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}};
            ASSERT_TRUE(m.setTable(path, QStringLiteral("Readings"), order));
            QTableView view;
            ui::showPagedTable(&view, &m);
            view.resize(400, 300);
            view.show();
            ui::DataControlBar bar;
            bar.setGrid(&view);
            view.setCurrentIndex(m.index(0, 0));
            ASSERT_FALSE(m.countKnown());
            c.run(view, bar);
            EXPECT_TRUE(m.countKnown());
            ASSERT_EQ(m.rowCount(), 3000);
            if (c.selectsAll) {
                EXPECT_EQ(view.selectionModel()->selectedRows().size(), 3000);
            } else {
                EXPECT_EQ(view.currentIndex().row(), 2999);
                EXPECT_EQ(n(m, 2999), byN ? 1 : (3000 * 7) % 3000 + 1);
            }
        }
    }
}

} // namespace
