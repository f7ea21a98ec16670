// Export of 1,000,000 transactions (all selected, stored order, default
// settings) against `sqlite3 -csv` reading the same 31 columns of the same
// file into a file, in the same run; prints export time / sqlite3 time. Then
// the writer's peak memory over 1,000 and over 1,000,000 rows.

#include "bench/PeakMemory.h"
#include "bench/RatioReporter.h"
#include "bench/export/BenchTrans.h"
#include "export/ExportWriter.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "templates/ExportDefaults.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kLarge = 1000000;
constexpr int kSmall = 1000;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString tempPath(const QString &name) { return tempDir().filePath(name); }

ExportOutcome exportAll(const QString &trans, int rows, const QString &out)
{
    ExportSettings settings;
    ExportRequest r;
    r.transPath = tempPath(trans);
    r.file = tempPath(out);
    r.gridHeadings = templates::exportColumnHeadings();
    r.rows.selected = {{0, rows - 1}};
    return RunSelectionExport(settings, r);
}

void Export_Selection(benchmark::State &state)
{
    for (auto _ : state) {
        const ExportOutcome o = exportAll(QStringLiteral("Trans.mdb"), kLarge, QStringLiteral("export.dat"));
        if (o.result != ExportOutcome::Done || o.rowsWritten != kLarge)
            state.SkipWithError("the export failed");
    }
}

void Sqlite3_Csv(benchmark::State &state)
{
    QStringList cols;
    for (const QString &h : templates::exportColumnHeadings())
        cols << db::quoteIdentifier(h);
    const QString query = QStringLiteral("SELECT %1 FROM \"Transactions\"").arg(cols.join(QStringLiteral(", ")));
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(tempPath(QStringLiteral("sqlite3.csv")));
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), tempPath(QStringLiteral("Trans.mdb")), query});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
}

BENCHMARK(Export_Selection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Sqlite3_Csv)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    files::setProgramFolder(tempDir().path());
    if (!writeBenchExportIni(tempDir().path()))
        return 1;
    makeBenchTrans(tempPath(QStringLiteral("Trans-small.mdb")), kSmall);
    makeBenchTrans(tempPath(QStringLiteral("Trans.mdb")), kLarge);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("Export_Selection/iterations:3");
    const double base = reporter.time("Sqlite3_Csv/iterations:3");
    if (ours > 0 && base > 0)
        std::printf("export / sqlite3 -csv: %.2f (goal at most 1.5)\n", ours / base);

    resetPeak();
    exportAll(QStringLiteral("Trans-small.mdb"), kSmall, QStringLiteral("small.dat"));
    const long small = peakKb();
    resetPeak();
    exportAll(QStringLiteral("Trans.mdb"), kLarge, QStringLiteral("large.dat"));
    const long large = peakKb();
    std::printf("peak memory: %.1f MB at %d rows, %.1f MB at %d rows (difference %.1f MB)\n", small / 1024.0, kSmall,
                large / 1024.0, kLarge, (large - small) / 1024.0);
    return 0;
}
