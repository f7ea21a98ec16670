// Archiving 1,000,000 of 1,200,000 transactions. The move (one transaction
// over Trans.mdb and archive.mdb, counted, keys checked) against the same rows
// moved by a plain INSERT INTO ... SELECT and DELETE in one raw sqlite3
// transaction on copies of the same files, in the same run (goal: at most
// 1.5). Also printed: the whole archive run (backup, Numeric Date, move,
// compaction) and the import of the same rows back.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/transactions/TransFolder.h"
#include "platform/db/Connection.h" // the same collation and functions on the raw connection
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"
#include "transactions/Archive.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>

namespace {

// The rows sit 1,000 a day from kFirstDay, so 1,200,000 rows span 1,200 days and the first
// 1,000,000 fill days 0 to 999. kCutoff is day 999, so a move of "Numeric Date" <= kCutoff takes
// exactly kArchived rows, the count that Move_Layer checks.
constexpr int kRows = 1200000;
constexpr int kArchived = 1000000;
const QDate kFirstDay(2020, 1, 1);
constexpr int kPerDay = 1000;
// The last day of the first 1,000,000 rows.
const int32_t kCutoff = vb::NumericDateOf(kFirstDay.addDays(kArchived / kPerDay - 1));

// One folder for the whole process: saved/ keeps the files made once in main(), and work/ gets
// fresh copies for each iteration.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString saved(const QString &name) { return tempDir().filePath(QStringLiteral("saved/") + name); }
QString work(const QString &name) { return tempDir().filePath(QStringLiteral("work/") + name); }

// saved/Trans.mdb with the rows, 1,000 a day, and saved/archive.mdb empty.
void makeFiles()
{
    const QString dir = tempDir().filePath(QStringLiteral("saved"));
    QDir().mkpath(tempDir().filePath(QStringLiteral("work")));
    // Row i falls on day i / 1000 at minute i % 1000 of that day. For example, row 1,000,999 falls
    // on day 1000 at 16:39.
    makeTransFolder(dir, kRows, false, [](int i) {
        const int minute = i % kPerDay;
        return RowTime{kFirstDay.addDays(i / kPerDay), QTime(minute / 60 % 24, minute % 60)};
    });
    // archive.mdb starts with the same table definitions as Trans.mdb and no rows, so both moves
    // have a target of the same layout.
    const std::vector<db::TableDef> defs =
        db::Database::open(saved(QStringLiteral("Trans.mdb")), db::Database::OpenMode::ReadOnly).tableDefs();
    db::Database a = db::Database::create(saved(QStringLiteral("archive.mdb")));
    for (const db::TableDef &def : defs)
        a.createTable(def);
}

void freshWorkFiles()
{
    // QFile::copy does not overwrite an existing file, so every work file is removed first. Files
    // a run left behind go too.
    for (const QString &name : QDir(tempDir().filePath(QStringLiteral("work"))).entryList(QDir::Files))
        QFile::remove(work(name));
    for (const char *name : {"Trans.mdb", "archive.mdb"})
        QFile::copy(saved(QString::fromLatin1(name)), work(QString::fromLatin1(name)));
}

void Move_Layer(benchmark::State &state)
{
    for (auto _ : state) {
        // Copying the files is left out of the time. Only the move itself is timed.
        state.PauseTiming();
        freshWorkFiles();
        state.ResumeTiming();
        const qint64 moved = transactions::MoveRows(work(QStringLiteral("Trans.mdb")),
                                                    work(QStringLiteral("archive.mdb")),
                                                    QStringLiteral("Transactions"),
                                                    QStringLiteral("\"Numeric Date\" <= ?"), {kCutoff});
        // A wrong count stops the benchmark with an error. RatioReporter keeps no time for such a
        // run, so the ratio in main() is then noted as not measured.
        if (moved != kArchived) {
            state.SkipWithError("wrong count moved");
            break;
        }
    }
}

void Move_Raw(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshWorkFiles();
        // The file names and SQL are built while timing is paused. The raw run's time then covers
        // only opening, attaching, the one transaction and closing.
        const QByteArray trans = QFile::encodeName(work(QStringLiteral("Trans.mdb")));
        const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(work(QStringLiteral("archive.mdb")))
            + "' AS a";
        // Both files use the rollback journal with full syncs, and the INSERT and DELETE commit
        // together or not at all.
        const QByteArray move = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                                "PRAGMA a.journal_mode=DELETE; PRAGMA a.synchronous=FULL; BEGIN; "
                                "INSERT INTO a.\"Transactions\" SELECT * FROM main.\"Transactions\" "
                                "WHERE \"Numeric Date\" <= "
            + QByteArray::number(kCutoff) + "; DELETE FROM main.\"Transactions\" WHERE \"Numeric Date\" <= "
            + QByteArray::number(kCutoff) + "; COMMIT;";
        state.ResumeTiming();
        sqlite3 *db = nullptr;
        sqlite3_open(trans.constData(), &db);
        db::detail::configure(db);
        char *err = nullptr;
        const bool ok = sqlite3_exec(db, attach.constData(), nullptr, nullptr, &err) == SQLITE_OK
            && sqlite3_exec(db, move.constData(), nullptr, nullptr, &err) == SQLITE_OK;
        // A failed statement skips the run with sqlite3's message when it gave one. The connection
        // is still closed before the loop ends.
        if (!ok)
            state.SkipWithError(err ? err : "move failed");
        sqlite3_free(err);
        sqlite3_close(db);
        if (!ok)
            break;
    }
}

