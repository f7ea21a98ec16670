// The transaction editor over 100 and over 1,000,000 transactions of the last
// 90 days: opening on the last row, 100 Next and 100 Previous, First, Last,
// and Find by Transaction Number (a hit and a miss). Prints the time at 1M
// over the time at 100 for each (goal: at most 2).
// Finished over 1,000,000 stale rows against the same recomputation written
// as one raw sqlite3 UPDATE on a copy of the same file, in the same run
// (goal: at most 1.5).

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/transactions/TransFolder.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "transactions/NumericDateTime.h"
#include "transactions/frmFindTrans.h"
#include "transactions/frmTransact.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Row counts of the two prepared folders, also the benchmark arguments that pick a folder.
constexpr int kBig = 1000000;
constexpr int kSmall = 100;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// One subfolder per row count, e.g. "f100" and "f1000000" in the temp directory.
QString folder(int rows) { return tempDir().filePath(QStringLiteral("f%1").arg(rows)); }

// boxes is declared before form, so it is destroyed after the form and outlives everything the
// form does.
struct Editor {
    ui::ScopedFakeServices boxes;
    std::unique_ptr<frmTransact> form;
};

// Cache by row count, so the navigation and find benchmarks share one open form per size and do
// not pay the open each time.
std::map<int, std::unique_ptr<Editor>> &editors()
{
    static std::map<int, std::unique_ptr<Editor>> e;
    return e;
}

// operator[] inserts an empty pointer the first time; the program folder is set before the form is
// built. It is set again on every call because another size may have set it since.
Editor &editor(int rows)
{
    auto &e = editors()[rows];
    if (!e) {
        e = std::make_unique<Editor>();
        files::setProgramFolder(folder(rows));
        e->form = std::make_unique<frmTransact>();
    }
    files::setProgramFolder(folder(rows));
    return *e;
}

void Open(benchmark::State &state)
{
    // A new form is built in every iteration, so the whole open is timed; reading Transaction's
    // text keeps the work from being optimised away.
    const int rows = int(state.range(0));
    ui::ScopedFakeServices boxes;
    files::setProgramFolder(folder(rows));
    for (auto _ : state) {
        frmTransact form;
        benchmark::DoNotOptimize(form.Transaction->text());
    }
}

void NextPrevious(benchmark::State &state)
{
    frmTransact &f = *editor(int(state.range(0))).form;
    for (auto _ : state) {
        // Starting from First each time makes every iteration walk the same 100 rows forward and
        // back, whatever the previous one left.
        f.cmdFirst_Click();
        for (int i = 0; i < 100; ++i)
            f.cmdNext_Click();
        for (int i = 0; i < 100; ++i)
            f.cmdPrevious_Click();
    }
}

void FirstLast(benchmark::State &state)
{
    frmTransact &f = *editor(int(state.range(0))).form;
    for (auto _ : state) {
        f.cmdFirst_Click();
        f.cmdLast_Click();
    }
}

void find(benchmark::State &state, const char *number)
{
    Editor &e = editor(int(state.range(0)));
    // The dialog works on the cached form of this size and is reused across iterations.
    frmFindTrans dialog(e.form.get());
    for (auto _ : state) {
        dialog.Transaction->setText(QString::fromLatin1(number));
        dialog.cmdOK_Click();
    }
}

// makeTransFolder numbers rows 1 + i % 9999, padded to 4, so "0050" exists in both folders (row
// 49) and "0000" exists in neither.
void FindHit(benchmark::State &state) { find(state, "0050"); }
void FindMiss(benchmark::State &state) { find(state, "0000"); }

// Each benchmark runs at both sizes, named like "Open/100/iterations:5", which main matches by
// prefix.
BENCHMARK(Open)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NextPrevious)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FirstLast)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FindHit)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FindMiss)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Finished against one raw UPDATE.

