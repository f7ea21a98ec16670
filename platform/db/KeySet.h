#pragma once
// The keys of a recordset in its order, read a window at a time by keyset
// pagination, so that opening, moving to either end and stepping cost the
// same over a million rows as over a hundred. Positions and the count come
// from counting in the database and are kept until a change.
//
// The set is the rows the order selects with a rowid not above the highest
// rowid at opening (rows others add later stay out, as they did when the
// keyset was read whole), followed by the rows added through the recordset.
// Rows deleted through it stay in the window as gaps that the moves skip.
//
// A query the window reader cannot take apart is read whole ("full" mode);
// a snapshot is full too, its keys being row numbers.

#include "platform/db/Connection.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <QVariant>
#include <optional>
#include <vector>

namespace db::detail {

// The order of a set: FROM text, a condition, the order terms; the rowid
// (ascending) ends every order.
struct OrderSpec {
    QString from;            // what follows FROM
    QString where;           // a condition, or empty
    QVariantList whereParams;
    QString rowid;           // the rowid column, qualified
    QStringList terms;       // order expressions, rowid excluded
    std::vector<bool> desc;  // per term
    QStringList collations;  // per term: what its values compare with (BINARY when left out)
};

struct KeyRow {
    qint64 rowid = 0;
    QVariantList key;        // the values of the terms
    bool gone = false;       // deleted through the recordset
    QVariantList values;     // the row's fields, when rows are read with the keys
};

// Rowids in an order, four bytes each while every one fits in four: a
// million rows take 4 MB.
class RowidList {
public:
    void reserve(size_t n);
    void push_back(qint64 rowid)
    {
        if (!m_wide && quint64(rowid) <= 0xffffffffu)
            m_ids.push_back(quint32(rowid));
        else
            pushWide(rowid);
    }
    size_t size() const { return m_wide ? m_wideIds.size() : m_ids.size(); }
    qint64 operator[](size_t i) const { return m_wide ? m_wideIds[i] : qint64(m_ids[i]); }
    void sortAscending();
    // Ascending, each rowid once.
    void sortUnique();

private:
    void widen();
    void pushWide(qint64 rowid);
    void shrink();
    bool m_wide = false;
    std::vector<quint32> m_ids;
    std::vector<qint64> m_wideIds;
};

// Every rowid of a set in its order, leaving out rowids above maxRowid. The
// file is read in short steps so that other connections may write between
// them: stored order of a whole table along its narrowest index (in rowid
// ranges when another connection commits meanwhile, or with a condition);
// one or two terms whose values are all numbers (or Null) are sorted
// here as the engine sorts numbers; the rowids of any other order are copied
// with their terms into the connection's temp store and sorted there once,
// with the terms' own collations, so the order is the engine's own.
// `between` runs after each step with no statement open (it may throw to
// stop). An interruption of the connection ends it with an error.
RowidList readOrderedKeys(Connection& c, const OrderSpec& spec, qint64 maxRowid,
                          const std::function<void()>& between = {});
constexpr int kKeyStepRows = 4096;

// Stops the connection's statements once together they have run about
// `steps` steps of the engine, for as long as it lives: a statement that
// would read on for long lets go of the file at once, and the caller reads
// what it wanted another way, in steps. A statement stopped so fails
// (SQLITE_INTERRUPT, an Error through Connection); spent() tells that from
// other failures.
class StepBudget {
public:
    StepBudget(Connection& c, int steps);
    ~StepBudget();
    StepBudget(const StepBudget&) = delete;
    StepBudget& operator=(const StepBudget&) = delete;
    bool spent() const { return m_spent; }

private:
    static int tick(void* self);
    sqlite3* m_db;
    int m_ticks;
    bool m_spent = false;
};
// What one statement may run before it is read in steps instead: a few
// milliseconds of reading.
constexpr int kQuickSteps = 100000;

// For `between` of a long read in steps: after every kHeldMs of reading it
// leaves the file alone for kGapMs. A writer of another program that waits in
// SQLite's busy handler holds its place for the lock and gets in at the next
// step anyway; one without it (a busy time-out of 0) only tries again now and
// then, and gets in only when the file is free at that moment.
std::function<void()> writerGaps();
constexpr int kHeldMs = 20;
constexpr int kGapMs = 2;

// The rowids of the rows of `table` that meet the condition (SQL over its
// columns, bound by `bind`), ascending, of one state of the file: found by
// one statement when the engine finds them quickly (an index on the
// criteria, a small table), else read in rowid steps that let go of the file
// between them (`between` runs after each), each row tested as its step reads
// it; when other connections commit throughout those, by one statement that
// holds the file while the engine reads what the condition needs.
std::vector<qint64> matchingRowids(Connection& c, const QString& table, const QString& condition,
                                   const std::function<void(sqlite3_stmt*, int&)>& bind,
                                   const std::function<void()>& between = {}, int quickSteps = kQuickSteps);

// The highest rowid of the set's table (0 when it is empty).
qint64 maxRowidOf(Connection& c, const OrderSpec& spec);

// How the engine gives the set in its order: along an index; sorting the
// rows that share the terms an index serves (partial: a first window is
// quick, but windows that start inside such a run read it again each time);
// or sorting the whole set for its first row (full).
enum class OrderSort { None, Partial, Full };
OrderSort orderSortOf(Connection& c, const OrderSpec& spec);

// The field a term names, when it is a plain column (maybe qualified, maybe
// quoted); empty otherwise.
QString termColumn(const QString& term);

// The collation a term's values compare with in the engine: the one it names,
// or that of the text field it is (or casts to text); BINARY otherwise.
QString termCollation(const TableInfo& table, const QString& term);

class KeySet {
public:
    static constexpr int kWindow = 64;

