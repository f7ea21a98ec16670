#include "platform/db/TablePager.h"
#include "platform/db/Database.h"
#include "platform/db/KeySet.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <type_traits>
#include <future>
#include <mutex>

namespace db {

using namespace detail;

namespace {

// The keyset read on another thread. Whoever claims the job first reads it,
// so that the grid never waits for work still queued behind other work; once
// the grid has claimed it, the grid reads it itself.
struct KeysJob {
    enum Owner { Nobody, Worker, Grid };
    std::atomic<int> owner{Nobody};
    std::atomic<bool> cancelled{false};
    std::optional<RowidList> keys; // the worker's, set before `finished`
    std::atomic<qint64> count{-1}; // the rows of the set, known before the keys
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    std::mutex m;
    sqlite3* active = nullptr; // the worker's connection, to interrupt

    bool claim(Owner who)
    {
        int expected = Nobody;
        return owner.compare_exchange_strong(expected, who);
    }
    bool isDone() const { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void cancel()
    {
        cancelled = true;
        std::lock_guard<std::mutex> lock(m);
        if (active)
            sqlite3_interrupt(active);
    }
    void setActive(sqlite3* db)
    {
        std::lock_guard<std::mutex> lock(m);
        active = db;
        if (db && cancelled)
            sqlite3_interrupt(db);
    }
};

// The rows of a whole table up to maxRowid: the engine's count (along the
// narrowest index) less the few rows added since, in one read.
qint64 countUpTo(Connection& c, const OrderSpec& spec, qint64 maxRowid)
{
    sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT (SELECT count(*) FROM %1) - (SELECT count(*) FROM %1 WHERE %2 > ?)")
                                    .arg(spec.from, spec.rowid));
    StmtGuard g(s);
    sqlite3_bind_int64(s, 1, maxRowid);
    return c.step(s) ? sqlite3_column_int64(s, 0) : 0;
}

void readKeysOf(KeysJob& job, const QString& path, const OrderSpec& spec, qint64 maxRowid, const std::function<void()>& news)
{
    std::shared_ptr<Connection> conn;
    try {
        conn = openConnection(path, true);
        job.setActive(conn->db);
        // The count first: the grid's rows, and its last screen read from
        // the end, need no more.
        if (!job.cancelled) {
            job.count = countUpTo(*conn, spec, maxRowid);
            if (news)
                news();
        }
        // Rows read once in stored order: a few pages of cache, as filling
        // a large one costs more than it saves. A sort keeps the default.
        if (spec.terms.isEmpty())
            sqlite3_exec(conn->db, "PRAGMA cache_size = 16", nullptr, nullptr, nullptr);
        if (!job.cancelled) {
            const std::function<void()> gaps = writerGaps();
            job.keys = readOrderedKeys(*conn, spec, maxRowid, [&] {
                if (job.cancelled)
                    conn->fail(SQLITE_INTERRUPT);
                gaps();
            });
        }
    } catch (const Error&) {
        job.keys.reset(); // the grid reads them itself
    }
    job.setActive(nullptr);
}

} // namespace

struct TablePager::State {
    std::shared_ptr<Connection> conn;
    std::shared_ptr<const TableInfo> table;
    OrderSpec spec;
    KeySet ks; // the first page, before the keyset
    // Full: no index serves the order, and pages wait for the one sort.
    // Partial: an index serves its first terms and the engine sorts the rows
    // that share them; quick unless such a run is long.
    OrderSort sort = OrderSort::None;
    std::optional<RowidList> keys;
    std::shared_ptr<KeysJob> job;
    RowFetch fetch;

    ~State() { dropJob(); }

    // Stops the worker's job: one not started never starts, one running
    // stops at its next step and holds nothing of this pager.
    void dropJob()
    {
        if (!job)
            return;
        std::shared_ptr<KeysJob> j = std::move(job);
        if (!j->claim(KeysJob::Grid))
            j->cancel();
    }

    void open()
    {
        dropJob();
        keys.reset();
        QStringList cols;
        ks.rowTypes.clear();
        for (const FieldDef& f : table->def.fields) {
            cols << quoteIdentifier(f.name);
            ks.rowTypes.push_back(f.type);
        }
        ks.rowColumns = cols.join(QStringLiteral(", "));
        ks.tableSql = spec.from;
        ks.openLazy(conn.get(), spec, false);
        fetch.setUp(ks.rowColumns, spec.from);
        sort = orderSortOf(*conn, spec);
    }

    // A read of the order before the keyset: at once along an index; where
    // the engine sorts runs of rows, only while it ends quickly (a long run
    // would hold the file), else nothing, and the order waits for the one
    // sort from then on.
    template <class Read>
    std::optional<std::invoke_result_t<Read>> beforeKeys(Read read)
    {
        if (sort == OrderSort::None)
            return read();
        if (sort == OrderSort::Partial) {
            StepBudget budget(*conn, kQuickSteps);
            try {
                return read();
            } catch (const Error&) {
                if (!budget.spent())
                    throw;
            }
            sort = OrderSort::Full;
        }
        return std::nullopt;
    }

    void takeKeys()
    {
        if (keys)
            return;
        if (std::shared_ptr<KeysJob> j = std::move(job); j && !j->claim(KeysJob::Grid)) {
            j->done.wait();
            if (j->keys) {
                keys = std::move(j->keys);
                return;
            }
        }
        keys = readOrderedKeys(*conn, spec, ks.maxRowid(), writerGaps());
    }

