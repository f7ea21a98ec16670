// The transaction editor over 100 and over 1,000,000 transactions of the last
// 90 days: opening on the last row, 100 Next and 100 Previous, First, Last,
// and Find by Transaction Number (a hit and a miss). Prints the time at 1M
// over the time at 100 for each (goal: at most 2).
// Finished over 1,000,000 stale rows against the same recomputation written
// as one raw sqlite3 UPDATE on a copy of the same file, in the same run
// (goal: at most 1.5).

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "shell/SharedState.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"
#include "transactions/NumericDateTime.h"
#include "transactions/frmFindTrans.h"
#include "transactions/frmTransact.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kBig = 1000000;
constexpr int kSmall = 100;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString folder(int rows) { return tempDir().filePath(QStringLiteral("f%1").arg(rows)); }

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

// A folder with Trans.mdb holding `rows` transactions dated within the last
// 90 days; stale gives every row Numeric Date and Time 0.
void makeFolder(const QString &dir, int rows, bool stale)
{
    QDir().mkpath(dir);
    const templates::TemplateFile *file = templates::templateFile(templates::kTransProto);
    QString error;
    if (!file || !templates::writeTemplateDatabase(*file, dir, &error))
        qFatal("cannot write the template: %s", qPrintable(error));
    files::renameFile(dir + QLatin1Char('/') + file->fileName, dir + QStringLiteral("/Trans.mdb"));
    db::Database d = db::Database::open(dir + QStringLiteral("/Trans.mdb"));
    const QDate today = QDate::currentDate();
    const QString sql = QStringLiteral(
        "INSERT INTO \"Transactions\" VALUES (?, ?, '001', ?, ?, '12345', '54321', '0000000100', '010', '003', "
        "'0000000012', '020', '0000123456', '0000000000', '001', '004', '000012.5', '0000037.49', '02.999', '1', "
        "'015.2', '000.3', '007', ?, ?, 'Tanker 7', 'Workshop', 'Heavy', 'Pat Driver', 'Yard', 'Diesel')");
    d.beginTrans();
    for (int i = 0; i < rows; ++i) {
        const QDate day = today.addDays(-(i % 80));
        const QString date = day.toString(QStringLiteral("MM/dd/yyyy"));
        const QString time = QStringLiteral("%1:%2").arg(pad(i / 60 % 24, 2), pad(i % 60, 2));
        const int nd = stale ? 0 : day.year() * 10000 + day.month() * 100 + day.day();
        const int nt = stale ? 0 : (i / 60 % 24) * 100 + i % 60;
        // Transaction numbers cycle 1..9999 (0 never used), one site per cycle.
        d.execute(sql, {pad(1 + i % 9999, 4), pad(1 + i / 9999, 3), date, time, nd, nt});
    }
    d.commitTrans();
}

struct Editor {
    ui::ScopedFakeServices boxes;
    std::unique_ptr<frmTransact> form;
};

std::map<int, std::unique_ptr<Editor>> &editors()
{
    static std::map<int, std::unique_ptr<Editor>> e;
    return e;
}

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
    frmFindTrans dialog(e.form.get());
    for (auto _ : state) {
        dialog.Transaction->setText(QString::fromLatin1(number));
        dialog.cmdOK_Click();
    }
}

void FindHit(benchmark::State &state) { find(state, "0050"); }
void FindMiss(benchmark::State &state) { find(state, "0000"); }

BENCHMARK(Open)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NextPrevious)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FirstLast)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FindHit)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FindMiss)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Finished against one raw UPDATE.

QString staleCopy(int run)
{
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
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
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
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
            state.SkipWithError(err ? err : "update failed");
        sqlite3_free(err);
        sqlite3_close(db);
    }
}

BENCHMARK(Finished_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Finished_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    double find(const std::string &prefix) const
    {
        for (const auto &[name, t] : times)
            if (name.rfind(prefix, 0) == 0)
                return t;
        return 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeFolder(folder(kSmall), kSmall, false);
    makeFolder(folder(kBig), kBig, false);
    makeFolder(tempDir().filePath(QStringLiteral("stale")), kBig, true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    editors().clear();
    std::printf("\ntime over 1,000,000 rows / time over 100 rows (goal: at most 2)\n");
    for (const char *w : {"Open", "NextPrevious", "FirstLast", "FindHit", "FindMiss"}) {
        const double small = reporter.find(std::string(w) + "/" + std::to_string(kSmall) + "/");
        const double big = reporter.find(std::string(w) + "/" + std::to_string(kBig) + "/");
        if (small > 0)
            std::printf("  %-13s %.2f\n", w, big / small);
    }
    const double layer = reporter.find("Finished_Layer");
    const double raw = reporter.find("Finished_Raw");
    if (raw > 0)
        std::printf("\nFinished / raw sqlite3 UPDATE (goal: at most 1.5)\n  Finished      %.2f\n", layer / raw);
    benchmark::Shutdown();
    return 0;
}
