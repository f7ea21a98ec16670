// The export window opened offscreen and moved to its last row over 100 and
// over 1,000,000 transactions; prints the ratio of the two. Then the time of a
// Ctrl+C of 100,000 selected rows.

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

void writeIni(const QTemporaryDir &dir)
{
    QFile ini(dir.filePath(QStringLiteral("export.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("cannot write export.ini");
    ini.write(templates::exportProtoText());
}

void openAndGoToLastRow(benchmark::State &state, const QTemporaryDir &dir)
{
    files::setProgramFolder(dir.path());
    for (auto _ : state) {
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
        if (form.fa->currentIndex().row() != form.dataRows() - 1) {
            state.SkipWithError("not on the last row");
            break;
        }
        benchmark::DoNotOptimize(form.fa->grab());
    }
}

void Open_100(benchmark::State &state) { openAndGoToLastRow(state, smallDir()); }
void Open_1000000(benchmark::State &state) { openAndGoToLastRow(state, largeDir()); }

BENCHMARK(Open_100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Open_1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!smallDir().isValid() || !largeDir().isValid())
        return 1;
    for (const QTemporaryDir *dir : {&smallDir(), &largeDir()})
        writeIni(*dir);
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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto small = reporter.times.find("Open_100/iterations:5");
    const auto large = reporter.times.find("Open_1000000/iterations:5");
    if (small != reporter.times.end() && large != reporter.times.end() && small->second > 0)
        std::printf("open and last row, 1,000,000 / 100 rows: %.2f (goal at most 2)\n", large->second / small->second);

    files::setProgramFolder(largeDir().path());
    frmExport form;
    form.show();
    form.model()->finishCount();
    form.selectRows(1, 100000);
    QElapsedTimer t;
    t.start();
    form.fa_KeyDown(Qt::Key_C, Qt::ControlModifier);
    std::printf("Ctrl+C of 100,000 selected rows: %lld ms\n", static_cast<long long>(t.elapsed()));
    return 0;
}