    std::vector<qint64> slice(int first, int count)
    {
        takeKeys();
        const auto n = qsizetype(keys->size());
        if (first < 0 || count <= 0 || first >= n)
            return {};
        std::vector<qint64> out;
        const qsizetype last = std::min<qsizetype>(n, qsizetype(first) + count);
        out.reserve(size_t(last - first));
        for (qsizetype i = first; i < last; ++i)
            out.push_back((*keys)[size_t(i)]);
        return out;
    }
};

TablePager::TablePager(const QString& path, const QString& table, std::vector<Term> order) : d(std::make_unique<State>())
{
    d->conn = openConnection(path, true);
    d->table = d->conn->table(table);
    if (!d->table)
        throw makeError(ErrTableNotFound, table);
    const QString t = quoteIdentifier(QStringLiteral("main")) + QLatin1Char('.') + quoteIdentifier(d->table->def.name);
    d->spec.from = t;
    d->spec.rowid = t + QStringLiteral(".rowid");
    for (const Term& term : order) {
        const int f = d->table->fieldIndex(term.field);
        if (f < 0)
            throw makeError(ErrItemNotFound, term.field);
        d->spec.terms << termExpression(d->table->def.fields[size_t(f)], term);
        d->spec.desc.push_back(term.descending);
        d->spec.collations << termCollation(*d->table, d->spec.terms.back());
    }
    d->open();
}

QString TablePager::termExpression(const FieldDef& fd, const Term& term)
{
    const QString f = quoteIdentifier(fd.name);
    if (term.monthDayYear)
        return QStringLiteral("CAST(substr(%1, 7, 4) || substr(%1, 1, 2) || substr(%1, 4, 2) AS INTEGER)").arg(f);
    // A field compared the way it is stored needs no cast (and keeps its index).
    const bool textField = fd.type == FieldType::Text || fd.type == FieldType::Memo || fd.type == FieldType::DateTime;
    if (term.numeric && textField)
        return QStringLiteral("CAST(%1 AS REAL)").arg(f);
    if (!term.numeric && !textField)
        return QStringLiteral("CAST(%1 AS TEXT)").arg(f);
    return f;
}

TablePager::~TablePager() = default;

const std::vector<FieldDef>& TablePager::fields() const
{
    return d->table->def.fields;
}

QStringList TablePager::fieldNames() const
{
    QStringList names;
    for (const FieldDef& f : d->table->def.fields)
        names << f.name;
    return names;
}

std::vector<QVariantList> TablePager::page(int first, int count, std::vector<qint64>* rowids)
{
    std::vector<QVariantList> out;
    if (rowids)
        rowids->clear();
    // An order the engine would sort for its first rows waits for the one
    // sort of the keyset rather than reading the table twice.
    std::optional<std::vector<KeyRow>> firstRows;
    if (!d->keys && first == 0)
        firstRows = d->beforeKeys([&] { return d->ks.firstRows(count); });
    if (firstRows) {
        std::vector<qint64> ids;
        for (KeyRow& r : *firstRows) {
            ids.push_back(r.rowid);
            out.push_back(std::move(r.values));
        }
        // A first page shorter than asked for holds the whole keyset.
        if (int(ids.size()) < count) {
            d->dropJob();
            d->keys.emplace();
            for (qint64 id : ids)
                d->keys->push_back(id);
        }
        if (rowids)
            *rowids = std::move(ids);
        return out;
    }
    // Near the end of an order an index serves, before the keyset: read from
    // the end once the count is known.
    std::optional<std::vector<qint64>> near;
    const std::optional<int> n = countAtOnce();
    if (!d->keys && n && first >= *n - kFromEnd && first < *n) {
        near = d->beforeKeys([&] {
            d->ks.setOrderedCount(*n);
            return d->ks.range(first, count);
        });
    }
    std::vector<qint64> ids = near ? std::move(*near) : d->slice(first, count);
    QHash<qint64, QVariantList> found;
    const std::vector<FieldType>& types = d->ks.rowTypes;
    d->fetch.fetch(*d->conn, ids.data(), ids.size(), [&](qint64 id, sqlite3_stmt* s) {
        QVariantList row;
        row.reserve(qsizetype(types.size()));
        for (size_t c = 0; c < types.size(); ++c)
            row << readField(s, int(c) + 1, types[c]);
        found.insert(id, std::move(row));
    });
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.push_back(found.value(id));
    if (rowids)
        *rowids = ids;
    return out;
}

void TablePager::readKeysAhead(std::function<void()> news)
{
    if (sqlite3_threadsafe() == 0 || d->keys || d->job)
        return;
    auto job = std::make_shared<KeysJob>();
    d->job = job;
    const QString path = d->conn->path;
    const OrderSpec spec = d->spec;
    const qint64 maxRowid = d->ks.maxRowid();
    QThreadPool::globalInstance()->start([job, path, spec, maxRowid, news] {
        if (!job->claim(KeysJob::Worker))
            return;
        readKeysOf(*job, path, spec, maxRowid, news);
        job->finished.set_value();
        if (news && !job->cancelled)
            news();
    });
}

bool TablePager::keysReady() const
{
    return d->keys || !d->job || (d->job->owner == KeysJob::Worker && d->job->isDone());
}

bool TablePager::countKnown() const
{
    return d->keys.has_value();
}

std::optional<int> TablePager::countAtOnce() const
{
    if (d->keys)
        return int(d->keys->size());
    if (d->job && d->job->count >= 0)
        return int(d->job->count);
    return std::nullopt;
}

int TablePager::count()
{
    d->takeKeys();
    return int(d->keys->size());
}

std::vector<qint64> TablePager::rowids(int first, int count)
{
    return d->slice(first, count);
}

quint64 TablePager::fileWrites() const
{
    return d->conn->file ? d->conn->file->use().commits.load() : 0;
}

void TablePager::reset()
{
    d->open();
}

} // namespace db
