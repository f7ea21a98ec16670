// Recordsets over more rows than one window holds: every way of moving
// agrees with the order read whole, whatever the order and with nulls.

#include "DbTestSupport.h"

#include "platform/db/KeySet.h"
#include "platform/db/TablePager.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace dbtest;

namespace {

// The order of the Card table by the terms, the rowid last.
db::detail::OrderSpec cardOrder(const QStringList& terms, const std::vector<bool>& desc)
{
    db::detail::OrderSpec spec;
    spec.from = QStringLiteral("main.\"Card\"");
    spec.rowid = spec.from + QStringLiteral(".rowid");
    spec.terms = terms;
    spec.desc = desc;
    return spec;
}

// Another connection's write, tried once as the first statement of `db`
// that `when` picks starts. With a busy time-out of 0 on the writer it is
// kept out while `db` holds the file.
class WriteAtStatement {
public:
    WriteAtStatement(sqlite3* db, std::function<bool(const QByteArray&)> when, std::function<void()> write)
        : m_db(db), m_when(std::move(when)), m_write(std::move(write))
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &WriteAtStatement::trace, this);
    }
    ~WriteAtStatement() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    WriteAtStatement(const WriteAtStatement&) = delete;
    WriteAtStatement& operator=(const WriteAtStatement&) = delete;
    bool tried() const { return m_tried; }
    bool keptOut() const { return m_keptOut; }
    void write() const { m_write(); }

private:
    static int trace(unsigned, void* self, void*, void* text)
    {
        auto* w = static_cast<WriteAtStatement*>(self);
        if (w->m_tried || !w->m_when(QByteArray(static_cast<const char*>(text))))
            return 0;
        w->m_tried = true;
        try {
            w->m_write();
        } catch (const db::Error&) {
            w->m_keptOut = true;
        }
        return 0;
    }
    sqlite3* m_db;
    std::function<bool(const QByteArray&)> m_when;
    std::function<void()> m_write;
    bool m_tried = false;
    bool m_keptOut = false;
};

class DbWindows : public ::testing::Test {
protected:
    QTemporaryDir dir;
    db::Database base;
    static constexpr int kRows = 700; // several windows

    void SetUp() override
    {
        base = db::Database::create(dir.filePath(QStringLiteral("w.mdb")));
        db::TableDef t = cardTable();
        t.indexes.push_back({QStringLiteral("ByCount"), {{QStringLiteral("Count"), true}, {QStringLiteral("Description"), false}}, false, false, false});
        base.createTable(t);
        auto rs = base.openTable(QStringLiteral("Card"));
        base.beginTrans();
        for (int i = 0; i < kRows; ++i) {
            rs.addNew();
            rs.setValue(QStringLiteral("Card Number"), QStringLiteral("N%1").arg((i * 7919) % kRows, 4, 10, QLatin1Char('0')));
            // Many equal counts and some nulls, so ties and nulls cross window edges.
            rs.setValue(QStringLiteral("Count"), i % 5 == 0 ? QVariant() : QVariant(i % 37));
            rs.setValue(QStringLiteral("Description"), i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("d%1").arg(i % 11)));
            rs.update();
        }
        base.commitTrans();
    }

    // The expected order, read whole with the engine's own sort.
    std::vector<qint64> expected(const QString& orderBy, const QString& where = QString(), const QVariantList& params = {})
    {
        auto q = base.openQuery(QStringLiteral("SELECT rowid AS r FROM \"Card\"%1 ORDER BY %2")
                                    .arg(where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where, orderBy),
                                params);
        std::vector<qint64> out;
        for (; !q.eof(); q.moveNext())
            out.push_back(q.value(0).toLongLong());
        return out;
    }

    static void checkWalks(db::Recordset& rs, const std::vector<qint64>& want)
    {
        ASSERT_EQ(rs.recordCount(), int(want.size()));
        std::vector<qint64> got;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            got.push_back(rs.bookmark());
        EXPECT_EQ(got, want);
        got.clear();
        for (rs.moveLast(); !rs.bof(); rs.movePrevious())
            got.push_back(rs.bookmark());
        std::reverse(got.begin(), got.end());
        EXPECT_EQ(got, want);
        // Positions: from either end, by jumps, and of a bookmarked row.
        for (int p : {0, 1, 63, 64, 65, 300, int(want.size()) - 65, int(want.size()) - 1}) {
            rs.setAbsolutePosition(p);
            EXPECT_EQ(rs.bookmark(), want[size_t(p)]) << p;
            EXPECT_EQ(rs.absolutePosition(), p);
            EXPECT_EQ(rs.rowidAt(p), want[size_t(p)]);
        }
        rs.moveLast();
        EXPECT_EQ(rs.absolutePosition(), int(want.size()) - 1);
        rs.setBookmark(want[400]);
        EXPECT_EQ(rs.absolutePosition(), 400);
        rs.movePrevious();
        EXPECT_EQ(rs.bookmark(), want[399]);
        const auto page = rs.page(int(want.size()) - 10, 20);
        EXPECT_EQ(page.size(), 10u);
    }
};

