// A recordset on the key index of a table of 1,000,000 rows against the same
// on a table of 100: opening, MoveLast, 100 MoveNext, a Seek and RecordCount,
// each from a fresh opening. Prints big / small for each (goal: at most 2)
// and RecordCount against raw sqlite3's count(*) on the big table (goal: at
// most 1.5). Walks over 120,000 rows: stored order backward against forward,
// an order descending on a first term with Nulls against ascending, and a
// query in rowid order walked backward and one in an order no index serves
// walked both ways against stored order forward, and every walk, each order
// both ways, against stored order forward (goal: at most 2).

#include "platform/db/Connection.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include <sqlite3.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Measures how a recordset over the key index costs on a large table against a small one, and how
// walking costs in each direction and order, with Google Benchmark. `file` builds one database per
// row count and `walkFile` builds the walk table, both in one temporary directory kept for the
// whole process. `main` builds all three before running, so their building is never timed. Each
// benchmark opens its database once and opens a new recordset in every iteration, so each time
// includes an opening. RatioReporter keeps each run's time by name, and Goals checks ratios of
// those times against their limits and prints the verdict at the end.
constexpr int kBig = 1000000;
constexpr int kSmall = 100;

// The function-local static keeps the directory, and every database written into it, alive until
// the program exits.
QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Builds the Card table for a given row count, or returns the path already built for it.
QString file(int rows)
{
    // Caches the path per row count, so `main` and every benchmark argument asking for the same
    // count share one file instead of rebuilding it.
    static std::map<int, QString> made;
    auto it = made.find(rows);
    if (it != made.end())
        return it->second;
    const QString path = tempDir().filePath(QStringLiteral("r%1.mdb").arg(rows));
    // Any file left at the path is removed first, so each run starts from a new database.
    QFile::remove(path);
    auto base = db::Database::create(path);
    db::TableDef t;
    t.name = QStringLiteral("Card");
    t.fields = {{QStringLiteral("Card Number"), db::FieldType::Text, 10, true, false},
                {QStringLiteral("Description"), db::FieldType::Text, 30, false, true},
                {QStringLiteral("Count"), db::FieldType::Long, 0, false, false}};
    t.indexes = {{QStringLiteral("PrimaryKey"), {{QStringLiteral("Card Number"), false}}, true, true, false}};
    base.createTable(t);
    // Stored order differs from key order.
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\", \"Count\") "
                                "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < ? - 1) "
                                "SELECT printf('K%07d', (x * 7919) % ?), 'card ' || x, x FROM c"),
                 {rows, rows});
    // The insert above writes rows in x order but gives them the keys (x * 7919) % rows. 7919
    // shares no factor with 100 or 1,000,000, so the keys are a permutation of 0..rows-1 with no
    // duplicates: for 100 rows, x = 1 gives K0000019 and x = 2 gives K0000038.
    made[rows] = path;
    return path;
}

// Each walk must visit exactly this many rows, or Walk reports an error.
constexpr int kWalkRows = 120000;

// K: a thousand values and a Null in every seventh row, indexed; N: the row.
QString walkFile()
{
    // The lambda runs once, on the first call. For x from 1 to 120,000, K is x % 1000, or Null
    // when x is a multiple of 7 (x = 7 gives Null, x = 1001 gives 1), so 17,142 rows hold a Null.
    static const QString path = [] {
        const QString p = tempDir().filePath(QStringLiteral("walk.mdb"));
        QFile::remove(p);
        auto base = db::Database::create(p);
        db::TableDef t;
        t.name = QStringLiteral("Walk");
        t.fields = {{QStringLiteral("K"), db::FieldType::Long, 0, false, false},
                    {QStringLiteral("N"), db::FieldType::Long, 0, false, false}};
        t.indexes = {{QStringLiteral("K"), {{QStringLiteral("K"), false}}, false, false, false}};
        base.createTable(t);
        base.execute(QStringLiteral("INSERT INTO \"Walk\" (\"K\", \"N\") WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                    "SELECT x + 1 FROM c WHERE x < ?) SELECT CASE WHEN x % 7 = 0 THEN NULL ELSE x % 1000 END, x FROM c"),
                     {kWalkRows});
        return p;
    }();
    return path;
}

