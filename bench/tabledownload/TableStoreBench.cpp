// Storing a table download: 20,000 Card replies and 20,000 Vehicle replies
// split, converted and added to Profile0.mdb (each with its download log
// lines, in one transaction per table), against the sqlite3 command-line tool
// loading the same finished rows with .import into a table of the same columns
// and unique key, in the same run. Prints store time / .import time per table.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "state/SharedState.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// Number of replies generated per table, and of rows in each import file; also printed in the
// final ratio line.
constexpr int kRecords = 20000;

// Function-local static, so the directory is made on first use and removed at process exit; main
// checks isValid before anything is written into it.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString tempPath(const QString &name) { return tempDir().filePath(name); }
// Zero-pads n in decimal to at least width characters, e.g. pad(21, 10) gives "0000000021"; longer
// numbers are not cut.
QString pad(long long n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

struct Table {
    int kind;
    const char *name;
    QStringList replies;   // as the download hands them over
    QStringList rows;      // the stored values, tab-separated
    QStringList columns;
};

Table &cards()
{
    // Built once; replies[k] and rows[k] describe the same record. For i = 3 the reply is
    // "3,2,21,3,0,0, 3940," and the row is 00003, 2, 0000000021, 0000000003, 0000000000,
    // 0000000000, 06/15/01 joined by tabs.
    static Table t = [] {
        Table c{2, "Card", {}, {}, {"Card Number", "Card Type", "Primary Number", "Secondary Number 1",
                                    "Secondary Number 2", "Secondary Number 3", "Expiration Date"}};
        for (int i = 1; i <= kRecords; ++i) {
            c.replies << QStringLiteral("%1,%2,%3,%4,0,0, 3940,").arg(i).arg(1 + i % 2).arg(i * 7L).arg(i % 97);
            c.rows << QStringList{pad(i, 5), QString::number(1 + i % 2), pad(i * 7L, 10), pad(i % 97, 10),
                                  pad(0, 10), pad(0, 10), QStringLiteral("06/15/01")}
                          .join(QLatin1Char('\t'));
        }
        return c;
    }();
    return t;
}

Table &vehicles()
{
    // Built once like cards(). For i = 3 the reply is "3,3,39,51,3,1,1," and the row is
    // 0000000003, 003, 0000000039, 0000000051, 003, -1, -1 joined by tabs.
    static Table t = [] {
        Table v{3, "Vehicle", {}, {}, {"Vehicle Number", "Vehicle Class", "Previous Odometer",
                                       "Maintenance Odometer", "Department Number", "Global", "KeypadEntry Allowed"}};
        for (int i = 1; i <= kRecords; ++i) {
            v.replies << QStringLiteral("%1,%2,%3,%4,%5,%6,1,").arg(i).arg(i % 20).arg(i * 13L).arg(i * 17L).arg(i % 50).arg(i % 2);
            // Global is -1 when the reply's sixth field (i % 2) is 1 and 0 otherwise; KeypadEntry
            // Allowed is -1 for every row.
            v.rows << QStringList{pad(i, 10), pad(i % 20, 3), pad(i * 13L, 10), pad(i * 17L, 10), pad(i % 50, 3),
                                  QString::number(i % 2 ? -1 : 0), QStringLiteral("-1")}
                          .join(QLatin1Char('\t'));
        }
        return v;
    }();
    return t;
}

// Must run before the benchmarks: storeReplies copies the profile template written here, and
// importRows reads the .tsv files written here.
void prepareFiles()
{
    bench::writeTemplateAs(templates::kProfileProto, tempDir().path(), templates::kProfileProto);
    files::setProgramFolder(tempDir().path());
    ProfileDbName = QStringLiteral("Profile0.mdb");
    SiteDbName = QStringLiteral("Site1.mdb");
    for (Table *t : {&cards(), &vehicles()}) {
        QFile out(tempPath(QStringLiteral("%1.tsv").arg(QLatin1String(t->name))));
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the import rows");
        // The trailing newline ends the last row as a full line for .import.
        out.write(t->rows.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
}

void storeReplies(benchmark::State &state, Table &table)
{
    // Each iteration restores this file from the template and deletes the log while timing is
    // paused. Every run therefore adds its rows to the same starting file, and the timed part is
    // only parsing, dispatch, commit and log close.
    const QString profile = tempPath(QStringLiteral("Profile0.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(profile);
        QFile::copy(tempPath(templates::kProfileProto), profile);
        QFile::remove(tempPath(QStringLiteral("table.log")));
        state.ResumeTiming();
        ReplySlots slots_;
        TableLog log;
        log.setPath(tempPath(QStringLiteral("table.log")));
        int failures = 0;
        {
            // The callback only counts failures; any failure marks the whole benchmark as errored.
            TableParsers parsers(slots_, log, [&](const QString &) { ++failures; });
            for (const QString &reply : table.replies)
                parsers.DispatchTableReply(table.kind, reply);
            parsers.commit();
        }
        log.close();
        if (failures)
            state.SkipWithError("not every reply was stored");
    }
}

void importRows(benchmark::State &state, Table &table)
{
    const QString file = tempPath(QStringLiteral("import.db"));
    QStringList cols;
    for (const QString &c : table.columns)
        cols << db::quoteIdentifier(c) + QStringLiteral(" TEXT");
    // All columns are TEXT, with a unique index on the first column, so sqlite3 checks the same
    // key the store side keeps.
    const QString schema = QStringLiteral("CREATE TABLE %1 (%2); CREATE UNIQUE INDEX \"key\" ON %1 (%3);")
                               .arg(db::quoteIdentifier(QLatin1String(table.name)), cols.join(QStringLiteral(", ")),
                                    db::quoteIdentifier(table.columns.first()));
    // The database is deleted and the table recreated while timing is paused, so each timed
    // .import starts from an empty indexed table; the time includes starting the sqlite3 process.
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(file);
        if (QProcess::execute(QStringLiteral("sqlite3"), {file, schema}) != 0)
            state.SkipWithError("sqlite3 could not create the table");
        state.ResumeTiming();
        // sqlite3 runs the arguments after the file in order: .mode tabs makes .import split each
        // line on tabs, matching the .tsv.
        const int rc = QProcess::execute(
            QStringLiteral("sqlite3"),
            {file, QStringLiteral(".mode tabs"),
             QStringLiteral(".import %1 %2")
                 .arg(tempPath(QStringLiteral("%1.tsv").arg(QLatin1String(table.name))), QLatin1String(table.name))});
        if (rc != 0)
            state.SkipWithError("sqlite3 .import failed");
    }
}

void Store_Cards(benchmark::State &state) { storeReplies(state, cards()); }
void Import_Cards(benchmark::State &state) { importRows(state, cards()); }
void Store_Vehicles(benchmark::State &state) { storeReplies(state, vehicles()); }
void Import_Vehicles(benchmark::State &state) { importRows(state, vehicles()); }

// Iterations(8) adds "/iterations:8" to each name, which main uses to look the times up.
BENCHMARK(Store_Cards)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(Import_Cards)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(Store_Vehicles)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(Import_Vehicles)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    prepareFiles();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Goals goals;
    for (const char *table : {"Cards", "Vehicles"}) {
        const double store = reporter.time(std::string("Store_") + table + "/iterations:8");
        const double import = reporter.time(std::string("Import_") + table + "/iterations:8");
        // The ratio is store over import against a limit of 2; the line is printed only when ratio
        // returns a value.
        if (const auto r = goals.ratio(std::string(table) + " store / sqlite3 .import", store, import, 2))
            std::printf("\n%s: store of %d replies / sqlite3 .import of the same rows: %.2f (goal: at most 2)\n",
                        table, kRecords, *r);
    }
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