TEST_F(DbWindows, EveryOrderWalksAsReadWhole)
{
    {
        SCOPED_TRACE("stored order");
        auto rs = base.openTable(QStringLiteral("Card"));
        checkWalks(rs, expected(QStringLiteral("rowid")));
    }
    {
        SCOPED_TRACE("key index");
        auto rs = base.openTable(QStringLiteral("Card"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        checkWalks(rs, expected(QStringLiteral("\"Card Number\", rowid")));
    }
    {
        SCOPED_TRACE("index with a descending field and nulls");
        auto rs = base.openTable(QStringLiteral("Card"));
        rs.setIndex(QStringLiteral("ByCount"));
        checkWalks(rs, expected(QStringLiteral("\"Count\" DESC, \"Description\", rowid")));
    }
    {
        SCOPED_TRACE("query in rowid order");
        auto rs = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" ORDER BY rowid"));
        checkWalks(rs, expected(QStringLiteral("rowid")));
    }
    {
        SCOPED_TRACE("query in an order no index serves, read once and sorted once");
        auto rs = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" ORDER BY \"Description\" DESC, \"Count\""));
        checkWalks(rs, expected(QStringLiteral("\"Description\" DESC, \"Count\", rowid")));
    }
    {
        SCOPED_TRACE("query written with a closing semicolon");
        auto rs = base.openQuery(QStringLiteral("SELECT * FROM [Card] WHERE [Count] IS NOT NULL;"));
        checkWalks(rs, expected(QStringLiteral("rowid"), QStringLiteral("\"Count\" IS NOT NULL")));
    }
    {
        SCOPED_TRACE("query with a condition and nulls first");
        auto rs = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" WHERE \"Card Number\" > ? ORDER BY [Description], \"Count\" DESC"),
                                 {QStringLiteral("N0050")});
        checkWalks(rs, expected(QStringLiteral("\"Description\", \"Count\" DESC, rowid"), QStringLiteral("\"Card Number\" > ?"),
                                {QStringLiteral("N0050")}));
    }
}

TEST_F(DbWindows, FindSeekAndDeletesAcrossWindows)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    rs.setIndex(QStringLiteral("ByCount"));
    const auto want = expected(QStringLiteral("\"Count\" DESC, \"Description\", rowid"));
    const db::Criteria d5 = {{QStringLiteral("Description"), db::Op::Equal, QStringLiteral("D5")}};
    std::vector<qint64> hits;
    for (bool ok = rs.findFirst(d5); ok; ok = rs.findNext(d5))
        hits.push_back(rs.bookmark());
    std::vector<qint64> backwards;
    for (bool ok = rs.findLast(d5); ok; ok = rs.findPrevious(d5))
        backwards.push_back(rs.bookmark());
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(hits, backwards);
    ASSERT_GT(hits.size(), 30u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_LT(std::find(want.begin(), want.end(), hits[i - 1]), std::find(want.begin(), want.end(), hits[i]));

    // Seek lands in the middle; the walk goes on from there.
    ASSERT_TRUE(rs.seek(db::Op::Equal, {20}));
    const int at = rs.absolutePosition();
    EXPECT_EQ(rs.bookmark(), want[size_t(at)]);
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 20);
    rs.moveNext();
    EXPECT_EQ(rs.bookmark(), want[size_t(at) + 1]);

    // Deleting every other row of a stretch that crosses windows.
    rs.setAbsolutePosition(50);
    std::vector<qint64> left(want.begin(), want.begin() + 50);
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) {
            rs.deleteCurrent();
            EXPECT_DB_ERROR(db::ErrRecordDeleted, rs.value(0));
        } else {
            left.push_back(want[size_t(50 + i)]);
        }
        rs.moveNext();
    }
    left.insert(left.end(), want.begin() + 150, want.end());
    checkWalks(rs, left);
}

// Enough rows for the keyset to take the other thread a while.
void grow(db::Database& base, int rows)
{
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\", \"Count\") "
                                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                "SELECT 'B' || x, 'e' || (x % 13), (x * 31) % 97 FROM c"),
                 {rows});
}

// Walking a whole set in either direction reads each row a bounded number of
// times: every window starts at its key, Nulls of the first term included
// (counted by the engine's own steps of its statements).
TEST_F(DbWindows, EveryWindowStartsAtItsKey)
{
    grow(base, 20000);
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    struct Case {
        const char* name;
        QStringList terms;
        std::vector<bool> desc;
        bool forward;
    };
    const Case cases[] = {
        {"stored order, backward", {}, {}, false},
        {"stored order, forward", {}, {}, true},
        {"count descending with Nulls, forward", {QStringLiteral("\"Count\"")}, {true}, true},
        {"count descending with Nulls, backward", {QStringLiteral("\"Count\"")}, {true}, false},
        {"count ascending with Nulls, backward", {QStringLiteral("\"Count\"")}, {false}, false},
        {"count descending then description, forward", {QStringLiteral("\"Count\""), QStringLiteral("\"Description\"")}, {true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = db::detail::openConnection(path, true);
        db::detail::OrderSpec spec = cardOrder(c.terms, c.desc);
        db::detail::KeySet ks;
        ks.openLazy(conn.get(), spec);
        int rows = 0;
        if (c.forward) {
            for (ks.toFirst(); ks.onRow(); ks.next())
                ++rows;
        } else {
            for (ks.toLast(); ks.onRow(); ks.previous())
                ++rows;
        }
        ASSERT_EQ(rows, kRows + 20000);
        qint64 steps = 0;
        for (sqlite3_stmt* s : std::as_const(conn->cache))
            steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
        EXPECT_LT(steps / rows, 300) << steps;
    }
}

TEST_F(DbWindows, PagerKeysetHoldsTheRowsOfItsOpening)
{
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    // Rows another connection adds after opening stay out, whether the keyset
    // read on the other thread could see them or not.
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        db::TablePager pager(path, QStringLiteral("Card"), {{QStringLiteral("Count"), true}});
        if (ahead)
            pager.readKeysAhead();
        for (int i = 0; i < 3; ++i)
            base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES ('NEW%1', 99)").arg(i));
        EXPECT_FALSE(pager.countKnown());
        EXPECT_EQ(pager.count(), kRows);
        EXPECT_TRUE(pager.countKnown());
        for (const QVariantList& row : pager.page(0, 10))
            EXPECT_FALSE(row[0].toString().startsWith(QStringLiteral("NEW")));
        pager.reset();
        EXPECT_EQ(pager.count(), kRows + 3);
        base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Card Number\" LIKE 'NEW%'"));
    }
    // A pager closed while its keyset is read leaves nothing running that
    // needs it.
    grow(base, 30000);
    for (int i = 0; i < 3; ++i) {
        db::TablePager pager(path, QStringLiteral("Card"), {{QStringLiteral("Description"), false, true}});
        pager.readKeysAhead();
        if (i == 2)
            while (!pager.keysReady())
                QThread::yieldCurrentThread();
    }
}

