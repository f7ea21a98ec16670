#include "platform/db/RowReader.h"

#include "platform/db/Connection.h"

#include <algorithm>
#include <optional>

namespace db {

using namespace detail;

struct RowReader::State {
    std::shared_ptr<Connection> conn;
    int fieldCount = 0;
    QByteArray chunkSql;  // stored order: the rows after a rowid
    qint64 lastRowid = 0;
    std::optional<std::vector<qint64>> rowids;  // the list read, in its order
    size_t next = 0;
    RowFetch fetch;
    std::vector<TextCell> cells;
    // One block of the list: its rows' cells copied out of the statement, as
    // the statement gives the rows in its own order.
    std::string arena;
    std::vector<std::pair<size_t, int>> spans;  // per position and field: offset in arena, size
    std::vector<bool> found;

    // Opens the read on the connection: the fields' columns, quoted as the
    // table spells them, and the table's qualified name.
    std::pair<QString, QString> open(std::shared_ptr<Connection> connection, const QString& table,
                                     const QStringList& fields)
    {
        if (!connection || !connection->db)
            throw makeError(ErrObjectClosed);
        conn = std::move(connection);
        auto info = conn->table(table);
        if (!info)
            throw makeError(ErrTableNotFound, table);
        QStringList cols;
        for (const QString& f : fields) {
            const int i = info->fieldIndex(f);
            if (i < 0)
                throw makeError(ErrItemNotFound);
            cols << quoteIdentifier(info->def.fields[size_t(i)].name);
        }
        fieldCount = int(fields.size());
        cells.resize(size_t(fieldCount));
        return {cols.isEmpty() ? QStringLiteral("NULL") : cols.join(QStringLiteral(", ")),
                QStringLiteral("main.") + quoteIdentifier(info->def.name)};
    }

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

    // The rows of ids[0, n), n at most RowFetch::kPage, visited in that order.
    void readBlock(Connection& cn, const qint64* ids, int n, const std::function<void(qint64, const TextCell*)>& visit)
    {
        const auto fields = size_t(fieldCount);
        arena.clear();
        spans.resize(size_t(n) * fields);
        found.assign(size_t(n), false);
        fetch.fetch(cn, ids, size_t(n), [&](qint64 id, sqlite3_stmt* s) {
            const auto at = size_t(std::find(ids, ids + n, id) - ids);
            if (at >= size_t(n) || found[at])
                return;
            found[at] = true;
            for (size_t f = 0; f < fields; ++f) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, int(f) + 1));
                const int size = p ? sqlite3_column_bytes(s, int(f) + 1) : 0;
                spans[at * fields + f] = {arena.size(), size};
                arena.append(p ? p : "", size_t(size));
            }
        });
        for (size_t at = 0; at < size_t(n); ++at) {
            if (!found[at])
                continue; // deleted since the list was taken
            for (size_t f = 0; f < fields; ++f) {
                const auto& [offset, size] = spans[at * fields + f];
                cells[f] = {arena.data() + offset, size};
            }
            visit(ids[at], cells.data());
        }
    }
};

RowReader::RowReader(Database& db, const QString& table, const QStringList& fields) : d(std::make_unique<State>())
{
    const auto [list, from] = d->open(db.d, table, fields);
    d->chunkSql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid LIMIT ?")
                      .arg(list, from).toUtf8();
}

RowReader::RowReader(Database& db, const QString& table, const QStringList& fields, std::vector<qint64> rowids)
    : d(std::make_unique<State>())
{
    const auto [list, from] = d->open(db.d, table, fields);
    d->rowids = std::move(rowids);
    d->fetch.setUp(list, from);
}

RowReader::~RowReader() = default;

int RowReader::read(int max, const std::function<void(qint64, const TextCell*)>& visit)
{
    Connection& cn = d->c();
    if (max <= 0)
        return 0;
    if (d->rowids) {
        const std::vector<qint64>& ids = *d->rowids;
        const int n = int(std::min<size_t>(size_t(max), ids.size() - d->next));
        for (int done = 0; done < n; done += RowFetch::kPage) {
            const int block = std::min(RowFetch::kPage, n - done);
            d->readBlock(cn, ids.data() + d->next + size_t(done), block, visit);
        }
        d->next += size_t(n);
        return n;
    }
    int n = 0;
    sqlite3_stmt* s = cn.prepare(d->chunkSql);
    StmtGuard g(s);
    sqlite3_bind_int64(s, 1, d->lastRowid);
    sqlite3_bind_int64(s, 2, max);
    while (cn.step(s)) {
        d->lastRowid = sqlite3_column_int64(s, 0);
        visit(d->lastRowid, d->take(s, 1));
        ++n;
    }
    return n;
}

} // namespace db