    // Lazy, over a spec.
    // Lazy, over a spec; without the first window, for firstRows() alone.
    void openLazy(Connection* conn, OrderSpec spec, bool firstWindow = true);
    // Whole, from a list (full mode).
    void openFull(std::vector<qint64> keys);
    bool lazy() const { return m_lazy; }
    const OrderSpec& spec() const { return m_spec; }

    // ---- Cursor. -1 before the first row, end() after the last.
    bool empty();
    bool bof();
    bool eof();
    bool onRow();            // on a live row
    bool onGone();           // on a row deleted through the recordset
    qint64 current() const;  // the rowid of the row at the cursor
    void toFirst();          // on the first live row, or past the end when empty
    void toLast();
    // Steps to the next/previous live row; false (and nothing moves) when
    // already before the first / past the last.
    bool next();
    bool previous();
    int mark() const { return m_cur; }   // full mode: the cursor to restore()
    void restore(int mark) { m_cur = mark; }
    void toBeforeFirst();
    void toAfterLast();
    // Moves to the row; false when it is not in the set.
    bool locate(qint64 rowid);
    // Whether a row of the table that exists is in the ordered part of the
    // set (a lazy set over a whole table); then place() may stand on it.
    bool mayHold(qint64 rowid) const;
    // Moves to a row of the ordered part, given with its key.
    void place(KeyRow k);
    bool setPosition(int position);
    int position();          // absolute, of a live row
    int count();
    // The live rows of the ordered part, counted elsewhere.
    void setOrderedCount(int n) { m_ordered = n; }
    void removeCurrent();    // the current row was deleted
    void append(qint64 rowid);

    // Live rowids around the cursor in its direction, for fetching rows a
    // page at a time (the cursor row first).
    std::vector<qint64> ahead(int n, bool forward) const;
    // Rowids at absolute positions [first, first + n), without moving.
    std::vector<qint64> range(int first, int n);
    // The first n rows themselves, read by one statement with the keys: set
    // the columns (SQL) and their types first.
    std::vector<KeyRow> firstRows(int n);
    qint64 maxRowid() const { return m_maxRowid; }
    QString rowColumns;
    std::vector<FieldType> rowTypes;

    // ---- Lazy searches (criteria SQL over the table's columns with its binds).
    // The first row at or after (forward) / at or before (backward) the
    // cursor matching the condition; from the very start or end when
    // fromEnd. Includes the added rows. Returns the rowid or nothing.
    // One statement finds a row the engine reaches quickly (an index on the
    // criteria, a match near the start); a longer search goes through the
    // order in steps that let go of the file between them (`between` runs
    // after each), each row tested as its step reads it. What it finds is of
    // one state of the file, the added rows included: the quick statements
    // share one read transaction; when other connections commit throughout
    // the steps, the engine finds the matches itself, the file held only
    // while it reads what the criteria need, and the first in the order is
    // taken.
    std::optional<qint64> search(const QString& condition, const std::function<void(sqlite3_stmt*, int&)>& bind,
                                 bool forward, bool fromEnd, const std::function<void()>& between = {},
                                 int quickSteps = kQuickSteps);
    // What a lazy search over the table of the added rows checks them with.
    QString tableSql;

private:
    struct Read {
        std::vector<KeyRow> rows;
        int raw = 0; // rows the statement gave, added rows included
        // With a test: the first row that meets it (the read stops there),
        // and the last row read, where the next step starts.
        std::optional<qint64> hit;
        KeyRow last;
    };
    struct Test {
        const QString& condition;
        const std::function<void(sqlite3_stmt*, int&)>& bind;
    };
    KeyRow& at(int i) { return i < int(m_win.size()) ? m_win[size_t(i)] : m_tail[size_t(i) - m_win.size()]; }
    const KeyRow& at(int i) const { return i < int(m_win.size()) ? m_win[size_t(i)] : m_tail[size_t(i) - m_win.size()]; }
    int nextLive(int i);
    int prevLive(int i);
    void trim();
    int countBefore(const KeyRow& k);
    int liveTail() const;
    int end() const { return int(m_win.size() + (m_atEnd ? m_tail.size() : 0)); }
    struct KeyRange {
        QString cond;       // empty: every row up to `upper`
        QVariantList binds;
        qint64 upper = 0;   // the highest rowid
    };
    std::vector<KeyRange> keyRanges(const KeyRow& k, bool forward, bool inclusive) const;
    Read read(const KeyRow* from, bool forward, bool inclusive, int limit, int offset = 0, const Test* test = nullptr);
    QString selectSql(const QString& what, const QString& cond, bool forward, bool limited, bool offset,
                      bool matchesFirst = false) const;
    void bindBase(sqlite3_stmt* s, int& i, qint64 upper) const;
    void bindBase(sqlite3_stmt* s, int& i) const { bindBase(s, i, m_maxRowid); }
    std::optional<KeyRow> keyOf(qint64 rowid);
    void loadFirst();
    void loadLast();
    bool extendForward();
    int extendBackward();
    int liveBefore(int index) const;
    int orderedCount();

    Read readAt(int first, int n);

    Connection* m_conn = nullptr;
    bool m_withRows = false;
    bool m_lazy = false;
    OrderSpec m_spec;
    qint64 m_maxRowid = 0;
    bool m_firstMayBeNull = true;

    std::vector<KeyRow> m_win;
    bool m_atStart = true;
    bool m_atEnd = true;
    std::optional<int> m_base;   // absolute position of m_win[0]
    std::vector<KeyRow> m_tail;  // added through the recordset
    QSet<qint64> m_tailSet;     // added rows that reads of the ordered part could meet
    QHash<qint64, int> m_fullIndex; // full mode: rowid -> window index
    std::optional<int> m_ordered; // live rows of the ordered part
    int m_cur = 0;
};

} // namespace db::detail