TEST_F(DbWindows, PagerPagesByPositionInEveryOrder)
{
    // Rowids far apart, one of them past four bytes and one below zero.
    for (const char* row : {"50000000, 'FAR', 1", "5000000000, 'FARTHER', 2", "-5, 'BELOW', 3"})
        base.execute(QStringLiteral("INSERT INTO \"Card\" (rowid, \"Card Number\", \"Count\") VALUES (%1)").arg(QLatin1String(row)));
    grow(base, 20000);
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    struct Case {
        const char* name;
        std::vector<db::TablePager::Term> order;
        QString orderBy;
        bool sorted; // no index serves it
    };
    const Case cases[] = {
        {"stored order", {}, QStringLiteral("rowid"), false},
        {"count descending", {{QStringLiteral("Count"), true, true}}, QStringLiteral("\"Count\" DESC, rowid"), false},
        {"count as text", {{QStringLiteral("Count"), false}}, QStringLiteral("CAST(\"Count\" AS TEXT), rowid"), true},
        {"description as numbers", {{QStringLiteral("Description"), false, true}},
         QStringLiteral("CAST(\"Description\" AS REAL), rowid"), true},
    };
    for (const Case& c : cases) {
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", keyset read ahead" : ", keyset read here"));
            const auto want = expected(c.orderBy);
            const int n = int(want.size());
            db::TablePager pager(path, QStringLiteral("Card"), c.order);
            // The first page comes before the keyset, unless the order needs
            // the sort that fixes the keyset: the table is then read once.
            std::vector<qint64> ids;
            ASSERT_EQ(pager.page(0, 10, &ids).size(), 10u);
            EXPECT_EQ(ids, std::vector<qint64>(want.begin(), want.begin() + 10));
            EXPECT_EQ(pager.countKnown(), c.sorted);
            if (ahead) {
                pager.readKeysAhead();
                while (!pager.countAtOnce())
                    QThread::yieldCurrentThread();
                EXPECT_EQ(*pager.countAtOnce(), n);
                if (!c.sorted) {
                    // The count comes first; the last rows are read from the end.
                    pager.page(n - 3, 3, &ids);
                    EXPECT_EQ(ids, std::vector<qint64>(want.end() - 3, want.end()));
                    EXPECT_FALSE(pager.countKnown());
                }
                while (!pager.keysReady())
                    QThread::yieldCurrentThread();
            }
            EXPECT_EQ(pager.count(), n);
            for (int first : {0, 1, 8191, 10000, n - 64, n - 1}) {
                const auto rows = pager.page(first, 3, &ids);
                EXPECT_EQ(ids, std::vector<qint64>(want.begin() + first, want.begin() + std::min(n, first + 3))) << first;
                EXPECT_EQ(rows.size(), ids.size());
                EXPECT_EQ(pager.rowids(first, 3), ids);
            }
        }
    }
    EXPECT_THROW(db::TablePager(path, QStringLiteral("Nope")), db::Error);
}

