// The export window opened offscreen and moved to its last row over 100 and
// over 1,000,000 transactions; prints the ratio of the two. Then the time of a
// Ctrl+C of 100,000 selected rows.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/export/BenchTrans.h"
#include "export/frmExport.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/PagedTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QTemporaryDir &smallDir()
{
    static QTemporaryDir dir;
    return dir;
}

QTemporaryDir &largeDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Opens the window as an operator does, goes to the last row and paints it;
// false when it did not land on the table's last row.
bool openAndGoToLastRow()
{
    frmExport form;
    form.show();
    // The window's first turns of the event loop: painted, the count known.
    QApplication::processEvents();
    while (!form.model()->countKnown())
        QApplication::processEvents();
    // The operator's Ctrl+End, and the last screen painted.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(form.fa, &end);
    QApplication::processEvents();
    if (form.fa->currentIndex().row() != form.dataRows() - 1)
        return false;
    benchmark::DoNotOptimize(form.fa->grab());
    return true;
}

void openAndGoToLastRow(benchmark::State &state, const QTemporaryDir &dir)
{
    files::setProgramFolder(dir.path());
    for (auto _ : state) {
        if (!openAndGoToLastRow()) {
            state.SkipWithError("not on the last row");
            break;
        }
    }
}

// The first opening of a size in this process, in ms.
double firstOpening(const QTemporaryDir &dir)
{
    files::setProgramFolder(dir.path());
    QElapsedTimer t;
    t.start();
    if (!openAndGoToLastRow())
        qFatal("not on the last row");
    return double(t.nsecsElapsed()) / 1e6;
}

void Open_100(benchmark::State &state) { openAndGoToLastRow(state, smallDir()); }
void Open_1000000(benchmark::State &state) { openAndGoToLastRow(state, largeDir()); }

// As many openings as the library's own rule asks for: its first trial runs
// are not in the figure, as the first openings in a process take fresh
// memory for the grid (printed apart).
BENCHMARK(Open_100)->Unit(benchmark::kMillisecond);
BENCHMARK(Open_1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!smallDir().isValid() || !largeDir().isValid())
        return 1;
    for (const QTemporaryDir *dir : {&smallDir(), &largeDir()}) {
        if (!writeBenchExportIni(dir->path()))
            qFatal("cannot write export.ini");
    }
    makeBenchTrans(smallDir().filePath(QStringLiteral("Trans.mdb")), 100);
    makeBenchTrans(largeDir().filePath(QStringLiteral("Trans.mdb")), 1000000);

    {
        // What the first window of a process loads once (fonts, style) is
        // not the small table's cost.
        files::setProgramFolder(smallDir().path());
        frmExport warm;
        warm.show();
        QApplication::processEvents();
    }
    const double firstSmall = firstOpening(smallDir());
    const double firstLarge = firstOpening(largeDir());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("Open_100");
    const double large = reporter.time("Open_1000000");
    Goals goals;
    if (const auto r = goals.ratio("open and last row 1,000,000 / 100", large, small, 2))
        std::printf("open and last row, 1,000,000 / 100 rows: %.2f (goal at most 2)\n", *r);
    std::printf("first opening in the process: 100 rows %.1f ms, 1,000,000 rows %.1f ms\n", firstSmall, firstLarge);

    files::setProgramFolder(largeDir().path());
    frmExport form;
    form.show();
    form.model()->finishCount();
    form.selectRows(1, 100000);
    QElapsedTimer t;
    t.start();
    form.fa_KeyDown(Qt::Key_C, Qt::ControlModifier);
    std::printf("Ctrl+C of 100,000 selected rows: %lld ms\n", static_cast<long long>(t.elapsed()));
    goals.printVerdict();
    return 0;
}