QString staleCopy(int run)
{
    // Each run copies the stale Trans.mdb to a new name (stale0, stale1, ...), so every run starts
    // with all rows stale; the copy is untimed.
    const QString path = tempDir().filePath(QStringLiteral("stale%1.mdb").arg(run));
    QFile::remove(path);
    QFile::copy(tempDir().filePath(QStringLiteral("stale/Trans.mdb")), path);
    return path;
}

void Finished_Layer(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = staleCopy(run++);
        state.ResumeTiming();
        db::Database d = db::Database::open(path);
        // The recomputation and close are timed; open is included too, as in Finished_Raw.
        benchmark::DoNotOptimize(transactions::RecomputeNumericDateTime(d));
        d.close();
    }
}

void Finished_Raw(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = staleCopy(run++);
        state.ResumeTiming();
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // synchronous=FULL makes the raw side wait for durable writes at commit.
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // Date characters 7-10, 1-2 and 4-5 give yyyymmdd, and Time characters 1-2 and 4-5 give
        // hhmm, e.g. "14:30" gives 1430. Rows whose trimmed values fail the GLOBs are left alone,
        // and IS NOT skips rows whose numbers already match, so only changed rows are written.
        const char *sql =
            "BEGIN;"
            "UPDATE \"Transactions\" SET "
            "\"Numeric Date\" = CAST(substr(trim(\"Date\"), 7, 4) || substr(trim(\"Date\"), 1, 2) || "
            "substr(trim(\"Date\"), 4, 2) AS INTEGER), "
            "\"Numeric Time\" = CAST(substr(trim(\"Time\"), 1, 2) || substr(trim(\"Time\"), 4, 2) AS INTEGER) "
            "WHERE trim(\"Date\") GLOB '[0-9][0-9]?[0-9][0-9]?[0-9][0-9][0-9][0-9]' "
            "AND trim(\"Time\") GLOB '[0-9][0-9]?[0-9][0-9]' "
            "AND (\"Numeric Date\" IS NOT CAST(substr(trim(\"Date\"), 7, 4) || substr(trim(\"Date\"), 1, 2) || "
            "substr(trim(\"Date\"), 4, 2) AS INTEGER) OR \"Numeric Time\" IS NOT CAST(substr(trim(\"Time\"), 1, 2) "
            "|| substr(trim(\"Time\"), 4, 2) AS INTEGER));"
            "COMMIT;";
        char *err = nullptr;
        // Any message from sqlite3_exec is passed to SkipWithError and then released with
        // sqlite3_free.
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
            state.SkipWithError(err ? err : "update failed");
        sqlite3_free(err);
        sqlite3_close(db);
    }
}

BENCHMARK(Finished_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Finished_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen lets the forms be created and shown with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Both fresh folders and the stale 1,000,000-row folder exist before any benchmark opens them.
    makeTransFolder(folder(kSmall), kSmall, false);
    makeTransFolder(folder(kBig), kBig, false);
    makeTransFolder(tempDir().filePath(QStringLiteral("stale")), kBig, true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Destroys the cached forms while the QApplication still exists.
    editors().clear();
    Goals goals;
    std::printf("\ntime over 1,000,000 rows / time over 100 rows (goal: at most 2)\n");
    for (const char *w : {"Open", "NextPrevious", "FirstLast", "FindHit", "FindMiss"}) {
        // The trailing "/" keeps "Open/100/" from also matching "Open/1000000/".
        const double small = reporter.timeStartingWith(std::string(w) + "/" + std::to_string(kSmall) + "/");
        const double big = reporter.timeStartingWith(std::string(w) + "/" + std::to_string(kBig) + "/");
        if (const auto r = goals.ratio(std::string(w) + " 1,000,000 / 100", big, small, 2))
            std::printf("  %-13s %.2f\n", w, *r);
    }
    const double layer = reporter.timeStartingWith("Finished_Layer");
    const double raw = reporter.timeStartingWith("Finished_Raw");
    if (const auto r = goals.ratio("Finished / raw UPDATE", layer, raw, 1.5))
        std::printf("\nFinished / raw sqlite3 UPDATE (goal: at most 1.5)\n  Finished      %.2f\n", *r);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
