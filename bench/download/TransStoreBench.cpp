// Storing a download: 50,000 received records checked, split, given their six
// descriptions and inserted into Trans.mdb, against the sqlite3 command-line
// tool loading the same finished rows with .import into a table of the same
// columns and key, in the same run. Prints store time / .import time.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "download/TransactionRecord.h"
#include "download/TransactionStore.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// With site numbers 1 + i / 10000, this count produces sites 001 to 005.
constexpr int kRecords = 50000;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString tempPath(const QString &name) { return tempDir().filePath(name); }

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

// Record i as the unit sends it; its keys cycle through the lookup tables.
QString record(int i)
{
    QStringList f;
    // The transaction number i % 10000 and the site 1 + i / 10000 together fix i, so all 50,000
    // keys are distinct. For example, i = 23456 gives "3456" and "003". The code fields cycle
    // through i % 500, i % 50, i % 20, i % 400, (i + 7) % 50 and 1 + i % 8, so each one finds a
    // row that prepareFiles wrote.
    f << pad(i % 10000, 4) << pad(1 + i / 10000, 3) << QStringLiteral("001")
      << QStringLiteral("%1/%2/2024").arg(pad(1 + i % 12, 2), pad(1 + i % 28, 2))
      << QStringLiteral("%1:%2").arg(pad(i % 24, 2), pad(i % 60, 2)) << pad(i % 99999, 5) << QStringLiteral("00000")
      << pad(i % 500, 10) << pad(i % 50, 3) << pad(i % 20, 3) << pad(i % 400, 10) << pad((i + 7) % 50, 3)
      << pad(i * 3, 10) << QStringLiteral("0000000000") << pad(1 + i % 8, 3) << pad(1 + i % 12, 3)
      << QStringLiteral("000012.5") << QStringLiteral("0000037.49") << QStringLiteral("02.999") << QStringLiteral("1")
      << QStringLiteral("015.2") << QStringLiteral("000.3") << QStringLiteral("007");
    return f.join(QLatin1Char(' '));
}

const QStringList &records()
{
    // Built once; main calls this first, so formatting the records is never timed.
    static const QStringList all = [] {
        QStringList out;
        out.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i)
            out << record(i);
        return out;
    }();
    return all;
}

QString description(const char *what, int n) { return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(n); }

// The lookup tables: 500 vehicles, 400 drivers, 50 departments, 20 classes, 8 fuel types.
void prepareFiles()
{
    bench::writeTemplateAs(templates::kTransProto, tempDir().path(), QStringLiteral("Trans-empty.mdb"));
    bench::writeTemplateAs(templates::kSiteProto, tempDir().path(), QStringLiteral("Site1.mdb"));
    bench::writeTemplateAs(templates::kProfileProto, tempDir().path(), QStringLiteral("Profile0.mdb"));
    db::Database profile = db::Database::open(tempPath(QStringLiteral("Profile0.mdb")));
    profile.beginTrans();
    // Empties the table before filling it, so it holds exactly these count rows: keys padded to
    // width from 0 up to count - 1, with descriptions such as "Vehicle 7".
    auto add = [&](const char *table, const char *key, const char *desc, int count, int width, const char *what) {
        const QString sql = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                                .arg(db::quoteIdentifier(QLatin1String(table)), db::quoteIdentifier(QLatin1String(key)),
                                     db::quoteIdentifier(QLatin1String(desc)));
        profile.execute(QStringLiteral("DELETE FROM %1").arg(db::quoteIdentifier(QLatin1String(table))));
        for (int n = 0; n < count; ++n)
            profile.execute(sql, {pad(n, width), description(what, n)});
    };
    add("Vehicle", "Vehicle Number", "Vehicle Description", 500, 10, "Vehicle");
    add("Driver", "Driver Number", "Driver Description", 400, 10, "Driver");
    add("Department", "Department", "Department Description", 50, 3, "Department");
    add("Vehicle Class", "Vehicle Class", "Class Description", 20, 3, "Class");
    profile.commitTrans();
    db::Database site = db::Database::open(tempPath(QStringLiteral("Site1.mdb")));
    site.execute(QStringLiteral("DELETE FROM \"Fueltype\""));
    // Fuel keys run from 1 to 8, matching 1 + i % 8 in the records.
    for (int n = 1; n <= 8; ++n)
        site.execute(QStringLiteral("INSERT INTO \"Fueltype\" (\"Fueltype\", \"Fueltype Description\") VALUES (?, ?)"),
                     {pad(n, 3), description("Fuel", n)});
}

