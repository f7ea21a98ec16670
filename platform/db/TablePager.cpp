#include "platform/db/TablePager.h"
#include "platform/db/Database.h"
#include "platform/db/KeySet.h"

#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace db {

using namespace detail;

namespace {

// The count and the anchors taken on another thread. Whoever claims the job
// first runs its count, so that the grid never waits for work still queued
// behind other work; once the grid has claimed it, the grid counts itself.
struct CountJob {
    enum Owner { Nobody, Worker, Grid };
    std::atomic<int> owner{Nobody};
    std::atomic<bool> cancelled{false};
    std::promise<std::optional<KeySet::TakenCount>> count;
    std::promise<void> finished;            // the worker is done with everything
    std::shared_future<void> done = finished.get_future().share();
    std::unique_ptr<KeySet> laid;           // the anchors, when laid to the end
    std::mutex m;
    sqlite3* active = nullptr;              // the statement's connection, to interrupt

    bool claim(Owner who)
    {
        int expected = Nobody;
        return owner.compare_exchange_strong(expected, who);
    }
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

std::optional<qint64> scalar(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::nullopt;
    }
    std::optional<qint64> v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

// A connection that reads every page once: a few pages of cache, as filling
// a large one costs more than it saves.
void readOnce(sqlite3* db)
{
    sqlite3_exec(db, "PRAGMA cache_size = 16", nullptr, nullptr, nullptr);
}

std::optional<KeySet::TakenCount> takeCount(CountJob& job, const QByteArray& path, const QByteArray& from)
{
    sqlite3* db = nullptr;
    std::optional<KeySet::TakenCount> out;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        configure(db);
        readOnce(db);
        job.setActive(db);
        // One read transaction: the count and the highest rowid of the same rows.
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
            const auto maxRowid = scalar(db, ("SELECT max(rowid) FROM " + from).constData());
            const auto rows = maxRowid ? scalar(db, ("SELECT count(*) FROM " + from).constData()) : std::nullopt;
            if (rows && !job.cancelled)
                out = KeySet::TakenCount{int(*rows), *maxRowid};
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        job.setActive(nullptr);
    }
    sqlite3_close_v2(db);
    return out;
}

// How a set over the table in the order is set up, on any connection.
void setUp(KeySet& ks, Connection* conn, const TableDef& table, const OrderSpec& spec)
{
    ks.tableSql = spec.from;
    ks.countTerms = spec.terms.isEmpty() ? KeySet::narrowestIndex(table) : QStringList();
    ks.openLazy(conn, spec);
}

// The anchors laid to the end on a connection of the worker's own.
std::unique_ptr<KeySet> layAnchors(CountJob& job, const QString& path, const QString& table, const OrderSpec& spec,
                                   const KeySet::TakenCount& taken)
{
    try {
        std::shared_ptr<Connection> conn = openConnection(path, true);
        readOnce(conn->db);
        job.setActive(conn->db);
        struct Idle {
            CountJob& job;
            ~Idle() { job.setActive(nullptr); }
        } idle{job};
        const auto info = conn->table(table);
        if (!info || job.cancelled)
            return nullptr;
        auto ks = std::make_unique<KeySet>();
        setUp(*ks, conn.get(), info->def, spec);
        ks->countTaken = [taken] { return std::optional<KeySet::TakenCount>(taken); };
        while (!job.cancelled && !ks->countStep()) {
        }
        if (job.cancelled)
            return nullptr;
        return ks;
    } catch (const Error&) {
        return nullptr; // the grid lays them itself
    }
}

} // namespace

struct TablePager::State {
    std::shared_ptr<CountJob> countJob;
    ~State() { dropJob(); }
    std::shared_ptr<Connection> conn;
    std::shared_ptr<const TableInfo> table;
    OrderSpec spec;
    KeySet ks;

    // Stops the worker's job: one not started never starts, one running
    // stops at its next statement or step (the engine's count runs to its
    // end) and holds nothing of this pager.
    void dropJob()
    {
        if (!countJob)
            return;
        std::shared_ptr<CountJob> job = std::move(countJob);
        if (!job->claim(CountJob::Grid))
            job->cancel();
    }

    void open()
    {
        dropJob();
        QStringList cols;
        ks.rowTypes.clear();
        for (const FieldDef& f : table->def.fields) {
            cols << quoteIdentifier(f.name);
            ks.rowTypes.push_back(f.type);
        }
        ks.rowColumns = cols.join(QStringLiteral(", "));
        setUp(ks, conn.get(), table->def, spec);
    }

    // The worker has the job and is laying the anchors still.
    bool layingElsewhere() const
    {
        return countJob && countJob->owner == CountJob::Worker
               && countJob->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

    // Takes what the worker laid, once it is done; false while it is not.
    bool takeAnchors()
    {
        if (layingElsewhere())
            return false;
        if (countJob && countJob->owner == CountJob::Worker && countJob->laid)
            ks.adoptAnchors(*countJob->laid);
        countJob.reset();
        return true;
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
    d->dropJob();
    auto job = std::make_shared<CountJob>();
    d->countJob = job;
    std::shared_future<std::optional<KeySet::TakenCount>> taken = job->count.get_future().share();
    const QString path = d->conn->path;
    const QString table = d->table->def.name;
    const OrderSpec spec = d->spec;
    QThreadPool::globalInstance()->start([job, path, table, spec] {
        if (!job->claim(CountJob::Worker))
            return;
        const std::optional<KeySet::TakenCount> count = takeCount(*job, QFile::encodeName(path), spec.from.toUtf8());
        job->count.set_value(count);
        // The anchors follow here too, so that the window's events are never
        // held up by them.
        if (count && !job->cancelled)
            job->laid = layAnchors(*job, path, table, spec, *count);
        job->finished.set_value();
    });
    d->ks.countTaken = [job, taken]() -> std::optional<KeySet::TakenCount> {
        if (job->claim(CountJob::Grid))
            return std::nullopt; // not started yet: counting here is no slower
        return taken.get();
    };
}

bool TablePager::countStep()
{
    if (d->ks.countKnown() && d->countJob && !d->takeAnchors())
        return false;
    return d->ks.countStep();
}

bool TablePager::countingElsewhere() const
{
    return d->countJob && d->countJob->owner == CountJob::Worker;
}

bool TablePager::layingElsewhere() const
{
    return d->ks.countKnown() && d->layingElsewhere();
}

void TablePager::finishCounting()
{
    while (!countStep())
        if (layingElsewhere())
            d->countJob->done.wait();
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
