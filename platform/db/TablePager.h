#pragma once
// One table of a file read a page at a time in an order, for grids. The rows
// of the grid are fixed when it opens: their rowids in the order, the keyset,
// read once in short steps that let other connections write between them
// (and sorted once in memory for an order other than stored order). In an
// order an index serves, the first page comes at once by a statement of its
// own; in one whose first terms an index serves, so too while the rows that
// share them are few (a long run of them would hold the file while the
// engine sorts it); in any other, it waits for that one sort.
// Pages are then read by position in the keyset, rows by their rowids, so
// whatever other connections write meanwhile, no row shows twice or goes
// missing: a row changed shows its new values in its place, a row deleted
// shows as deleted in its place, rows added stay out until reset(). Nothing
// is held open between calls.
//
// Usage:
//   db::TablePager pager(path, QStringLiteral("Totalizer"), {{QStringLiteral("DateTime"), true}});
//   auto first = pager.page(0, 64);           // before the keyset is read
//   pager.readKeysAhead();                     // optional: read it on another thread
//   while (!pager.keysReady()) { /* between events */ }
//   int n = pager.count();                     // the keyset's size
//
// Order: rowid order when no term is given; otherwise by the fields, each
// ascending or descending, as stored (text), as numbers or as month/day/year
// dates, the rowid breaking ties. An index on the fields makes the keyset
// quick to read; without one the table is sorted once.

#include "platform/db/Error.h"
#include "platform/db/Schema.h"

#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {

class TablePager {
public:
    struct Term {
        QString field;
        bool descending = false;
        bool numeric = false;
        bool monthDayYear = false;  // "mm/dd/yyyy" compared by year, month and day
    };

    // The ORDER BY expression of a term over a field of the table.
    static QString termExpression(const FieldDef& field, const Term& term);

    // Opens a read-only connection of its own: 3024/3343 as Database::open,
    // 3078 for an unknown table, 3265 for an unknown field.
    TablePager(const QString& path, const QString& table, std::vector<Term> order = {});
    ~TablePager();
    TablePager(const TablePager&) = delete;
    TablePager& operator=(const TablePager&) = delete;

    const std::vector<FieldDef>& fields() const;
    QStringList fieldNames() const;

    // The rows at positions [first, first + count) with their rowids, fewer
    // at the end; a row deleted since opening comes as an empty list. The
    // first page is read before the keyset when an index serves the order;
    // any other page takes the keyset first.
    std::vector<QVariantList> page(int first, int count, std::vector<qint64>* rowids = nullptr);

    // Starts reading the keyset on another thread with a connection of its
    // own; `news` is called on that thread when the count and when the keyset
    // can be taken.
    void readKeysAhead(std::function<void()> news = {});
    // Whether the keyset can be taken without waiting for the other thread.
    bool keysReady() const;
    // Whether the keyset has been taken.
    bool countKnown() const;
    // The size of the keyset when it is known without waiting: from the
    // keyset, or from the count the other thread takes before it. Pages
    // within kFromEnd rows of the end are then read from the end of an order
    // an index serves, without the keyset.
    std::optional<int> countAtOnce() const;
    static constexpr int kFromEnd = 1024;
    // The size of the keyset, taking it first (waiting for the other thread
    // or reading it here).
    int count();
    // Rowids at positions [first, first + count) of the keyset (taken first).
    std::vector<qint64> rowids(int first, int count);

    // Write transactions the program's connections committed to the file so
    // far: another value means that rows read before may have changed.
    quint64 fileWrites() const;

    // Reads the table afresh: rows others added since opening join.
    void reset();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace db
