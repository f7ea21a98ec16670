// Export of 1,000,000 transactions (all selected, default settings) against
// `sqlite3 -csv` reading the same 31 columns of the same file into a file, in
// the same run: in stored order, and sorted by Quantity (the grid's keyset
// sorted as the export window sorts it, then the writer over its rowids,
// against one ORDER BY of the same terms); prints export time / sqlite3 time.
// "Restore All Default Settings" against one write of the same keys. Then the
// writer's peak memory over 1,000 and over 1,000,000 rows, each in a process
// of its own.

#include "bench/PeakMemory.h"
#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/export/BenchTrans.h"
#include "export/ExportSettings.h"
#include "export/ExportWriter.h"
#include "platform/db/Database.h"
#include "platform/db/TablePager.h"
#include "platform/ui/FakeServices.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "templates/ExportDefaults.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <numeric>
#include <string>

namespace {

constexpr int kLarge = 1000000;
constexpr int kSmall = 1000;

// The folder of the files: a temporary one, or the one a memory run is given.
QString &folder()
{
    static QString f;
    return f;
}

QString tempPath(const QString &name) { return QDir(folder()).filePath(name); }

ExportOutcome exportRows(const QString &trans, std::vector<qint64> rowids, const QString &out)
{
    ExportSettings settings;
    ExportRequest r;
    r.transPath = tempPath(trans);
    r.file = tempPath(out);
    r.gridHeadings = templates::exportColumnHeadings();
    r.rows.selected = std::move(rowids);
    return RunSelectionExport(settings, r);
}

ExportOutcome exportAll(const QString &trans, int rows, const QString &out)
{
    std::vector<qint64> ids(static_cast<size_t>(rows));
    std::iota(ids.begin(), ids.end(), qint64(1));
    return exportRows(trans, std::move(ids), out);
}

void Export_Selection(benchmark::State &state)
{
    for (auto _ : state) {
        const ExportOutcome o = exportAll(QStringLiteral("Trans.mdb"), kLarge, QStringLiteral("export.dat"));
        if (o.result != ExportOutcome::Done || o.rowsWritten != kLarge)
            state.SkipWithError("the export failed");
    }
}

QString columnList()
{
    QStringList cols;
    for (const QString &h : templates::exportColumnHeadings())
        cols << db::quoteIdentifier(h);
    return cols.join(QStringLiteral(", "));
}

bool sqlite3Csv(const QString &query, const QString &out)
{
    QProcess p;
    p.setStandardOutputFile(tempPath(out));
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), tempPath(QStringLiteral("Trans.mdb")), query});
    const bool ok = p.waitForFinished(-1) && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return ok;
}

void Sqlite3_Csv(benchmark::State &state)
{
    const QString query = QStringLiteral("SELECT %1 FROM \"Transactions\"").arg(columnList());
    for (auto _ : state) {
        if (!sqlite3Csv(query, QStringLiteral("sqlite3.csv")))
            state.SkipWithError("sqlite3 failed");
    }
}

// The export window's sort by Quantity: numeric, ascending.
const db::TablePager::Term kByQuantity{QStringLiteral("Quantity"), false, true, false};

// The grid's keyset as the window opens it sorted by Quantity, then the
// writer over all of its rows.
void Export_SortedByQuantity(benchmark::State &state)
{
    for (auto _ : state) {
        db::TablePager grid(tempPath(QStringLiteral("Trans.mdb")), QStringLiteral("Transactions"), {kByQuantity});
        const int n = grid.count();
        const ExportOutcome o = exportRows(QStringLiteral("Trans.mdb"), grid.rowids(0, n), QStringLiteral("sorted.dat"));
        if (o.result != ExportOutcome::Done || o.rowsWritten != kLarge)
            state.SkipWithError("the export failed");
    }
}

// The term's numbers sort alike under any collation; the command-line tool
// knows only its own, and a cast keeps the column's.
void Sqlite3_CsvSortedByQuantity(benchmark::State &state)
{
    db::Database trans = db::Database::open(tempPath(QStringLiteral("Trans.mdb")), db::Database::OpenMode::ReadOnly);
    QString term;
    for (const db::FieldDef &f : trans.tableDef(QStringLiteral("Transactions")).fields) {
        if (f.name == kByQuantity.field)
            term = db::TablePager::termExpression(f, kByQuantity);
    }
    const QString query =
        QStringLiteral("SELECT %1 FROM \"Transactions\" ORDER BY %2 COLLATE BINARY, rowid").arg(columnList(), term);
    for (auto _ : state) {
        if (!sqlite3Csv(query, QStringLiteral("sqlite3-sorted.csv")))
            state.SkipWithError("sqlite3 failed");
    }
}

// ---- Restore All Default Settings