// Long orders are read in steps that let go of the file: another connection
// that never waits for a lock writes between every two of them, and the keys
// are still those of the engine's own ORDER BY over the rows of the start,
// text compared with the program's collation.
TEST_F(DbWindows, KeysAreReadInStepsThatLetWritersIn)
{
    grow(base, 4 * db::detail::kKeyStepRows);
    int t = 0;
    for (const char* d : {"A", "a", "B", "b", "\xc3\x89z", "ez", "Ez", "Z"})
        base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\", \"Count\") VALUES (?, ?, 3)"),
                     {QStringLiteral("T%1").arg(t++), QString::fromUtf8(d)});
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    struct Case {
        const char* name;
        QStringList terms;
        std::vector<bool> desc;
        QString where;
        QString orderBy;
    };
    const Case cases[] = {
        {"stored order", {}, {}, {}, QStringLiteral("rowid")},
        {"stored order with a condition", {}, {}, QStringLiteral("\"Count\" > 50"), QStringLiteral("rowid")},
        {"text descending, with Nulls", {QStringLiteral("\"Description\"")}, {true}, {}, QStringLiteral("\"Description\" DESC, rowid")},
        {"count as text, then text, with a condition",
         {QStringLiteral("CAST(\"Count\" AS TEXT)"), QStringLiteral("main.\"Card\".\"Description\"")},
         {false, true},
         QStringLiteral("\"Count\" IS NOT NULL"),
         QStringLiteral("CAST(\"Count\" AS TEXT), \"Description\" DESC, rowid")},
        {"by an index", {QStringLiteral("\"Count\""), QStringLiteral("\"Description\"")}, {true, false}, {},
         QStringLiteral("\"Count\" DESC, \"Description\", rowid")},
        // One term of whole numbers is sorted as read; another kind of value
        // met on the way hands the rows read so far to the engine's sort.
        {"whole numbers with Nulls", {QStringLiteral("\"Count\"")}, {false}, {}, QStringLiteral("\"Count\", rowid")},
        {"whole numbers descending, with a condition", {QStringLiteral("\"Count\"")}, {true}, QStringLiteral("\"Count\" <> 3"),
         QStringLiteral("\"Count\" DESC, rowid")},
        {"whole numbers, then text", {QStringLiteral("CASE WHEN rowid > 6000 THEN 'x' || \"Count\" ELSE \"Count\" END")}, {true}, {},
         QStringLiteral("CASE WHEN rowid > 6000 THEN 'x' || \"Count\" ELSE \"Count\" END DESC, rowid")},
        {"fractions", {QStringLiteral("\"Count\" / 2.0")}, {false}, {}, QStringLiteral("\"Count\" / 2.0, rowid")},
        // Whole numbers and reals compare by value, exactly where a real
        // cannot hold the whole number.
        {"whole numbers, reals and Nulls", {QStringLiteral("CASE WHEN rowid % 3 = 0 THEN \"Count\" WHEN rowid % 3 = 1 THEN \"Count\" + 0.5 ELSE \"Count\" * 1.0 END")},
         {true}, {}, QStringLiteral("CASE WHEN rowid % 3 = 0 THEN \"Count\" WHEN rowid % 3 = 1 THEN \"Count\" + 0.5 ELSE \"Count\" * 1.0 END DESC, rowid")},
        {"whole numbers past a real's precision",
         {QStringLiteral("CASE WHEN rowid % 2 = 0 THEN 9007199254740992 + \"Count\" % 3 ELSE 9007199254740992.0 + \"Count\" % 3 END")},
         {false}, {}, QStringLiteral("CASE WHEN rowid % 2 = 0 THEN 9007199254740992 + \"Count\" % 3 ELSE 9007199254740992.0 + \"Count\" % 3 END, rowid")},
        {"two terms of whole numbers", {QStringLiteral("\"Count\" % 4"), QStringLiteral("\"Count\"")}, {false, true}, {},
         QStringLiteral("\"Count\" % 4, \"Count\" DESC, rowid")},
        {"two terms, the second text further on",
         {QStringLiteral("\"Count\" % 4"), QStringLiteral("CASE WHEN rowid > 9000 THEN 'x' || \"Count\" ELSE \"Count\" END")},
         {true, false},
         {},
         QStringLiteral("\"Count\" % 4 DESC, CASE WHEN rowid > 9000 THEN 'x' || \"Count\" ELSE \"Count\" END, rowid")},
    };
    const int previous = db::setBusyTimeout(0);
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<qint64> want = expected(c.orderBy, c.where);
        auto conn = db::detail::openConnection(path, true);
        db::detail::OrderSpec spec = cardOrder(c.terms, c.desc);
        spec.where = c.where;
        for (const QString& t : c.terms)
            spec.collations << db::detail::termCollation(*conn->table(QStringLiteral("Card")), t);
        int steps = 0;
        const db::detail::RowidList keys =
            db::detail::readOrderedKeys(*conn, spec, db::detail::maxRowidOf(*conn, spec), [&] {
                // Rows added now lie past the set; a change of another field shows in no order.
                ++steps;
                other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES (?, 1)"),
                              {QStringLiteral("W%1").arg(steps)});
                other.execute(QStringLiteral("UPDATE \"Card\" SET \"Card Number\" = 'U' || rowid WHERE rowid = ?"), {steps});
            });
        EXPECT_GE(steps, 3);
        std::vector<qint64> got(keys.size());
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = keys[i];
        EXPECT_EQ(got, want);
        base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Card Number\" LIKE 'W%'"));
    }
}

// Stored order goes on through other connections' commits a step at a
// time: no row moves in rowid order and rows added lie past the set, so a
// writer that never waits for a lock gets in at every step, and the keys are
// those of the start but the rows deleted before their step was read.
TEST_F(DbWindows, StoredOrderKeysGoOnThroughCommits)
{
    grow(base, 12 * db::detail::kKeyStepRows);
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    const int previous = db::setBusyTimeout(0);
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    std::vector<qint64> want = expected(QStringLiteral("rowid"));
    const size_t rows = want.size();
    auto conn = db::detail::openConnection(path, true);
    const db::detail::OrderSpec spec = cardOrder({}, {});
    int gaps = 0;
    std::vector<qint64> deleted;
    const db::detail::RowidList keys = db::detail::readOrderedKeys(*conn, spec, db::detail::maxRowidOf(*conn, spec), [&] {
        ++gaps;
        other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES (?, 1)"), {QStringLiteral("W%1").arg(gaps)});
        deleted.push_back(want[rows - size_t(gaps)]); // ahead of the walk
        other.execute(QStringLiteral("DELETE FROM \"Card\" WHERE rowid = ?"), {deleted.back()});
    });
    EXPECT_GE(gaps, int(rows / db::detail::kKeyStepRows));
    std::erase_if(want, [&](qint64 r) { return std::find(deleted.begin(), deleted.end(), r) != deleted.end(); });
    std::vector<qint64> got(keys.size());
    for (size_t i = 0; i < got.size(); ++i)
        got[i] = keys[i];
    EXPECT_EQ(got, want);
}

