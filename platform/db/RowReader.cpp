#include "platform/db/RowReader.h"

#include "platform/db/Connection.h"

namespace db {

using namespace detail;

struct RowReader::State {
    std::shared_ptr<Connection> conn;
    int fieldCount = 0;
    std::vector<TablePager::Term> order;
    QByteArray chunkSql;  // stored order: the rows after a rowid
    QByteArray oneSql;    // sorted: one row by its rowid
    QByteArray keysSql;   // sorted: every rowid in the sort's order
    qint64 lastRowid = 0;
    bool keysRead = false;
    std::vector<qint64> keys;
    size_t nextKey = 0;
    std::vector<TextCell> cells;

    Connection& c() const
    {
        if (!conn || !conn->db)
            throw makeError(ErrObjectClosed);
        return *conn;
    }

    // Cells of the row a statement stands on, from column `first` on.
    const TextCell* take(sqlite3_stmt* s, int first)
    {
        for (int i = 0; i < fieldCount; ++i) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, first + i));
            cells[size_t(i)] = {p, p ? sqlite3_column_bytes(s, first + i) : 0};
        }
        return cells.data();
    }
};

RowReader::RowReader(Database& db, const QString& table, const QStringList& fields,
                     std::vector<TablePager::Term> order)
    : d(std::make_unique<State>())
{
    if (!db.d || !db.d->db)
        throw makeError(ErrObjectClosed);
    d->conn = db.d;
    auto info = d->conn->table(table);
    if (!info)
        throw makeError(ErrTableNotFound, table);
    QStringList cols;
    for (const QString& f : fields) {
        const int i = info->fieldIndex(f);
        if (i < 0)
            throw makeError(ErrItemNotFound);
        cols << quoteIdentifier(info->def.fields[size_t(i)].name);
    }
    QStringList terms;
    for (const TablePager::Term& t : order) {
        const int i = info->fieldIndex(t.field);
        if (i < 0)
            throw makeError(ErrItemNotFound);
        terms << TablePager::termExpression(info->def.fields[size_t(i)], t)
                     + (t.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    terms << QStringLiteral("rowid ASC");
    d->fieldCount = int(fields.size());
    d->cells.resize(size_t(d->fieldCount));
    d->order = std::move(order);
    const QString from = QStringLiteral("main.") + quoteIdentifier(info->def.name);
    const QString list = cols.isEmpty() ? QStringLiteral("NULL") : cols.join(QStringLiteral(", "));
    d->chunkSql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid LIMIT ?")
                      .arg(list, from).toUtf8();
    d->oneSql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(list, from).toUtf8();
    d->keysSql = QStringLiteral("SELECT rowid FROM %1 ORDER BY %2").arg(from, terms.join(QStringLiteral(", "))).toUtf8();
}

RowReader::~RowReader() = default;

int RowReader::read(int max, const std::function<void(const TextCell*)>& visit)
{
    Connection& cn = d->c();
    if (max <= 0)
        return 0;
    int n = 0;
    if (d->order.empty()) {
        sqlite3_stmt* s = cn.prepare(d->chunkSql);
        StmtGuard g(s);
        sqlite3_bind_int64(s, 1, d->lastRowid);
        sqlite3_bind_int64(s, 2, max);
        while (cn.step(s)) {
            d->lastRowid = sqlite3_column_int64(s, 0);
            visit(d->take(s, 1));
            ++n;
        }
        return n;
    }
    if (!d->keysRead) {
        sqlite3_stmt* k = cn.prepare(d->keysSql);
        StmtGuard g(k);
        while (cn.step(k))
            d->keys.push_back(sqlite3_column_int64(k, 0));
        d->keysRead = true;
    }
    sqlite3_stmt* s = cn.prepare(d->oneSql);
    while (n < max && d->nextKey < d->keys.size()) {
        StmtGuard g(s);
        sqlite3_bind_int64(s, 1, d->keys[d->nextKey++]);
        // A row deleted since the order was taken is passed over.
        if (cn.step(s)) {
            visit(d->take(s, 0));
            ++n;
        }
    }
    return n;
}

} // namespace db