// The export window as the command sees it, over the first row of the large file.
class BenchRestoreView : public RestoreDefaultsView
{
public:
    explicit BenchRestoreView(ExportSettings &settings) : m_settings(settings)
    {
        db::Database trans = db::Database::open(tempPath(QStringLiteral("Trans.mdb")), db::Database::OpenMode::ReadOnly);
        db::Recordset rs = trans.openTable(QStringLiteral("Transactions"));
        for (const QString &h : templates::exportColumnHeadings())
            m_first << rs.value(h).toString();
    }
    QStringList columnHeadings() const override { return templates::exportColumnHeadings(); }
    std::optional<QString> firstRowText(int column) const override { return m_first.value(column); }
    void showStatus(const QString &) override {}
    void hideStatus() override {}
    void restoreDefaultColumnLayout() override { m_settings.clearColumnLayout(int(columnHeadings().size())); }

private:
    ExportSettings &m_settings;
    QStringList m_first;
};

QString iniPath() { return tempPath(QStringLiteral("export.ini")); }

void Restore_AllDefaultSettings(benchmark::State &state)
{
    ui::FakeServices fake;
    ui::Services *previous = ui::setServices(&fake);
    ExportSettings settings;
    BenchRestoreView view(settings);
    for (auto _ : state) {
        state.PauseTiming();
        writeBenchExportIni(folder());
        fake.queueAnswer(ui::Answer::Yes);
        state.ResumeTiming();
        if (!RestoreAllDefaultSettings(settings, view))
            state.SkipWithError("the command did not run");
    }
    ui::setServices(previous);
}

// The file the command leaves, written at once as the INI module writes it:
// beside the old one, flushed to the disk, renamed over it, the folder flushed.
void Restore_OneFileWrite(benchmark::State &state)
{
    QFile restored(iniPath());
    if (!restored.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no restored file");
        return;
    }
    const QByteArray text = restored.readAll();
    restored.close();
    for (auto _ : state) {
        state.PauseTiming();
        writeBenchExportIni(folder());
        state.ResumeTiming();
        QSaveFile out(iniPath());
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.flush()
            || ::fsync(out.handle()) != 0 || !out.commit())
            state.SkipWithError("the write failed");
        if (!files::syncFolder(folder()))
            state.SkipWithError("the folder could not be synced");
    }
}

BENCHMARK(Export_Selection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Sqlite3_Csv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_SortedByQuantity)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Sqlite3_CsvSortedByQuantity)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Restore_AllDefaultSettings)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Restore_OneFileWrite)->Unit(benchmark::kMillisecond)->Iterations(10);

// A memory run's work: the export of every row of the file of that size.
void exportOf(int rows)
{
    files::setProgramFolder(folder());
    exportAll(rows == kSmall ? QStringLiteral("Trans-small.mdb") : QStringLiteral("Trans.mdb"), rows, QStringLiteral("memory.dat"));
}

} // namespace

int main(int argc, char **argv)
{
    if (memoryRunRequested(argc, argv, folder(), exportOf))
        return 0;
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder() = dir.path();
    files::setProgramFolder(folder());
    if (!writeBenchExportIni(folder()))
        return 1;
    makeBenchTrans(tempPath(QStringLiteral("Trans-small.mdb")), kSmall);
    makeBenchTrans(tempPath(QStringLiteral("Trans.mdb")), kLarge);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("Export_Selection/iterations:3");
    const double base = reporter.time("Sqlite3_Csv/iterations:3");
    Goals goals;
    if (const auto r = goals.ratio("export / sqlite3 -csv", ours, base, 1.5))
        std::printf("export / sqlite3 -csv: %.2f (goal at most 1.5)\n", *r);
    const double sorted = reporter.time("Export_SortedByQuantity/iterations:3");
    const double sortedBase = reporter.time("Sqlite3_CsvSortedByQuantity/iterations:3");
    if (const auto r = goals.ratio("export sorted by Quantity / sqlite3 -csv ORDER BY", sorted, sortedBase, 1.5))
        std::printf("export sorted by Quantity / sqlite3 -csv ORDER BY: %.2f (goal at most 1.5)\n", *r);
    const double restore = reporter.time("Restore_AllDefaultSettings/iterations:10");
    const double oneWrite = reporter.time("Restore_OneFileWrite/iterations:10");
    if (const auto r = goals.ratio("Restore All Default Settings / one write", restore, oneWrite, 2))
        std::printf("Restore All Default Settings / one write of the same keys: %.2f (goal at most 2)\n", *r);

    const long small = peakOfMemoryRun(argv[0], kSmall, folder());
    const long large = peakOfMemoryRun(argv[0], kLarge, folder());
    std::printf("peak memory, each in a process of its own: %.1f MB at %d rows, %.1f MB at %d rows (difference %.1f MB)\n",
                small / 1024.0, kSmall, large / 1024.0, kLarge, (large - small) / 1024.0);
    goals.printVerdict();
    return 0;
}