// A Find over a long order goes through it in steps that let go of the file:
// another connection that never waits for a lock adds, changes and deletes
// rows between every two of them, and the row found is the one a plain
// search of the file finds afterwards among the rows of the opening. A
// criterion the order's index answers is found by one statement.
TEST_F(DbWindows, FindGoesThroughLongOrdersInStepsThatLetWritersIn)
{
    grow(base, 4 * db::detail::kKeyStepRows);
    const QString original = dir.filePath(QStringLiteral("w.mdb"));
    struct Order {
        const char* name;
        QStringList terms;
        std::vector<bool> desc;
        QString orderBy;
    };
    const Order orders[] = {
        {"stored order", {}, {}, QStringLiteral("rowid")},
        {"key index", {QStringLiteral("\"Card Number\"")}, {false}, QStringLiteral("\"Card Number\", rowid")},
        {"index with a descending field and Nulls", {QStringLiteral("\"Count\""), QStringLiteral("\"Description\"")}, {true, false},
         QStringLiteral("\"Count\" DESC, \"Description\", rowid")},
    };
    enum Start { FromStart, FromEnd, FromMiddle };
    // What the other connection does between steps: `far` is the last row
    // of the order in the search's direction, `near` the one before it.
    enum Write { Nothing, AddMatching, ChangeFarToMatch, DeleteNearMatch };
    struct Case {
        const char* name;
        Start start;
        Write write;
    };
    const Case cases[] = {
        {"no match, nobody writes", FromStart, Nothing},
        {"no match among the rows of the opening, matching rows added meanwhile", FromStart, AddMatching},
        {"the last row changed to match meanwhile", FromStart, ChangeFarToMatch},
        {"backward, the first row changed to match meanwhile", FromEnd, ChangeFarToMatch},
        {"from a row in the middle, the last row changed to match meanwhile", FromMiddle, ChangeFarToMatch},
        {"the match ahead deleted meanwhile, one further on found", FromStart, DeleteNearMatch},
    };
    for (const Order& o : orders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + ": " + c.name);
            const QString path = dir.filePath(QStringLiteral("f.mdb"));
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(original, path));
            const int previous = db::setBusyTimeout(0);
            db::Database other = db::Database::open(path);
            db::setBusyTimeout(previous);
            auto conn = db::detail::openConnection(path, true);
            db::detail::OrderSpec spec = cardOrder(o.terms, o.desc);
            db::detail::KeySet ks;
            ks.tableSql = spec.from;
            ks.openLazy(conn.get(), spec);
            const qint64 max = ks.maxRowid();
            auto inOrder = [&](const QString& where) {
                std::vector<qint64> out;
                other.readForward(QStringLiteral("SELECT rowid FROM \"Card\" WHERE rowid <= ? AND %1 ORDER BY %2").arg(where, o.orderBy),
                                  {max}, [&](const QVariantList& row) {
                                      out.push_back(row[0].toLongLong());
                                      return true;
                                  });
                return out;
            };
            const std::vector<qint64> all = inOrder(QStringLiteral("1"));
            const bool forward = c.start != FromEnd;
            const qint64 far = forward ? all.back() : all.front();
            const qint64 near = forward ? all[all.size() - 2] : all[1];
            const qint64 middle = all[all.size() / 10];
            if (c.write == DeleteNearMatch)
                other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'Z' WHERE rowid IN (?, ?)"), {near, far});
            if (c.start == FromMiddle) {
                ASSERT_TRUE(ks.locate(middle));
            }
            int steps = 0;
            const auto found = ks.search(
                QStringLiteral("\"Description\" = ?"), [&](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "Z", 1, SQLITE_STATIC); },
                forward, c.start != FromMiddle,
                [&] {
                    ++steps;
                    switch (c.write) {
                    case Nothing: break;
                    case AddMatching:
                        other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\") VALUES (?, 'Z')"),
                                      {QStringLiteral("W%1").arg(steps)});
                        break;
                    case ChangeFarToMatch:
                        other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'Z' WHERE rowid = ?"), {far});
                        break;
                    case DeleteNearMatch: other.execute(QStringLiteral("DELETE FROM \"Card\" WHERE rowid = ?"), {near}); break;
                    }
                },
                10000);
            EXPECT_GE(steps, 3);
            // The plain search, afterwards.
            std::vector<qint64> matches = inOrder(QStringLiteral("\"Description\" = 'Z'"));
            if (c.start == FromMiddle) {
                const auto at = std::find(all.begin(), all.end(), middle);
                std::erase_if(matches, [&](qint64 r) { return std::find(all.begin(), all.end(), r) <= at; });
            }
            if (!forward)
                std::reverse(matches.begin(), matches.end());
            const std::optional<qint64> plain = matches.empty() ? std::nullopt : std::optional<qint64>(matches.front());
            EXPECT_EQ(found, plain);
            if (c.write == ChangeFarToMatch || c.write == DeleteNearMatch) {
                EXPECT_EQ(found, std::optional<qint64>(far));
            }
        }
    }
    // A criterion on the index's first field: one statement finds it.
    auto conn = db::detail::openConnection(original, true);
    const db::detail::OrderSpec spec = cardOrder({QStringLiteral("\"Card Number\"")}, {false});
    db::detail::KeySet ks;
    ks.tableSql = spec.from;
    ks.openLazy(conn.get(), spec);
    int steps = 0;
    const auto found = ks.search(
        QStringLiteral("\"Card Number\" = ?"), [](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "B16000", -1, SQLITE_STATIC); },
        true, true, [&] { ++steps; }, 10000);
    EXPECT_EQ(steps, 0);
    ASSERT_TRUE(found);
    db::Database check = db::Database::open(original);
    EXPECT_EQ(check.queryValue(QStringLiteral("SELECT rowid FROM \"Card\" WHERE \"Card Number\" = 'B16000'")).toLongLong(), *found);
}

