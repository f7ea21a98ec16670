// The paged grid model in a view over the 31-field Transactions table of 100
// and of 1,000,000 rows: time to the first screen, and per screen paging from
// the first rows and from the last ones; printed as big / small (goal: at most
// 2). Fixing the grid's rows (the count and the keyset) against raw
// sqlite3's count(*) plus a rowid scan in the same run (goal: at most 1.5). The peak memory of a run
// over 1,000,000 rows against one over 100, each in a process of its own
// (goal: at most 1.5). For the totalizer viewer, the time from opening over
// 1,000,000 readings to its oldest screen. Grids over 1,000,000 rows in every
// kind of order (stored, one an index serves, one no index serves, a
// descending one whose first term holds Nulls): 20 screens not read before,
// forward and backward at the start, middle and end, against the same in
// stored order (goal: at most 2); the one sort the rows of an order no index
// serves take against sqlite3's ORDER BY of the same terms; and the longest a
// writer on another connection waits for the file (goal: at most 100 ms)
// while the keyset is read and while the first page is read in each order,
// a two-term one whose first term an index serves over a long run of Nulls
// among them, and while the transaction editor's Find goes through the
// table without a match; each with a writer that waits in SQLite's busy
// handler and with one whose busy time-out is 0 and that retries on its own.
// Beside Find, sqlite3's own search for the same rows in one statement: how
// long any read of one state of them holds the file.

#include "platform/db/Connection.h"
#include "platform/db/Database.h"
#include "platform/db/TablePager.h"
#include "platform/ui/PagedTableModel.h"
#include "templates/Templates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "bench/Goals.h"
#include "bench/PeakMemory.h"
#include "bench/RatioReporter.h"
#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <string>

