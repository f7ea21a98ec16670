#pragma once
// One table of a file read a page at a time in an order, for grids: each page
// is one bounded statement (keyset pagination from the nearest anchor, or
// from the other end), the count comes in a first step from the engine and
// bounded steps after it leave anchors behind, and nothing is held open
// between calls.
//
// Usage:
//   db::TablePager pager(path, QStringLiteral("Totalizer"), {{QStringLiteral("DateTime"), true}});
//   auto first = pager.page(0, 64);           // before anything is counted
//   pager.countAhead();                        // optional: count on another thread
//   while (!pager.countStep()) { /* between events */ }
//   int n = pager.count();
//
// Order: rowid order when no term is given; otherwise by the fields, each
// ascending or descending, as stored (text), as numbers or as month/day/year
// dates, the rowid breaking ties. An index on the fields keeps it fast over a big table. Rows others add
// after opening stay out until reset().

#include "platform/db/Error.h"
#include "platform/db/Schema.h"

#include <QStringList>
#include <QVariantList>
#include <memory>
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

    // The rows at [first, first + count) with their rowids, fewer at the end.
    std::vector<QVariantList> page(int first, int count, std::vector<qint64>* rowids = nullptr);

    // Starts the engine's count on a connection of its own on another
    // thread, so that the first counting step finds it taken, or waits only
    // for the rest of it, instead of counting then; the anchors are laid
    // there too and taken over by a later step once they are all laid.
    void countAhead();

    // One step of counting: the first gives the count, the later ones lay
    // the anchors (or take them from the other thread); true once they are
    // all laid.
    bool countStep();
    // The other thread has taken the count up (before the first step
    // claimed it for this one).
    bool countingElsewhere() const;
    // The other thread is laying the anchors: a step now only looks.
    bool layingElsewhere() const;
    // The count and all the anchors, waiting for the other thread if need be.
    void finishCounting();
    int countedSoFar() const;
    bool countKnown() const;
    int count(); // counts at once when the steps have not finished

    // Reads the table afresh (after rows were changed elsewhere).
    void reset();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace db