// The finished rows, tab-separated, for .import.
void writeImportFile()
{
    QFile out(tempPath(QStringLiteral("rows.tsv")));
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write rows.tsv");
    for (int i = 0; i < kRecords; ++i) {
        const TransactionFields f = SplitTransaction(records()[i]);
        // The split fields come first, then the two numeric values and then the six descriptions.
        // The descriptions use the same formulas as the lookup rows, so each one equals what a
        // lookup of that record's key finds.
        QStringList row(f.begin(), f.end());
        row << QString::number(NumericDate(f[3])) << QString::number(NumericTime(f[4]))
            << description("Vehicle", i % 500) << description("Department", i % 50) << description("Class", i % 20)
            << description("Driver", i % 400) << description("Department", (i + 7) % 50)
            << description("Fuel", 1 + i % 8);
        out.write(row.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
}

QString importSchema()
{
    QStringList cols;
    for (const QString &c : TransactionColumns())
        cols << db::quoteIdentifier(c) + (c.startsWith(QLatin1String("Numeric")) ? QStringLiteral(" INTEGER")
                                                                                  : QStringLiteral(" TEXT"));
    return QStringLiteral("CREATE TABLE \"Transactions\" (%1); CREATE UNIQUE INDEX \"PrimaryKey\" ON \"Transactions\" "
                          "(\"Transaction Number\", \"Site Number\", \"Unit Number\", \"Date\", \"Time\"); "
                          "CREATE INDEX \"Numeric Date\" ON \"Transactions\" (\"Numeric Date\");")
        .arg(cols.join(QStringLiteral(", ")));
}

void Store_Download(benchmark::State &state)
{
    const QString trans = tempPath(QStringLiteral("Trans.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(trans);
        // A fresh copy of the empty template for each iteration, made untimed, so every store
        // starts from an empty table.
        QFile::copy(tempPath(QStringLiteral("Trans-empty.mdb")), trans);
        state.ResumeTiming();
        FailureTally failures;
        int stored = 0;
        {
            TransactionStore store(trans, tempPath(QStringLiteral("Profile0.mdb")), tempPath(QStringLiteral("Site1.mdb")),
                                   failures);
            for (const QString &r : records()) {
                // A record counts only if it passes the check and the store reports it as Stored.
                // Any rejection, or any failure the tally records, ends the run with an error
                // below.
                if (Check_Transaction(r) && store.store(r).kind == TransactionStore::Outcome::Stored)
                    ++stored;
            }
            store.commit();
        }
        if (stored != kRecords || !failures.isEmpty())
            state.SkipWithError("not every record was stored");
    }
}

void Import_Sqlite3(benchmark::State &state)
{
    const QString file = tempPath(QStringLiteral("import.db"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(file);
        // Creates the table and indexes untimed. Only the load, including launching the sqlite3
        // process, is measured.
        if (QProcess::execute(QStringLiteral("sqlite3"), {file, importSchema()}) != 0)
            state.SkipWithError("sqlite3 could not create the table");
        state.ResumeTiming();
        // QProcess::execute returns the tool's exit code, or a negative value if the tool could
        // not start or crashed.
        const int rc = QProcess::execute(QStringLiteral("sqlite3"),
                                         {file, QStringLiteral(".mode tabs"),
                                          QStringLiteral(".import %1 Transactions").arg(tempPath(QStringLiteral("rows.tsv")))});
        if (rc != 0)
            state.SkipWithError("sqlite3 .import failed");
    }
}

BENCHMARK(Store_Download)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Import_Sqlite3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    records();
    prepareFiles();
    writeImportFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The full registered names, with the suffix that Iterations(3) adds.
    const double store = reporter.time("Store_Download/iterations:3");
    const double import = reporter.time("Import_Sqlite3/iterations:3");
    Goals goals;
    if (const auto r = goals.ratio("store / sqlite3 .import", store, import, 1.5))
        std::printf("\nstore of %d records / sqlite3 .import of the same rows: %.2f (goal: at most 1.5)\n", kRecords, *r);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