// A Find over a keyset held whole (an order the engine sorts) takes the rows
// that match in rowid steps that let go of the file; what another connection
// writes between them shows as a plain search afterwards shows it.
TEST_F(DbWindows, FindOverAKeysetHeldWholeReadsTheMatchesInSteps)
{
    grow(base, 4 * db::detail::kKeyStepRows);
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    const qint64 last = base.queryValue(QStringLiteral("SELECT max(rowid) FROM \"Card\"")).toLongLong();
    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'Z' WHERE rowid IN (5, ?)"), {last - 1});
    const int previous = db::setBusyTimeout(0);
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    auto conn = db::detail::openConnection(path, true);
    int steps = 0;
    const std::vector<qint64> got = db::detail::matchingRowids(
        *conn, QStringLiteral("main.\"Card\""), QStringLiteral("\"Description\" = ?"),
        [](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "Z", 1, SQLITE_STATIC); },
        [&] {
            if (++steps > 1)
                return;
            // Ahead of the steps: one row stops matching, one starts, one is added.
            other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'x' WHERE rowid = ?"), {last - 1});
            other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'Z' WHERE rowid = ?"), {last});
            other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\") VALUES ('W', 'Z')"));
        },
        10000);
    EXPECT_GE(steps, 3);
    std::vector<qint64> plain;
    other.readForward(QStringLiteral("SELECT rowid FROM \"Card\" WHERE \"Description\" = 'Z' ORDER BY rowid"), {},
                      [&](const QVariantList& row) {
                          plain.push_back(row[0].toLongLong());
                          return true;
                      });
    EXPECT_EQ(got, plain);
    EXPECT_EQ(plain.size(), 3u);
}

// A Find in steps gives what one state of the file holds. Another
// connection moves the one marked row, in one commit between two steps, from
// the row the search would reach last to the one it reads first: the search
// starts again and finds it there. A writer that moves the mark at every
// step cannot keep it going: the search then reads in one go, the engine
// finding the matches in one statement (per range of the order) that holds
// the file, and lets go of it.
TEST_F(DbWindows, FindGivesOneStateOfTheRowsWhateverIsCommittedMeanwhile)
{
    grow(base, 4 * db::detail::kKeyStepRows);
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    enum Way { Keyset, HeldWhole }; // KeySet::search; matchingRowids, in rowid order
    struct Case {
        const char* name;
        Way way;
        QStringList terms;
        std::vector<bool> desc;
        QString orderBy;
        bool forward;
        bool everyStep; // the writer moves the mark at every step, between the last two rows
    };
    // The key index: the mark is no term of the order, so no row moves in it.
    const QStringList byIndex{QStringLiteral("\"Card Number\"")};
    const QString byIndexSql = QStringLiteral("\"Card Number\", rowid");
    const Case cases[] = {
        {"stored order", Keyset, {}, {}, QStringLiteral("rowid"), true, false},
        {"stored order, backward", Keyset, {}, {}, QStringLiteral("rowid"), false, false},
        {"by an index", Keyset, byIndex, {false}, byIndexSql, true, false},
        {"by an index, backward", Keyset, byIndex, {false}, byIndexSql, false, false},
        {"by an index, a write at every step", Keyset, byIndex, {false}, byIndexSql, true, true},
        {"a keyset held whole", HeldWhole, {}, {}, QStringLiteral("rowid"), true, false},
        {"a keyset held whole, a write at every step", HeldWhole, {}, {}, QStringLiteral("rowid"), true, true},
    };
    const int previous = db::setBusyTimeout(0);
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    const QString mark = QStringLiteral("UPDATE \"Card\" SET \"Description\" = CASE WHEN rowid = ? THEN 'MARK' END "
                                        "WHERE rowid = ? OR \"Description\" = 'MARK'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> order;
        other.readForward(QStringLiteral("SELECT rowid FROM \"Card\" ORDER BY %1").arg(c.orderBy), {}, [&](const QVariantList& row) {
            order.push_back(row[0].toLongLong());
            return true;
        });
        if (!c.forward)
            std::reverse(order.begin(), order.end());
        const qint64 first = order.front(), last = order.back(), beforeLast = order[order.size() - 2];
        other.execute(mark, {last, last});
        auto conn = db::detail::openConnection(path, true);
        // The statements over the table since the last step.
        int reads = 0;
        sqlite3_trace_v2(
            conn->db, SQLITE_TRACE_STMT,
            [](unsigned, void* count, void*, void* text) {
                const QByteArray sql(static_cast<const char*>(text));
                if (sql.startsWith("SELECT") && sql.contains("\"Card\""))
                    ++*static_cast<int*>(count);
                return 0;
            },
            &reads);
        int moves = 0;
        const std::function<void()> between = [&] {
            reads = 0;
            if (c.everyStep) {
                const qint64 to = moves % 2 == 0 ? beforeLast : last;
                other.execute(mark, {to, to});
            } else if (moves == 0) {
                other.execute(mark, {first, first});
            }
            ++moves;
        };
        const auto condition = QStringLiteral("\"Description\" = ?");
        const auto bind = [](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "MARK", 4, SQLITE_STATIC); };
        std::optional<qint64> found;
        if (c.way == Keyset) {
            db::detail::OrderSpec spec = cardOrder(c.terms, c.desc);
            db::detail::KeySet ks;
            ks.tableSql = spec.from;
            ks.openLazy(conn.get(), spec);
            found = ks.search(condition, bind, c.forward, true, between, 10000);
        } else {
            const std::vector<qint64> got = db::detail::matchingRowids(*conn, QStringLiteral("main.\"Card\""), condition, bind, between, 10000);
            ASSERT_EQ(got.size(), 1u);
            found = got.front();
        }
        EXPECT_GE(moves, 1);
        if (c.everyStep) {
            EXPECT_TRUE(found == last || found == beforeLast) << (found ? *found : -1);
            EXPECT_EQ(reads, 1);
        } else {
            EXPECT_EQ(found, std::optional<qint64>(first));
        }
        // The search let go of the file.
        EXPECT_NO_THROW(other.execute(mark, {first, first}));
    }
}