// Walks a recordset to its other end: arg 0 stored order forward, 1 backward,
// 2 "ORDER BY K, N" forward, 3 "ORDER BY K DESC, N" forward, 4 "ORDER BY
// rowid" backward, 5 "ORDER BY N DESC" (no index) forward, 6 the same
// backward, 7 "ORDER BY K, N" backward, 8 "ORDER BY K DESC, N" backward,
// 9 "ORDER BY rowid" forward.
constexpr int kWalks = 10;
// Indexed by the same walk number as `queries` in Walk and as the benchmark argument; `main` uses
// it to label Walk/w.
const char* const kWalkNames[kWalks] = {"stored forward",          "stored backward",          "K, N forward",
                                        "K DESC, N forward",       "ORDER BY rowid backward",  "N DESC (no index) forward",
                                        "N DESC (no index) backward", "K, N backward",         "K DESC, N backward",
                                        "ORDER BY rowid forward"};
void Walk(benchmark::State& state)
{
    auto base = db::Database::open(walkFile());
    // Walks 0 and 1 open the table itself, which is why their entries in `queries` are null.
    const int how = int(state.range(0));
    const char* const queries[kWalks] = {nullptr,
                                         nullptr,
                                         "SELECT * FROM \"Walk\" ORDER BY \"K\", \"N\"",
                                         "SELECT * FROM \"Walk\" ORDER BY \"K\" DESC, \"N\"",
                                         "SELECT * FROM \"Walk\" ORDER BY rowid",
                                         "SELECT * FROM \"Walk\" ORDER BY \"N\" DESC",
                                         "SELECT * FROM \"Walk\" ORDER BY \"N\" DESC",
                                         "SELECT * FROM \"Walk\" ORDER BY \"K\", \"N\"",
                                         "SELECT * FROM \"Walk\" ORDER BY \"K\" DESC, \"N\"",
                                         "SELECT * FROM \"Walk\" ORDER BY rowid"};
    for (auto _ : state) {
        db::Recordset rs = how < 2 ? base.openTable(QStringLiteral("Walk")) : base.openQuery(QString::fromLatin1(queries[how]));
        int n = 0;
        // The backward walks (1, 4, 6, 7, 8) start at moveLast and step back until bof. The
        // forward loop makes no first move, so it counts the row current at opening as the first
        // one.
        if (how == 1 || how == 4 || how == 6 || how == 7 || how == 8) {
            for (rs.moveLast(); !rs.bof(); rs.movePrevious())
                ++n;
        } else {
            for (; !rs.eof(); rs.moveNext())
                ++n;
        }
        // A walk that visits any other number of rows, for example one that skips the Null keys,
        // is flagged as an error.
        if (n != kWalkRows)
            state.SkipWithError("rows");
    }
}

// The key halfway through the range: K0500000 for 1,000,000 rows and K0000050 for 100. Both exist
// because the keys cover 0..rows-1.
QString middleKey(int rows)
{
    return QString::asprintf("K%07d", rows / 2);
}

// Every Card benchmark opens through this, so choosing the index is part of each timed opening.
db::Recordset openOn(db::Database& base)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
    return rs;
}

void Open(benchmark::State& state)
{
    auto base = db::Database::open(file(int(state.range(0))));
    for (auto _ : state) {
        auto rs = openOn(base);
        // Reading the first field makes the opening produce a current row, and DoNotOptimize keeps
        // that read from being dropped.
        benchmark::DoNotOptimize(rs.value(0));
    }
}

void MoveLast(benchmark::State& state)
{
    auto base = db::Database::open(file(int(state.range(0))));
    for (auto _ : state) {
        auto rs = openOn(base);
        rs.moveLast();
        benchmark::DoNotOptimize(rs.value(0));
    }
}

void MoveNext100(benchmark::State& state)
{
    auto base = db::Database::open(file(int(state.range(0))));
    for (auto _ : state) {
        auto rs = openOn(base);
        // 99 moves from the first row end on the 100th row, so 100 rows are visited.
        for (int i = 0; i < 99; ++i)
            rs.moveNext();
        benchmark::DoNotOptimize(rs.value(0));
    }
}

void Seek(benchmark::State& state)
{
    const int rows = int(state.range(0));
    auto base = db::Database::open(file(rows));
    const QString key = middleKey(rows);
    for (auto _ : state) {
        auto rs = openOn(base);
        // A failed equality seek on the key makes the run an error instead of a timing.
        if (!rs.seek(db::Op::Equal, {key}))
            state.SkipWithError("not found");
        // Field 2 is Count.
        benchmark::DoNotOptimize(rs.value(2));
    }
}

