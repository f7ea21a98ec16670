#pragma once
// A lean forward read for bulk work (the export writers): the rows of one
// table as the raw text of their cells, either the whole table in stored
// order or the rows of a list of rowids in the list's order (a grid's keyset
// or a selection of it), read in chunks. Each chunk is read by short
// statements that are reset before the call returns, so the caller may turn
// the event loop between chunks and no other connection is ever kept
// waiting. Nothing is converted to QVariant.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace db {

// One cell as the file holds it: UTF-8 bytes (a number as its decimal text),
// valid only during the call that hands it over. Null reads as empty.
struct TextCell {
    const char* data = nullptr;
    int size = 0;
};

class RowReader {
public:
    // fields: names of the table's fields to read (3265 for an unknown one,
    // 3078 for an unknown table). Reads the whole table in stored order.
    RowReader(Database& db, const QString& table, const QStringList& fields);
    // Reads the rows of `rowids`, in that order; a rowid no longer in the
    // table (a row deleted meanwhile) is passed over.
    RowReader(Database& db, const QString& table, const QStringList& fields, std::vector<qint64> rowids);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Reads the rows after the last one read, up to `max` of them (stored
    // order) or those of the next `max` rowids of the list, and calls `visit`
    // with the rowid and one cell per field for each. Returns how many rows
    // (or rowids) were taken; 0 at the end.
    int read(int max, const std::function<void(qint64 rowid, const TextCell* cells)>& visit);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace db