// A Find that the engine answers at once still reads an order whose Nulls
// form a range of their own in two statements. Another connection tries to
// commit just as the second starts, moving the one marked row from the range
// not yet read into the one already read: the row matches in the file before
// and after that commit, so the Find must find it, whether the commit got in
// or was kept out until the Find let go of the file.
TEST_F(DbWindows, QuickFindOverTwoRangesGivesOneStateOfTheRows)
{
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    const int previous = db::setBusyTimeout(0);
    struct Case {
        const char* name;
        bool descending;    // the order by Count
        QVariant before;    // the marked row's Count, then
        QVariant after;     // as the second range's statement starts
    };
    const Case cases[] = {
        {"from a Null, a row becomes Null", false, QVariant(1), QVariant()},
        {"descending, a Null row gets a value", true, QVariant(), QVariant(5)},
    };
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row the Find starts at is the order's first; the marked row
        // comes after it in either state.
        const std::vector<qint64> order = expected(c.descending ? QStringLiteral("\"Count\" DESC, rowid") : QStringLiteral("\"Count\", rowid"));
        const qint64 start = order.front();
        const qint64 marked = order.back() > start ? order.back() : order[order.size() - 2];
        other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = CASE WHEN rowid = ? THEN 'MARK' ELSE 'x' END, "
                                     "\"Count\" = CASE WHEN rowid = ? THEN ? ELSE \"Count\" END"),
                      {marked, marked, c.before});
        auto conn = db::detail::openConnection(path, true);
        db::detail::KeySet ks;
        const db::detail::OrderSpec spec = cardOrder({QStringLiteral("\"Count\"")}, {c.descending});
        ks.tableSql = spec.from;
        ks.openLazy(conn.get(), spec);
        ks.toFirst();
        ASSERT_EQ(ks.current(), start);
        int reads = 0;
        WriteAtStatement move(
            conn->db,
            [&](const QByteArray& sql) { return sql.startsWith("SELECT") && sql.contains("\"Card\"") && ++reads == 2; },
            [&, after = c.after] { other.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = ? WHERE rowid = ?"), {after, marked}); });
        const auto found = ks.search(QStringLiteral("\"Description\" = ?"),
                                     [](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "MARK", 4, SQLITE_STATIC); },
                                     true, false, {});
        EXPECT_TRUE(move.tried());
        EXPECT_EQ(found, std::optional<qint64>(marked));
        // The Find let go of the file.
        if (move.keptOut())
            EXPECT_NO_THROW(move.write());
    }
}

