// The transaction grid editor over 100 and over 1,000,000 transactions: the
// time to its first screen, and per screen paging down from the top and up
// from the last row, printed as 1M / 100 (goal: at most 2); its peak memory
// over 1,000,000 rows against over 100, each in a process of its own (goal:
// at most 1.5). Done over 1,000,000 stale rows against the same
// recomputation written as one raw sqlite3 UPDATE on a copy of the same
// file, in the same run (goal: at most 1.5).

#include "bench/PeakMemory.h"
#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/transactions/TransFolder.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/PagedTableModel.h"
#include "transactions/frmEditTrans.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kBig = 1000000;
constexpr int kSmall = 100;
constexpr int kScreens = 3; // screens paged per run from each end

QString &rootFolder()
{
    static QString f;
    return f;
}

QString folder(int rows) { return QDir(rootFolder()).filePath(QStringLiteral("f%1").arg(rows)); }
QString staleFile() { return QDir(rootFolder()).filePath(QStringLiteral("stale/Trans.mdb")); }

void key(QWidget *w, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(w, &e);
}

// Paints what the grid shows now, reading the rows on screen.
void paint(frmEditTrans &form) { benchmark::DoNotOptimize(form.fa->viewport()->grab()); }

// The editor opened and shown, its count known (the count is not part of
// paging).
struct Open {
    ui::ScopedFakeServices boxes;
    std::unique_ptr<frmEditTrans> form;
    explicit Open(int rows)
    {
        files::setProgramFolder(folder(rows));
        form = std::make_unique<frmEditTrans>();
        form->show();
        QApplication::processEvents();
        form->Data1->finishCount();
    }
};

std::map<int, std::unique_ptr<Open>> &opened()
{
    static std::map<int, std::unique_ptr<Open>> o;
    return o;
}

frmEditTrans &openForm(int rows)
{
    auto &o = opened()[rows];
    if (!o)
        o = std::make_unique<Open>(rows);
    files::setProgramFolder(folder(rows));
    return *o->form;
}

void FirstScreen(benchmark::State &state)
{
    ui::ScopedFakeServices boxes;
    files::setProgramFolder(folder(int(state.range(0))));
    for (auto _ : state) {
        frmEditTrans form;
        form.show();
        paint(form);
    }
}

// Screen by screen from one end (Ctrl+Home or Ctrl+End, then Page Down or
// Page Up), every page read afresh.
void page(benchmark::State &state, Qt::Key end, Qt::Key step)
{
    frmEditTrans &form = openForm(int(state.range(0)));
    for (auto _ : state) {
        form.Data1->dropPages();
        key(form.fa, end, Qt::ControlModifier);
        paint(form);
        for (int s = 0; s < kScreens; ++s) {
            key(form.fa, step);
            paint(form);
        }
    }
    if (end == Qt::Key_End && form.fa->currentIndex().row() < form.Data1->rowCount() / 2)
        state.SkipWithError("not near the last row");
    state.SetItemsProcessed(state.iterations() * (kScreens + 1));
}

void PageFromTop(benchmark::State &state) { page(state, Qt::Key_Home, Qt::Key_PageDown); }
void PageFromEnd(benchmark::State &state) { page(state, Qt::Key_End, Qt::Key_PageUp); }

BENCHMARK(FirstScreen)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(PageFromTop)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(PageFromEnd)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Done against one raw UPDATE, each on a fresh copy of the stale file.

QString staleCopy(const QString &name)
{
    const QString dir = QDir(rootFolder()).filePath(name);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/Trans.mdb");
    QFile::remove(path);
    if (!QFile::copy(staleFile(), path))
        qFatal("cannot copy the stale file");
    return path;
}