void RecordCount(benchmark::State& state)
{
    const int rows = int(state.range(0));
    auto base = db::Database::open(file(rows));
    for (auto _ : state) {
        auto rs = openOn(base);
        // A count that does not match the number of rows built marks the run as an error.
        if (rs.recordCount() != rows)
            state.SkipWithError("count");
    }
}

// The same count through the sqlite3 C API on a read-only connection. The statement is prepared in
// every iteration, just as the recordset is reopened in every iteration of RecordCount.
void RawCount(benchmark::State& state)
{
    const int rows = int(state.range(0));
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file(rows).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::detail::configure(raw);
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM \"Card\"", -1, &s, nullptr);
        sqlite3_step(s);
        if (sqlite3_column_int(s, 0) != rows)
            state.SkipWithError("count");
        sqlite3_finalize(s);
    }
    sqlite3_close(raw);
}

BENCHMARK(Open)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveLast)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveNext100)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(Seek)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
// RecordCount and RawCount run only on the big table, because `main` compares them only at
// 1,000,000 rows.
BENCHMARK(RecordCount)->Arg(kBig)->Unit(benchmark::kMillisecond);
BENCHMARK(RawCount)->Arg(kBig)->Unit(benchmark::kMillisecond);
// Runs walks 0 to 9 with two iterations each. The fixed count adds "/iterations:2" to each run
// name, and `main`'s lookups use that suffix.
BENCHMARK(Walk)->DenseRange(0, kWalks - 1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    file(kSmall);
    file(kBig);
    walkFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const std::string& name) { return reporter.time(name); };
    Goals goals;
    std::printf("\n1,000,000 rows / 100 rows, from a fresh opening (goal: at most 2)\n");
    for (const char* w : {"Open", "MoveLast", "MoveNext100", "Seek"}) {
        // Run names join the benchmark and its argument, for example "Open/100" and
        // "Open/1000000".
        const double small = t(std::string(w) + "/100"), big = t(std::string(w) + "/1000000");
        // ratio returns an empty optional when it yields no value, and then the line is not
        // printed.
        if (const auto r = goals.ratio(std::string(w) + " 1,000,000 / 100", big, small, 2))
            std::printf("  %-12s %.2f\n", w, *r);
    }
    const double count = t("RecordCount/1000000"), raw = t("RawCount/1000000");
    if (const auto r = goals.ratio("RecordCount / raw count(*)", count, raw, 1.5))
        std::printf("RecordCount / raw count(*) at 1,000,000 rows (goal: at most 1.5)\n  %-12s %.2f\n", "RecordCount", *r);
    const double forward = t("Walk/0/iterations:2"), backward = t("Walk/1/iterations:2");
    const double asc = t("Walk/2/iterations:2"), desc = t("Walk/3/iterations:2");
    const auto back = goals.ratio("walk backward / forward, stored order", backward, forward, 2);
    const auto nulls = goals.ratio("walk descending with Nulls / ascending", desc, asc, 2);
    if (back && nulls)
        std::printf("walks over %d rows (goal: at most 2)\n  %-40s %.2f\n  %-40s %.2f\n", kWalkRows, "backward / forward, stored order",
                    *back, "descending with Nulls / ascending", *nulls);
    // Guards the divisions below against a missing or zero forward time.
    if (forward > 0) {
        std::printf("  %-40s %.2f\n", "ORDER BY rowid backward / stored forward", t("Walk/4/iterations:2") / forward);
        std::printf("  %-40s %.2f\n", "no index forward / stored forward", t("Walk/5/iterations:2") / forward);
        std::printf("  %-40s %.2f\n", "no index backward / stored forward", t("Walk/6/iterations:2") / forward);
        std::printf("every walk / stored order forward (goal: at most 2)\n");
        // Starts at 1 because walk 0 is the baseline. atMost records each ratio against the limit
        // of 2 and returns the value that is printed.
        for (int w = 1; w < kWalks; ++w)
            std::printf("  %-40s %.2f\n", kWalkNames[w],
                        goals.atMost(std::string("walk ") + kWalkNames[w] + " / stored forward",
                                     t("Walk/" + std::to_string(w) + "/iterations:2") / forward, 2));
    }
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