namespace {

constexpr int kBig = 1000000;
constexpr int kSmall = 100;
constexpr int kScreen = 30; // rows a screen shows
constexpr int kScreens = 3; // screens paged per run from each end (all of the small table)

QString& folder()
{
    static QString f;
    return f;
}

std::map<std::string, double> &writerWorst()
{
    static std::map<std::string, double> worst;
    return worst;
}

QString fileFor(int rows)
{
    return QDir(folder()).filePath(QStringLiteral("t%1.mdb").arg(rows));
}

void make(int rows)
{
    const QString path = fileFor(rows);
    QFile::remove(path);
    const db::TableDef *def = templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    auto base = db::Database::create(path);
    base.createTable(*def);
    QStringList cols, values;
    for (const db::FieldDef &f : def->fields) {
        cols << db::quoteIdentifier(f.name);
        switch (f.type) {
        case db::FieldType::Text:
        case db::FieldType::Memo:
            // The last `size` digits of x (the whole ten for wider fields).
            values << QStringLiteral("substr(printf('%010d', x), ") + QString::number(f.size > 0 && f.size < 10 ? 11 - f.size : 1)
                          + QLatin1Char(')');
            break;
        case db::FieldType::DateTime: values << QStringLiteral("'2024-05-01 09:00:00'"); break;
        case db::FieldType::Boolean: values << QStringLiteral("0"); break;
        case db::FieldType::Counter: cols.removeLast(); break;
        case db::FieldType::Byte: values << QStringLiteral("x % 200"); break;
        case db::FieldType::Long:
            // A tenth of the rows without a date, for orders over Nulls.
            values << (f.name == QLatin1String("Numeric Date") ? QStringLiteral("CASE WHEN x % 10 = 0 THEN NULL ELSE 20240000 + x % 365 END")
                                                              : QStringLiteral("x"));
            break;
        case db::FieldType::Integer: values << QStringLiteral("x % 30000"); break;
        default: values << QStringLiteral("x"); break;
        }
    }
    // What a writer on another connection commits meanwhile.
    db::TableDef scratch;
    scratch.name = QStringLiteral("Scratch");
    scratch.fields = {{QStringLiteral("N"), db::FieldType::Long, 0, false, false}};
    base.createTable(scratch);
    base.execute(QStringLiteral("INSERT INTO \"Transactions\" (%1) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                "SELECT %2 FROM c")
                     .arg(cols.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                 {rows});
}

// The totalizer history with `rows` readings, newest last in stored order.
QString totalizerFor(int rows)
{
    return QDir(folder()).filePath(QStringLiteral("z%1.mdb").arg(rows));
}

void makeTotalizer(int rows)
{
    const QString path = totalizerFor(rows);
    QFile::remove(path);
    auto base = db::Database::create(path);
    base.createTable(*templates::tableLayout(templates::kTransProto, QStringLiteral("Totalizer")));
    base.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", \"Table Name\", \"Table ID\", "
                                "\"Totalizer 1\") WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                "SELECT '1', '01', datetime('2000-01-01', '+' || (x / 10) || ' minutes'), 'FuelPos', "
                                "substr(printf('%03d', x % 999), 1, 3), '0000012345.6' FROM c"),
                 {rows});
}

// Reads a screen of rows, every column, as a view would.
void readScreen(const ui::PagedTableModel &m, int first)
{
    for (int r = first; r < first + kScreen && r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c)
            benchmark::DoNotOptimize(m.data(m.index(r, c)));
}

void FirstScreen(benchmark::State &state)
{
    const QString path = fileFor(int(state.range(0)));
    for (auto _ : state) {
        QTableView view;
        view.resize(1000, 600);
        ui::PagedTableModel model;
        model.setTable(path, QStringLiteral("Transactions"));
        ui::showPagedTable(&view, &model);
        benchmark::DoNotOptimize(view.grab()); // paints the first screen
    }
}

// The totalizer viewer's grid: the newest screen at opening, and the time
// until its oldest screen shows (the whole count in between).
void TotalizerNewest(benchmark::State &state)
{
    const QString path = totalizerFor(int(state.range(0)));
    for (auto _ : state) {
        ui::PagedTableModel model;
        model.setTable(path, QStringLiteral("Totalizer"), {{QStringLiteral("DateTime"), ui::PagedTableModel::Descending}});
        readScreen(model, 0);
    }
}

void TotalizerOldest(benchmark::State &state)
{
    const QString path = totalizerFor(int(state.range(0)));
    for (auto _ : state) {
        ui::PagedTableModel model;
        model.setTable(path, QStringLiteral("Totalizer"), {{QStringLiteral("DateTime"), ui::PagedTableModel::Descending}});
        model.finishCount();
        readScreen(model, std::max(0, model.rowCount() - kScreen));
    }
}

void PageFromStart(benchmark::State &state)
{
    ui::PagedTableModel model;
    model.setTable(fileFor(int(state.range(0))), QStringLiteral("Transactions"));
    model.finishCount();
    for (auto _ : state) {
        model.dropPages();
        for (int s = 0; s < kScreens; ++s)
            readScreen(model, s * kScreen);
    }
    state.SetItemsProcessed(state.iterations() * kScreens);
}

void PageFromEnd(benchmark::State &state)
{
    ui::PagedTableModel model;
    model.setTable(fileFor(int(state.range(0))), QStringLiteral("Transactions"));
    model.finishCount();
    const int n = model.rowCount();
    for (auto _ : state) {
        model.dropPages();
        for (int s = 1; s <= kScreens; ++s)
            readScreen(model, std::max(0, n - s * kScreen));
    }
    state.SetItemsProcessed(state.iterations() * kScreens);
}

// Raw sqlite3: every rowid a statement gives.
void stepRowids(sqlite3 *raw, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
    qint64 sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        sum += sqlite3_column_int64(s, 0);
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(s);
}

void CountAndKeys(benchmark::State &state)
{
    const QString path = fileFor(kBig);
    for (auto _ : state) {
        state.PauseTiming();
        ui::PagedTableModel model;
        model.setTable(path, QStringLiteral("Transactions"));
        state.ResumeTiming();
        model.finishCount();
        if (model.rowCount() != kBig)
            state.SkipWithError("count");
    }
}

void RawCountAndScan(benchmark::State &state)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(fileFor(kBig).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::detail::configure(raw);
    for (auto _ : state) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM \"Transactions\"", -1, &s, nullptr);
        sqlite3_step(s);
        benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        stepRowids(raw, "SELECT rowid FROM \"Transactions\"");
    }
    sqlite3_close(raw);
}