void Done_Layer(benchmark::State &state)
{
    ui::ScopedFakeServices boxes;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = staleCopy(QStringLiteral("done"));
        files::setProgramFolder(QFileInfo(path).absolutePath());
        auto form = std::make_unique<frmEditTrans>();
        form->show();
        state.ResumeTiming();
        form->cmdDone_Click();
        state.PauseTiming();
        form.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

void Done_Raw(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = staleCopy(QStringLiteral("raw"));
        state.ResumeTiming();
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // yyyymmdd from characters 7-10, 1-2 and 4-5 of Date, hhmm from the
        // first and last two of Time; 0 when missing or not all digits.
        const QString date = QStringLiteral(
            "CASE WHEN substr(\"Date\", 7, 4) || substr(\"Date\", 1, 2) || substr(\"Date\", 4, 2) "
            "GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' THEN CAST(substr(\"Date\", 7, 4) || "
            "substr(\"Date\", 1, 2) || substr(\"Date\", 4, 2) AS INTEGER) ELSE 0 END");
        const QString time = QStringLiteral(
            "CASE WHEN length(\"Time\") >= 4 AND substr(\"Time\", 1, 2) || substr(\"Time\", -2, 2) "
            "GLOB '[0-9][0-9][0-9][0-9]' THEN CAST(substr(\"Time\", 1, 2) || substr(\"Time\", -2, 2) AS INTEGER) "
            "ELSE 0 END");
        const QByteArray sql = QStringLiteral("BEGIN; UPDATE \"Transactions\" SET \"Numeric Date\" = %1, "
                                              "\"Numeric Time\" = %2 WHERE \"Numeric Date\" IS NOT %1 OR "
                                              "\"Numeric Time\" IS NOT %2; COMMIT;")
                                   .arg(date, time)
                                   .toUtf8();
        char *err = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK)
            state.SkipWithError(err ? err : "update failed");
        sqlite3_free(err);
        sqlite3_close(db);
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

BENCHMARK(Done_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Done_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

// The memory run's work: open, first screen, both ends paged.
void memoryRun(int rows)
{
    Open o(rows);
    frmEditTrans &form = *o.form;
    paint(form);
    for (int k : {int(Qt::Key_End), int(Qt::Key_Home)}) {
        key(form.fa, k, Qt::ControlModifier);
        paint(form);
        for (int s = 0; s < 4 * kScreens; ++s) {
            key(form.fa, k == Qt::Key_End ? Qt::Key_PageUp : Qt::Key_PageDown);
            paint(form);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notice on every window shown says nothing here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (!text.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
        if (type == QtFatalMsg)
            std::abort();
    });
    QApplication app(argc, argv);
    if (memoryRunRequested(argc, argv, rootFolder(), memoryRun))
        return 0;
    QTemporaryDir dir;
    rootFolder() = dir.path();
    makeTransFolder(folder(kSmall), kSmall, false);
    makeTransFolder(folder(kBig), kBig, false);
    makeTransFolder(QFileInfo(staleFile()).absolutePath(), kBig, true);
    benchmark::Initialize(&argc, argv);
    {
        // What the first window of a process loads once (fonts, style) is
        // not the small table's cost.
        ui::ScopedFakeServices boxes;
        files::setProgramFolder(folder(kSmall));
        frmEditTrans warm;
        warm.show();
        paint(warm);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    opened().clear();
    Goals goals;
    std::printf("\ngrid editor, 1,000,000 rows / 100 rows (goal: at most 2)\n");
    for (const char *w : {"FirstScreen", "PageFromTop", "PageFromEnd"}) {
        const double small = reporter.timeStartingWith(std::string(w) + "/" + std::to_string(kSmall) + "/");
        const double big = reporter.timeStartingWith(std::string(w) + "/" + std::to_string(kBig) + "/");
        if (const auto r = goals.ratio(std::string(w) + " 1,000,000 / 100", big, small, 2))
            std::printf("  %-13s %.2f\n", w, *r);
    }
    const double layer = reporter.timeStartingWith("Done_Layer"), raw = reporter.timeStartingWith("Done_Raw");
    if (const auto r = goals.ratio("Done / raw UPDATE", layer, raw, 1.5))
        std::printf("Done over 1,000,000 rows / raw sqlite3 UPDATE (goal: at most 1.5)\n  %-13s %.2f\n", "Done", *r);
    const long small = peakOfMemoryRun(argv[0], kSmall, rootFolder()), big = peakOfMemoryRun(argv[0], kBig, rootFolder());
    if (const auto r = goals.ratio("peak memory 1,000,000 / 100", double(big), double(small), 1.5))
        std::printf("peak memory 1,000,000 rows / 100 rows (goal: at most 1.5)\n  %-13s %.2f  (%ld KiB / %ld KiB)\n", "Memory",
                    *r, big, small);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