// An unattended run in the work folder: prepare() untimed, then run() timed.
template <typename Prepare, typename Run>
void unattended(benchmark::State &state, const Prepare &prepare, const Run &run)
{
    // The fake services, the work folder as program folder and JobRunning stay in place across
    // every iteration. Each iteration starts from fresh copies, then runs prepare() untimed.
    ui::ScopedFakeServices boxes;
    files::setProgramFolder(tempDir().filePath(QStringLiteral("work")));
    JobRunning = true;
    for (auto _ : state) {
        state.PauseTiming();
        freshWorkFiles();
        prepare();
        state.ResumeTiming();
        // Any result other than Moved skips the benchmark. Its time is then not kept for the
        // ratios printed in main().
        if (run() != transactions::ArchiveResult::Moved) {
            state.SkipWithError("nothing was moved");
            break;
        }
    }
    JobRunning = false;
}

// The whole archive run, archive.mdb made on the way.
void WholeArchiveRun(benchmark::State &state)
{
    unattended(
        state,
        [] {
            // archive.mdb is removed so the archive run has to create it. ArchiveCutoff selects
            // the same 1,000,000 rows as the plain moves.
            QFile::remove(work(QStringLiteral("archive.mdb")));
            ArchiveCutoff = kCutoff;
        },
        [] { return transactions::ArchiveTransactions(); });
}

// The same rows back from the archive.
void ImportBack(benchmark::State &state)
{
    unattended(
        state,
        [] {
            // The rows are first moved into archive.mdb while timing is paused, so the import has
            // them to bring back.
            transactions::MoveRows(work(QStringLiteral("Trans.mdb")), work(QStringLiteral("archive.mdb")),
                                   QStringLiteral("Transactions"), QStringLiteral("\"Numeric Date\" <= ?"),
                                   {kCutoff});
        },
        [] { return transactions::ImportFromArchive(20000101); });
}

// Each benchmark runs once. Its name then ends in "/iterations:1", and main() looks its time up
// under that name.
BENCHMARK(Move_Layer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Move_Raw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WholeArchiveRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ImportBack)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    makeFiles();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double layer = reporter.time("Move_Layer/iterations:1");
    const double raw = reporter.time("Move_Raw/iterations:1");
    Goals goals;
    // The ratio is printed only when both moves ran. For example, 1,800 ms against 1,500 ms gives
    // 1.20, which is within 1.5.
    if (const auto r = goals.ratio("move / raw INSERT ... SELECT and DELETE", layer, raw, 1.5))
        std::printf("\nmove of 1,000,000 of 1,200,000 / raw INSERT ... SELECT and DELETE (goal: at most 1.5)\n"
                    "  move          %.2f\n",
                    *r);
    const double whole = reporter.time("WholeArchiveRun/iterations:1");
    const double back = reporter.time("ImportBack/iterations:1");
    // These two figures are printed without a goal. They show 0.00 when the raw move gave no time.
    std::printf("whole archive run %.0f ms (%.2f of the raw move); import back %.0f ms (%.2f)\n", whole,
                raw > 0 ? whole / raw : 0.0, back, raw > 0 ? back / raw : 0.0);
    benchmark::Shutdown();
    // The verdict comes after Shutdown so that it is the last line of the output.
    goals.printVerdict();
    return 0;
}
