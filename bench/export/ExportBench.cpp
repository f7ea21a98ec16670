// Export of 1,000,000 transactions (all selected, stored order, default
// settings) against `sqlite3 -csv` reading the same 31 columns of the same
// file into a file, in the same run; prints export time / sqlite3 time. Then
// the writer's peak memory over 1,000 and over 1,000,000 rows.

#include "bench/RatioReporter.h"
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
#include <fstream>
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

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

void makeTrans(const QString &name, int rows)
{
    const templates::TemplateFile *file = templates::templateFile(templates::kTransProto);
    QString error;
    if (!file || !templates::writeTemplateDatabase(*file, tempDir().path(), &error))
        qFatal("cannot write the template: %s", qPrintable(error));
    QFile::remove(tempPath(name));
    files::renameFile(tempPath(file->fileName), tempPath(name));
    db::Database trans = db::Database::open(tempPath(name));
    QStringList cols, marks;
    for (const QString &h : templates::exportColumnHeadings()) {
        cols << db::quoteIdentifier(h);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO \"Transactions\" (%1) VALUES (%2)")
                            .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    trans.beginTrans();
    for (int i = 0; i < rows; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28;
        trans.execute(sql, {pad(i % 10000, 4), pad(1 + i / 10000, 3), QStringLiteral("001"),
                            QStringLiteral("%1/%2/2024").arg(pad(month, 2), pad(day, 2)),
                            QStringLiteral("%1:%2").arg(pad(i % 24, 2), pad(i % 60, 2)), pad(i % 99999, 5),
                            QStringLiteral("00000"), pad(i % 500, 10), pad(i % 50, 3), pad(i % 20, 3),
                            pad(i % 400, 10), pad((i + 7) % 50, 3), pad(i * 3 % 1000000000, 10),
                            QStringLiteral("0000000000"), pad(1 + i % 8, 3), pad(1 + i % 12, 3),
                            QStringLiteral("000012.5"), QStringLiteral("0000037.49"), QStringLiteral("02.999"),
                            QStringLiteral("1"), QStringLiteral("015.2"), QStringLiteral("000.3"), QStringLiteral("007"),
                            20240000 + month * 100 + day, (i % 24) * 100 + i % 60,
                            QStringLiteral("Vehicle %1").arg(i % 500), QStringLiteral("Department %1").arg(i % 50),
                            QStringLiteral("Class %1").arg(i % 20), QStringLiteral("Driver %1").arg(i % 400),
                            QStringLiteral("Department %1").arg((i + 7) % 50), QStringLiteral("Fuel %1").arg(1 + i % 8)});
    }
    trans.commitTrans();
}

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

// The process's peak resident memory since the last reset, in kB.
long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    files::setProgramFolder(tempDir().path());
    QFile ini(tempPath(QStringLiteral("export.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(templates::exportProtoText());
    ini.close();
    makeTrans(QStringLiteral("Trans-small.mdb"), kSmall);
    makeTrans(QStringLiteral("Trans.mdb"), kLarge);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("Export_Selection/iterations:3");
    const auto base = reporter.times.find("Sqlite3_Csv/iterations:3");
    if (ours != reporter.times.end() && base != reporter.times.end() && base->second > 0)
        std::printf("export / sqlite3 -csv: %.2f (goal at most 1.5)\n", ours->second / base->second);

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
