// The scan of a Trans.mdb of 1,000,000 transactions against sqlite3's own
// integrity check of the same file in the same run: once with the file in the
// current layout, once with its last two fields and its Numeric Date index
// missing (the prototype holds a row, so every row gets the new fields' values).
// Prints scan time / integrity check time for each.

#include "platform/db/Connection.h" // the same collation on the raw connection
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "templates/Templates.h"
#include "verify/Start.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRows = 1000000;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString path(const QString &name) { return tempDir().filePath(name); }

db::TableDef transactions(int missingFields, bool withNumericDateIndex)
{
    db::TableDef def = *templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    def.fields.resize(def.fields.size() - size_t(missingFields));
    if (!withNumericDateIndex)
        def.indexes.resize(1);   // the five-field key only
    return def;
}

// 1,000,000 rows with a unique five-field key, written by one statement.
void writeTransactions(const QString &file, int missingFields, bool withNumericDateIndex)
{
    QFile::remove(file);
    db::Database d = db::Database::create(file);
    const db::TableDef def = transactions(missingFields, withNumericDateIndex);
    d.createTable(def);
    QStringList columns, values;
    for (const db::FieldDef &f : def.fields) {
        columns << db::quoteIdentifier(f.name);
        if (f.name == u"Transaction Number")
            values << QStringLiteral("printf('%04d', i % 10000)");
        else if (f.name == u"Date")
            values << QStringLiteral("printf('%02d/%02d/2024', 1 + (i / 10000) % 12, 1 + (i / 120000))");
        else if (f.name == u"Time")
            values << QStringLiteral("printf('%02d:%02d', i % 24, i % 60)");
        else if (f.type == db::FieldType::Long)
            values << QStringLiteral("20240101 + i % 300");
        else
            values << QStringLiteral("substr(printf('%010d', i), 11 - %1)").arg(qMin(f.size, 10));
    }
    d.beginTrans();
    d.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO \"Transactions\" (%2) SELECT %3 FROM n")
                  .arg(kRows - 1)
                  .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    d.commitTrans();
}

void setUp()
{
    files::setProgramFolder(tempDir().path());
    // The prototype: the template layout and one row.
    db::Database proto = db::Database::create(path(templates::kTransProto));
    proto.createTable(transactions(0, true));
    db::Recordset r = proto.openTable(QStringLiteral("Transactions"));
    r.addNew();
    for (int i = 0; i < r.fieldCount(); ++i)
        r.setValue(i, r.field(i).type == db::FieldType::Long ? QVariant(0) : QVariant(QStringLiteral("x")));
    r.update();
    r.close();
    proto.close();
    writeTransactions(path(QStringLiteral("current.master")), 0, true);
    writeTransactions(path(QStringLiteral("older.master")), 2, false);
}

void useMaster(const QString &master)
{
    QFile::remove(path(QStringLiteral("Trans.mdb")));
    QFile::copy(path(master), path(QStringLiteral("Trans.mdb")));
}

void integrityCheck(benchmark::State &state, const char *master)
{
    for (auto _ : state) {
        state.PauseTiming();
        useMaster(QString::fromLatin1(master));
        state.ResumeTiming();
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(path(QStringLiteral("Trans.mdb")).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db::detail::configure(raw);
        char *error = nullptr;
        if (sqlite3_exec(raw, "PRAGMA integrity_check", nullptr, nullptr, &error) != SQLITE_OK) {
            state.SkipWithError(error ? error : "integrity_check failed");
            sqlite3_free(error);
        }
        sqlite3_close(raw);
    }
}

void scan(benchmark::State &state, const char *master)
{
    ui::FakeServices fake;
    ui::setServices(&fake);
    LineCollector lines;
    for (auto _ : state) {
        state.PauseTiming();
        useMaster(QString::fromLatin1(master));
        lines.lines.clear();
        setReportSink(&lines);
        state.ResumeTiming();
        ScanTransactionDatabase();
        state.PauseTiming();
        setReportSink(nullptr);
        if (lines.lines.size() != 2 || lines.lines[0].contains(QStringLiteral("Not Updated")))
            state.SkipWithError(lines.lines.join(QLatin1Char('|')).toStdString().c_str());
        state.ResumeTiming();
    }
    ui::setServices(nullptr);
}

void Current_Check(benchmark::State &state) { integrityCheck(state, "current.master"); }
void Current_Scan(benchmark::State &state) { scan(state, "current.master"); }
void Older_Check(benchmark::State &state) { integrityCheck(state, "older.master"); }
void Older_Scan(benchmark::State &state) { scan(state, "older.master"); }

BENCHMARK(Current_Check)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Current_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Older_Check)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Older_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    setUp();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nscan time / sqlite3 integrity_check time\n");
    for (const auto &[name, goal] : {std::pair{"Current", 1.5}, std::pair{"Older", 4.0}}) {
        const auto s = reporter.times.find(std::string(name) + "_Scan/iterations:2");
        const auto c = reporter.times.find(std::string(name) + "_Check/iterations:2");
        if (s != reporter.times.end() && c != reporter.times.end() && c->second > 0)
            std::printf("  %-8s %.2f (goal: at most %.1f)\n", name, s->second / c->second, goal);
    }
    benchmark::Shutdown();
    return 0;
}
