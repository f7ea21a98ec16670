// Opening the report window (its load reads the first and last transaction
// dates) over 1,000,000 transactions against the same over 100, in the same
// run. Prints the ratio of the two.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "reports/frmZekReports.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// A single temporary directory lives for the whole run; both program folders are made inside it
// and it is removed at exit.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A program folder holding Trans.mdb with `rows` transactions.
QString makeFolder(const QString &name, int rows)
{
    const QString folder = tempDir().filePath(name);
    QDir().mkpath(folder);
    db::Database d = db::Database::open(bench::writeTemplateAs(templates::kTransProto, folder, QStringLiteral("Trans.mdb")));
    // One transaction around all inserts, committed once.
    d.beginTrans();
    for (int i = 0; i < rows; ++i) {
        // Each 1000 consecutive rows share a day and each 28000 share a month. For example, i =
        // 30000 gives day 1 + 30 % 28 = 3 and month 1 + 1 % 12 = 2, so "02/03/2024" and 20240203,
        // while all 100 small rows fall on 01/01/2024.
        const int day = 1 + (i / 1000) % 28, month = 1 + (i / 28000) % 12;
        d.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                 "\"Date\", \"Time\", \"Vehicle\", \"Numeric Date\", \"Numeric Time\") VALUES (?, '001', ?, ?, '08:00', ?, ?, 800)"),
                  {QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0')), QStringLiteral("%1").arg(i / 10000, 3, 10, QLatin1Char('0')),
                   QStringLiteral("%1/%2/2024").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')),
                   QString::number(i % 500), 20240000 + month * 100 + day});
    }
    d.commitTrans();
    return folder;
}

void open(benchmark::State &state, const QString &folder)
{
    // Each benchmark points the program folder at its own database before its loop, so the window
    // built inside reads that file.
    files::setProgramFolder(folder);
    for (auto _ : state) {
        // Constructing the window does the load; one window is built and destroyed per iteration.
        reports::frmZekReports w;
        benchmark::DoNotOptimize(w.txtToDate);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication exists so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ui::FakeServices boxes;
    ui::setServices(&boxes);
    // Both databases are filled before registration, so building the large one is never timed.
    const QString small = makeFolder(QStringLiteral("small"), 100);
    const QString large = makeFolder(QStringLiteral("large"), 1000000);
    benchmark::RegisterBenchmark("Open_100", open, small)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("Open_1000000", open, large)->Unit(benchmark::kMillisecond)->Iterations(20);
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    Goals goals;
    // The library appends "/iterations:20" to each name; the trailing slash keeps "Open_100/" from
    // also matching "Open_1000000/...".
    if (const auto ratio = goals.ratio("opening 1,000,000 / 100", r.timeStartingWith("Open_1000000/"), r.timeStartingWith("Open_100/"), 2))
        std::printf("\nopening the report window over 1,000,000 transactions / over 100: %.2f (goal: at most 2)\n", *ratio);
    ui::setServices(nullptr);
    files::resetProgramFolder();
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
