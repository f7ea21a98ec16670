#include "platform/db/TablePager.h"
#include "platform/db/Database.h"
#include "platform/db/KeySet.h"

#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <future>

namespace db {

using namespace detail;

namespace {

// A count taken on another thread; whoever claims it first runs it, so
// that the grid never waits for a count still queued behind other work.
struct CountJob {
    std::atomic<bool> claimed{false};
    std::atomic<bool> cancelled{false};
    std::promise<std::optional<KeySet::TakenCount>> result;
};

std::optional<qint64> scalar(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::nullopt;
    }
    std::optional<qint64> v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

std::optional<KeySet::TakenCount> takeCount(CountJob& job, const QByteArray& path, const QByteArray& from)
{
    sqlite3* db = nullptr;
    std::optional<KeySet::TakenCount> out;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        configure(db);
        // A grid closed or reopened meanwhile stops it.
        sqlite3_progress_handler(
            db, 10000, [](void* cancelled) { return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0; },
            &job.cancelled);
        // One read transaction: the count and the highest rowid of the same rows.
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
            const auto maxRowid = scalar(db, "SELECT max(rowid) FROM " + from);
            const auto rows = maxRowid ? scalar(db, "SELECT count(*) FROM " + from) : std::nullopt;
            if (rows)
                out = KeySet::TakenCount{int(*rows), *maxRowid};
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close_v2(db);
    return out;
}

} // namespace

struct TablePager::State {
    std::shared_ptr<CountJob> countJob;
    ~State()
    {
        if (countJob)
            countJob->cancelled = true;
    }
    std::shared_ptr<Connection> conn;
    std::shared_ptr<const TableInfo> table;
    OrderSpec spec;
    KeySet ks;

    void open()
    {
        if (countJob)
            countJob->cancelled = true;
        countJob.reset();
        ks.tableSql = spec.from;
        if (spec.terms.isEmpty())
            ks.countTerms = KeySet::narrowestIndex(table->def);
        ks.openLazy(conn.get(), spec);
        QStringList cols;
        ks.rowTypes.clear();
        for (const FieldDef& f : table->def.fields) {
            cols << quoteIdentifier(f.name);
            ks.rowTypes.push_back(f.type);
        }
        ks.rowColumns = cols.join(QStringLiteral(", "));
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
    std::vector<KeyRow> rows = d->ks.rows(first, count);
    std::vector<QVariantList> out;
    out.reserve(rows.size());
    if (rowids)
        rowids->clear();
    for (KeyRow& r : rows) {
        if (rowids)
            rowids->push_back(r.rowid);
        out.push_back(std::move(r.values));
    }
    return out;
}

void TablePager::countAhead()
{
    if (sqlite3_threadsafe() == 0 || d->ks.countKnown())
        return;
    if (d->countJob)
        d->countJob->cancelled = true;
    auto job = std::make_shared<CountJob>();
    d->countJob = job;
    std::shared_future<std::optional<KeySet::TakenCount>> taken = job->result.get_future().share();
    const QByteArray path = QFile::encodeName(d->conn->path);
    const QByteArray from = d->spec.from.toUtf8();
    QThreadPool::globalInstance()->start([job, path, from] {
        if (!job->claimed.exchange(true))
            job->result.set_value(takeCount(*job, path, from));
    });
    d->ks.countTaken = [job, taken]() -> std::optional<KeySet::TakenCount> {
        if (!job->claimed.exchange(true))
            return std::nullopt; // not started yet: counting here is no slower
        return taken.get();
    };
}

bool TablePager::countStep()
{
    return d->ks.countStep();
}

int TablePager::countedSoFar() const
{
    return d->ks.countedSoFar();
}

bool TablePager::countKnown() const
{
    return d->ks.countKnown();
}

int TablePager::count()
{
    return d->ks.count();
}

void TablePager::reset()
{
    d->open();
}

} // namespace db