// The orders of the sorted grids: stored order, one an index serves (the key's
// first field, as text), one no index serves, a descending one an index
// serves whose first term holds Nulls, and one whose first term an index
// serves and whose second the engine sorts, over the run of Nulls first.
constexpr int kOrders = 5;
constexpr int kScreenOrders = 4; // the orders new screens are paged in
const char *const kOrderNames[] = {"stored", "index", "no index", "descending, Nulls", "two terms, Nulls first"};
std::vector<ui::PagedTableModel::OrderField> gridOrder(int order)
{
    switch (order) {
    case 1: return {{QStringLiteral("Transaction Number"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsText}};
    case 2: return {{QStringLiteral("Date"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsMonthDayYear}};
    case 3: return {{QStringLiteral("Numeric Date"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}};
    case 4:
        return {{QStringLiteral("Numeric Date"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsNumber},
                {QStringLiteral("Quantity"), ui::PagedTableModel::Ascending, ui::PagedTableModel::AsNumber}};
    default: return {};
    }
}

std::vector<db::TablePager::Term> pagerTerms(int order)
{
    std::vector<db::TablePager::Term> terms;
    for (const ui::PagedTableModel::OrderField &f : gridOrder(order))
        terms.push_back({f.field, f.direction == ui::PagedTableModel::Descending, f.compare == ui::PagedTableModel::AsNumber,
                         f.compare == ui::PagedTableModel::AsMonthDayYear});
    return terms;
}

constexpr int kNewScreens = 20;  // consecutive screens read per iteration
constexpr int kScreenRuns = 4;   // iterations, each over screens not read before

// 20 consecutive screens not read before, once the grid's rows are fixed:
// args order, where (0 start, 1 middle, 2 end) and direction (0 forward,
// 1 backward). Each iteration reads the next 20 screens of a stretch of
// kScreenRuns * 20 screens that begins at the start, is centred on the
// middle or ends at the end; backward walks go from its far end.
void NewScreens(benchmark::State &state)
{
    ui::PagedTableModel model;
    model.setTable(fileFor(kBig), QStringLiteral("Transactions"), gridOrder(int(state.range(0))));
    model.finishCount();
    const int n = model.rowCount();
    const int stretch = kScreenRuns * kNewScreens * kScreen;
    const int where = int(state.range(1));
    const int from = where == 0 ? 0 : where == 1 ? n / 2 - stretch / 2 : n - stretch;
    const bool backward = state.range(2) == 1;
    int run = 0;
    for (auto _ : state) {
        for (int s = 0; s < kNewScreens; ++s) {
            const int screen = (run * kNewScreens + s) % (kScreenRuns * kNewScreens);
            readScreen(model, backward ? from + stretch - (screen + 1) * kScreen : from + screen * kScreen);
        }
        ++run;
    }
    state.SetItemsProcessed(state.iterations() * kNewScreens);
}

// How long a commit of another program has been kept out of the file: from
// the first refusal of its lock to the last.
struct LockWait {
    QElapsedTimer since;
    double worst = 0;
    static int refused(void *self, int count)
    {
        auto *w = static_cast<LockWait *>(self);
        if (count == 0)
            w->since.start();
        w->worst = std::max(w->worst, double(w->since.nsecsElapsed()) / 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 1;
    }
};

// The longest a writer on another connection (another program's) waits for
// the file, a commit every 5 ms, while `read` runs, again and again for at
// least half a second (once when it takes longer). The writer either waits in
// a busy handler that notes each refusal of its lock (and so holds its place
// in the lock queue), or has a busy time-out of 0 and tries again on its own
// 1 ms after each refusal, as a program without SQLite's busy handler does.
enum Writer { kBusyHandler, kBusyZero };
void writerWait(benchmark::State &state, const std::string &name, Writer kind, const std::function<void()> &read)
{
    LockWait wait;
    int commits = 0;
    int failedReads = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            sqlite3 *raw = nullptr;
            sqlite3_open_v2(fileFor(kBig).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            db::detail::configure(raw);
            if (kind == kBusyHandler)
                sqlite3_busy_handler(raw, &LockWait::refused, &wait);
            else
                sqlite3_busy_timeout(raw, 0);
            int refusals = 0;
            while (!done) {
                // Its wait ends when the attempt that gets in starts: the
                // commit itself (its syncs) is not time kept out of the file.
                const double tried = refusals > 0 ? double(wait.since.nsecsElapsed()) / 1e6 : 0;
                const int rc = sqlite3_exec(raw, "INSERT INTO \"Scratch\" (\"N\") VALUES (1)", nullptr, nullptr, nullptr);
                if (rc == SQLITE_OK) {
                    ++commits;
                    wait.worst = std::max(wait.worst, tried);
                    refusals = 0;
                } else if (kind == kBusyZero && (rc & 0xff) == SQLITE_BUSY) {
                    LockWait::refused(&wait, refusals++);  // notes the wait and pauses
                    std::this_thread::sleep_for(std::chrono::microseconds(800));
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sqlite3_close(raw);
        });
        QElapsedTimer running;
        running.start();
        do {
            // A read refused while the other program writes is counted, not fatal.
            try {
                read();
            } catch (const db::Error &) {
                ++failedReads;
            }
        } while (running.elapsed() < 500);
        done = true;
        writer.join();
    }
    const std::string full = name + (kind == kBusyZero ? ", busy 0" : "");
    state.counters["worst_wait_ms"] = wait.worst;
    state.counters["commits"] = commits;
    state.counters["failed_reads"] = failedReads;
    writerWorst()[full] = wait.worst;
}

// While a grid's keyset of 1,000,000 rows is read in the order.
void WriterWaitKeys(benchmark::State &state)
{
    const int order = int(state.range(0));
    writerWait(state, std::string("keyset, ") + kOrderNames[order], Writer(state.range(1)), [&] {
        db::TablePager pager(fileFor(kBig), QStringLiteral("Transactions"), pagerTerms(order));
        if (pager.count() != kBig)
            state.SkipWithError("count");
    });
}

// While a grid opened in the order reads its first page.
void WriterWaitFirstPage(benchmark::State &state)
{
    const int order = int(state.range(0));
    writerWait(state, std::string("first page, ") + kOrderNames[order], Writer(state.range(1)), [&] {
        db::TablePager pager(fileFor(kBig), QStringLiteral("Transactions"), pagerTerms(order));
        if (pager.page(0, kScreen).size() != size_t(kScreen))
            state.SkipWithError("page");
    });
}

// While the transaction editor's Find (its recordset on the key) goes
// through every row for a date no row holds.
void WriterWaitFind(benchmark::State &state)
{
    writerWait(state, "Find without a match", Writer(state.range(0)), [&] {
        db::Database trans = db::Database::open(fileFor(kBig));
        db::Recordset rs = trans.openTable(QStringLiteral("Transactions"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        if (rs.findFirst({{QStringLiteral("Date"), db::Op::Equal, QStringLiteral("12/31/1999")}}))
            state.SkipWithError("found");
    });
}

// The same search by sqlite3 itself in one statement: the least a read of one
// state of those rows holds the file for, with the rollback journal.
void RawFind(benchmark::State &state)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(fileFor(kBig).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::detail::configure(raw);
    for (auto _ : state)
        stepRowids(raw, "SELECT rowid FROM \"Transactions\" WHERE \"Date\" = '12/31/1999'");
    sqlite3_close(raw);
}

// The rows of a grid under the order no index serves fixed: the one sort.
void OneSort(benchmark::State &state)
{
    for (auto _ : state) {
        db::TablePager pager(fileFor(kBig), QStringLiteral("Transactions"), pagerTerms(2));
        if (pager.count() != kBig)
            state.SkipWithError("count");
    }
}

void RawOrderBy(benchmark::State &state)
{
    const db::TableDef *def = templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    QString term;
    for (const db::FieldDef &f : def->fields)
        if (f.name == QLatin1String("Date"))
            term = db::TablePager::termExpression(f, {f.name, false, false, true});
    const QByteArray sql = QStringLiteral("SELECT rowid FROM \"Transactions\" ORDER BY %1 ASC, rowid ASC").arg(term).toUtf8();
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(fileFor(kBig).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::detail::configure(raw);
    for (auto _ : state)
        stepRowids(raw, sql.constData());
    sqlite3_close(raw);
}

BENCHMARK(FirstScreen)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond);
BENCHMARK(TotalizerNewest)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond);
BENCHMARK(TotalizerOldest)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PageFromStart)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond);
BENCHMARK(PageFromEnd)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond);
BENCHMARK(CountAndKeys)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RawCountAndScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NewScreens)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(kScreenRuns);
BENCHMARK(WriterWaitKeys)->ArgsProduct({benchmark::CreateDenseRange(0, kOrders - 1, 1), {kBusyHandler, kBusyZero}})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WriterWaitFirstPage)->ArgsProduct({benchmark::CreateDenseRange(0, kOrders - 1, 1), {kBusyHandler, kBusyZero}})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WriterWaitFind)->Arg(kBusyHandler)->Arg(kBusyZero)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OneSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawOrderBy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The memory run's work: open, count, page both ends.
void memoryRun(int rows)
{
    ui::PagedTableModel model;
    QTableView view;
    view.resize(1000, 600);
    model.setTable(fileFor(rows), QStringLiteral("Transactions"));
    ui::showPagedTable(&view, &model);
    view.grab();
    model.finishCount();
    for (int s = 0; s < 4 * kScreens; ++s) {
        readScreen(model, s * kScreen);
        readScreen(model, std::max(0, model.rowCount() - (s + 1) * kScreen));
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (memoryRunRequested(argc, argv, folder(), memoryRun))
        return 0;
    QTemporaryDir dir;
    folder() = dir.path();
    make(kSmall);
    make(kBig);
    makeTotalizer(kSmall);
    makeTotalizer(kBig);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const std::string &name) { return reporter.time(name); };
    Goals goals;
    std::printf("\n1,000,000 rows / 100 rows (goal: at most 2)\n");
    for (const char *w : {"FirstScreen", "PageFromStart", "PageFromEnd"}) {
        const double small = t(std::string(w) + "/100"), big = t(std::string(w) + "/1000000");
        if (const auto r = goals.ratio(std::string(w) + " 1,000,000 / 100", big, small, 2))
            std::printf("  %-14s %.2f\n", w, *r);
    }
    const double newest = t("TotalizerNewest/100"), newestBig = t("TotalizerNewest/1000000");
    if (const auto r = goals.ratio("Totalizer newest 1,000,000 / 100", newestBig, newest, 2))
        std::printf("totalizer viewer, newest screen at opening, 1,000,000 / 100 readings (goal: at most 2)\n  %-14s %.2f\n",
                    "Totalizer", *r);
    std::printf("totalizer viewer, from opening to the oldest screen over 1,000,000 readings\n  %-14s %.0f ms\n", "Oldest",
                t("TotalizerOldest/1000000/iterations:3"));
    const double keys = t("CountAndKeys/iterations:5"), raw = t("RawCountAndScan/iterations:5");
    if (const auto r = goals.ratio("CountAndKeys / raw", keys, raw, 1.5))
        std::printf("rows fixed / raw count(*) + rowid scan (goal: at most 1.5)\n  %-14s %.2f\n", "CountAndKeys", *r);
    std::printf("grid of 1,000,000 rows, %d new screens / the same in stored order (goal: at most 2)\n", kNewScreens);
    for (int order = 1; order < kScreenOrders; ++order) {
        for (int where = 0; where < 3; ++where) {
            for (int dir = 0; dir < 2; ++dir) {
                const std::string tail = QStringLiteral("/%1/%2/iterations:%3").arg(where).arg(dir).arg(kScreenRuns).toStdString();
                const double stored = t("NewScreens/0" + tail);
                const double sorted = t("NewScreens/" + std::to_string(order) + tail);
                const char *at = where == 0 ? "start" : where == 1 ? "middle" : "end";
                const char *way = dir == 0 ? "forward" : "backward";
                if (const auto r = goals.ratio(std::string("NewScreens ") + kOrderNames[order] + " " + at + " " + way, sorted, stored, 2))
                    std::printf("  %-18s %-6s %-8s %.2f\n", kOrderNames[order], at, way, *r);
            }
        }
    }
    std::printf("worst wait of a writer for the file while 1,000,000 rows are read (goal: at most 100 ms)\n");
    for (const auto &[name, worst] : writerWorst())
        std::printf("  %-46s %6.1f ms  (goal: at most 100 ms)\n", name.c_str(), goals.atMost("writer wait, " + name + " (ms)", worst, 100));
    if (const double rawFind = t("RawFind/iterations:3"); rawFind > 0)
        std::printf("  sqlite3's own search of the rows Find reads, in one statement: %.1f ms (what a read of one state holds)\n",
                    rawFind);
    const double sort = t("OneSort/iterations:3"), orderBy = t("RawOrderBy/iterations:3");
    if (const auto r = goals.ratio("OneSort / ORDER BY", sort, orderBy, 1.5))
        std::printf("the one sort / sqlite3 ORDER BY of the same terms (goal: at most 1.5)\n  %-14s %.2f\n", "OneSort", *r);
    const long small = peakOfMemoryRun(argv[0], kSmall, folder()), big = peakOfMemoryRun(argv[0], kBig, folder());
    if (const auto r = goals.ratio("peak memory 1,000,000 / 100", double(big), double(small), 1.5))
        std::printf("peak memory 1,000,000 rows / 100 rows (goal: at most 1.5)\n  %-14s %.2f  (%ld KiB / %ld KiB)\n", "Memory",
                    *r, big, small);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
