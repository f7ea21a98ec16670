// One scheduler tick over 1,000 Pending jobs of which none is due, against
// reading the same seven fields of the same rows with the sqlite3 C API in the
// same run (open, one statement, the values as the program's types, close).
// Prints tick time / raw time.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "platform/db/Connection.h" // the same collation on the raw connection
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "scheduler/JobQueue.h"
#include "scheduler/SchedulerTick.h"
#include "state/SharedState.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>

namespace {

constexpr int kJobs = 1000;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString siteConfigPath()
{
    return QDir(folder().path()).filePath(QStringLiteral("siteconfig.mdb"));
}

// siteconfig.mdb with kJobs Pending Daily jobs at 07:30, never due at noon.
void makeQueue()
{
    bench::writeTemplateAs(templates::kSiteConfigProto, folder().path(), QStringLiteral("siteconfig.mdb"));
    db::Database d = db::Database::open(siteConfigPath());
    d.beginTrans();
    db::Recordset rs = d.openTable(scheduler::kJobQueueTable);
    for (int i = 0; i < kJobs; ++i) {
        rs.addNew();
        rs.setValue(scheduler::kJobName, QStringLiteral("Download Transactions"));
        rs.setValue(scheduler::kFrequency, scheduler::kDaily);
        rs.setValue(scheduler::kSiteDescription, QStringLiteral("Site %1").arg(i));
        rs.setValue(scheduler::kStatus, scheduler::kPending);
        rs.setValue(scheduler::kLastRun, QDateTime(QDate(2024, 3, 3), QTime(7, 30)));
        rs.setValue(scheduler::kDay, QString(""));
        rs.setValue(scheduler::kTime, QStringLiteral("07:30:00"));
        rs.update();
    }
    d.commitTrans();
}

class IdleHost : public scheduler::TickHost {
public:
    void restoreMainWindow() override {}
    void downloadTransactions() override {}
    void startTableDownloadJob(int) override {}
    void startAllTablesDownloadJob() override {}
    bool repairDatabases() override { return true; }
    void setTimer(bool) override {}
    void selectSiteForJob(const QString &) override {}
    void restoreSite(const SiteSelection &) override {}
};

void Tick_Layer(benchmark::State &state)
{
    IdleHost host;
    for (auto _ : state)
        scheduler::SchedulerTick(host);
}

// The seven fields of every row into the program's types (texts, and the date
// and time of Last Run), on a connection set up as the layer sets up its own.
void Read_Raw(benchmark::State &state)
{
    const QByteArray path = siteConfigPath().toUtf8();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        db::detail::configure(db);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT \"Status\", \"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                           "\"Time\", \"Last Run\" FROM \"jobqueue\" ORDER BY rowid",
                           -1, &stmt, nullptr);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 6; ++c) {
                const QVariant v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                                     sqlite3_column_bytes(stmt, c));
                benchmark::DoNotOptimize(v);
            }
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 6));
            auto n = [t](int p, int l) {
                int v = 0;
                for (int i = p; i < p + l; ++i)
                    v = v * 10 + (t[i] - '0');
                return v;
            };
            const QVariant lastRun =
                QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)));
            benchmark::DoNotOptimize(lastRun);
            ++rows;
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (rows != kJobs)
            state.SkipWithError("row count");
    }
}

BENCHMARK(Read_Raw)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(Tick_Layer)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files::setProgramFolder(folder().path());
    makeQueue();
    scheduler::SetClock([] { return QDateTime(QDate(2024, 3, 4), QTime(12, 0)); });
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tick = reporter.time("Tick_Layer/iterations:50");
    const double raw = reporter.time("Read_Raw/iterations:50");
    Goals goals;
    if (const auto r = goals.ratio("tick / raw read", tick, raw, 3))
        std::printf("\ntick over %d jobs / raw sqlite3 read of their seven fields: %.2f (goal: at most 3)\n", kJobs, *r);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