// A Find from the first row reads the ordered rows in one statement and the
// rows the recordset added since it opened in others. Another connection
// tries to mark the first row of the order and an added row in one commit,
// just as the added row is looked at: before that commit nothing matched,
// after it the first row of the order does, so the added row is no answer.
TEST_F(DbWindows, QuickFindOverTheAddedRowsGivesOneStateOfTheRows)
{
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    const int previous = db::setBusyTimeout(0);
    db::Database other = db::Database::open(path);
    db::setBusyTimeout(previous);
    auto conn = db::detail::openConnection(path, true);
    db::detail::KeySet ks;
    const db::detail::OrderSpec spec = cardOrder({QStringLiteral("\"Card Number\"")}, {false});
    ks.tableSql = spec.from;
    ks.openLazy(conn.get(), spec);
    ks.toFirst();
    const qint64 first = ks.current();
    other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES ('ZZZZ', 1)"));
    qint64 added = 0;
    other.readForward(QStringLiteral("SELECT max(rowid) FROM \"Card\""), {}, [&](const QVariantList& row) {
        added = row[0].toLongLong();
        return false;
    });
    ks.append(added);
    WriteAtStatement mark(
        conn->db, [](const QByteArray& sql) { return sql.startsWith("SELECT 1 FROM"); },
        [&] { other.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'MARK' WHERE rowid IN (?, ?)"), {first, added}); });
    const auto found = ks.search(QStringLiteral("\"Description\" = ?"),
                                 [](sqlite3_stmt* s, int& i) { sqlite3_bind_text(s, i++, "MARK", 4, SQLITE_STATIC); },
                                 true, true, {});
    ASSERT_TRUE(mark.tried());
    // No match before the commit; the first row of the order after it.
    EXPECT_TRUE(!found || *found == first) << *found;
    if (mark.keptOut())
        EXPECT_NO_THROW(mark.write());
}

// Where an index serves the first term and the engine sorts the rows that
// share it, a page read before the keyset never takes a long run of them in
// one statement (the engine would hold the file while it sorts the run): it
// waits for the keyset, read in steps, instead. A short run is read at once.
TEST_F(DbWindows, PagerPagesBeforeTheKeysetNeverSortALongRun)
{
    // The highest Count, on a run of rows that the engine takes longer than
    // one quick statement may to read (every row takes it several steps).
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                "SELECT x + 1 FROM c WHERE x < ?) SELECT 'L' || ((x * 7919) % ?), 1000 FROM c"),
                 {db::detail::kQuickSteps / 4, db::detail::kQuickSteps / 4});
    const QString path = dir.filePath(QStringLiteral("w.mdb"));
    struct Case {
        const char* name;
        bool descending;
        bool fromEnd;     // the page at the end, the count known
        bool longRun;     // the page lies in the long run
    };
    const Case cases[] = {
        {"first page in the long run", true, false, true},
        {"first page in a short run (the Nulls)", false, false, false},
        {"last page in the long run", false, true, true},
        {"last page in a short run", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<qint64> want =
            expected(QStringLiteral("\"Count\"%1, \"Card Number\"%1, rowid").arg(c.descending ? QStringLiteral(" DESC") : QString()));
        const int n = int(want.size());
        db::TablePager pager(path, QStringLiteral("Card"),
                             {{QStringLiteral("Count"), c.descending, true}, {QStringLiteral("Card Number"), c.descending}});
        const int first = c.fromEnd ? n - 10 : 0;
        if (c.fromEnd) {
            pager.readKeysAhead();
            while (!pager.countAtOnce())
                QThread::yieldCurrentThread();
        }
        std::vector<qint64> ids;
        pager.page(first, 10, &ids);
        EXPECT_EQ(ids, std::vector<qint64>(want.begin() + first, want.begin() + first + 10));
        EXPECT_EQ(pager.countKnown(), c.longRun);
    }
}

// Stored order of a whole table is read along its narrowest index, in
// steps of (value, rowid). A row another connection moves within that index
// meanwhile, from ahead of the walk to behind it, is still in the keyset,
// and nothing is there twice.
TEST(DbStoredOrder, KeysAlongTheNarrowestIndexMissNoRowMovedMeanwhile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.mdb"));
    db::Database base = db::Database::create(path);
    db::TableDef t;
    t.name = QStringLiteral("Wide");
    t.fields = {{QStringLiteral("K"), db::FieldType::Long, 0, false, false},
                {QStringLiteral("Note"), db::FieldType::Text, 50, false, true}};
    t.indexes = {{QStringLiteral("K"), {{QStringLiteral("K"), false}}, false, false, false}};
    base.createTable(t);
    constexpr int kRows = 12 * db::detail::kKeyStepRows;
    // Many rows per value, a Null in every seventh row, rowids with a gap.
    base.execute(QStringLiteral("INSERT INTO \"Wide\" (\"K\", \"Note\") WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                "FROM c WHERE x < ?) SELECT CASE WHEN x % 7 = 0 THEN NULL ELSE x % 50 END, "
                                "printf('%050d', x) FROM c"),
                 {kRows});
    base.execute(QStringLiteral("DELETE FROM \"Wide\" WHERE rowid BETWEEN 100 AND 199"));
    std::vector<qint64> all;
    {
        auto q = base.openQuery(QStringLiteral("SELECT rowid FROM \"Wide\" ORDER BY rowid"));
        for (; !q.eof(); q.moveNext())
            all.push_back(q.value(0).toLongLong());
    }
    db::Database other = db::Database::open(path);
    struct Case {
        const char* name;
        QString write; // what the other connection does between steps; none when empty
    };
    const Case cases[] = {
        {"nobody writes", {}},
        {"a row not read yet moves before the walk", QStringLiteral("UPDATE \"Wide\" SET \"K\" = -1 WHERE rowid = ?")},
        {"a row not read yet becomes Null", QStringLiteral("UPDATE \"Wide\" SET \"K\" = NULL WHERE rowid = ?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = db::detail::openConnection(path, true);
        db::detail::OrderSpec spec;
        spec.from = QStringLiteral("\"main\".\"Wide\"");
        spec.rowid = spec.from + QStringLiteral(".rowid");
        // Rows of value 49 are read last; one of them moves at each step.
        qint64 next = kRows - kRows % 50 - 1;
        int steps = 0;
        const db::detail::RowidList keys =
            db::detail::readOrderedKeys(*conn, spec, db::detail::maxRowidOf(*conn, spec), [&] {
                ++steps;
                if (!c.write.isEmpty()) {
                    other.execute(c.write, {next});
                    next -= 50;
                }
            });
        EXPECT_GE(steps, 2);
        std::vector<qint64> got(keys.size());
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = keys[i];
        EXPECT_EQ(got, all);
        base.execute(QStringLiteral("UPDATE \"Wide\" SET \"K\" = rowid % 50 WHERE \"K\" IS NULL AND rowid % 7 <> 0 OR \"K\" = -1"));
    }
}

TEST(DbOrders, TermsCompareAsTheEngineComparesThem)
{
    QTemporaryDir dir;
    db::Database base = db::Database::create(dir.filePath(QStringLiteral("c.mdb")));
    base.createTable(cardTable());
    auto conn = db::detail::openConnection(dir.filePath(QStringLiteral("c.mdb")), true);
    const auto table = conn->table(QStringLiteral("Card"));
    const QString text = QString::fromLatin1(db::detail::kCollation);
    const std::pair<const char*, QString> cases[] = {
        {"\"Description\"", text},
        {"[Card Number]", text},
        {"main.\"Card\".\"Description\"", text},
        {"CAST(\"Description\" AS TEXT)", text},
        {"(\"Description\")", text},
        {"\"Count\"", QStringLiteral("BINARY")},
        {"CAST(\"Count\" AS TEXT)", QStringLiteral("BINARY")},
        {"CAST(\"Description\" AS REAL)", QStringLiteral("BINARY")},
        {"substr(\"Description\", 2)", QStringLiteral("BINARY")},
        {"\"Count\" COLLATE NOCASE", QStringLiteral("NOCASE")},
    };
    for (const auto& [term, want] : cases)
        EXPECT_EQ(db::detail::termCollation(*table, QString::fromLatin1(term)), want) << term;
}

} // namespace
