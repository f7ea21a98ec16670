#pragma once
// A lean forward read for bulk work (the export writers): the rows of one
// table as the raw text of their cells, in stored order or sorted, read in
// chunks. Each chunk is read by short statements that are reset before the
// call returns, so the caller may turn the event loop between chunks and no
// other connection is ever kept waiting. Nothing is converted to QVariant.

#include "platform/db/Database.h"
#include "platform/db/TablePager.h"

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
    // 3078 for an unknown table). `order` is a grid's order (stored order when
    // empty), the rowid breaking ties as it does in the grid. A sorted read
    // takes the order of the rows once, at the first read.
    RowReader(Database& db, const QString& table, const QStringList& fields,
              std::vector<TablePager::Term> order = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Reads up to `max` rows after the last one read and calls `visit` with one
    // cell per field for each. Returns how many rows were read; 0 at the end.
    int read(int max, const std::function<void(const TextCell* cells)>& visit);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace db
