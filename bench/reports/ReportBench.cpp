// The report engine over a grouped transaction report: (a) the time to the
// first preview page over 100,000 transactions, against the same over 100
// plus that page's bare query (its selection ordered by the groups, LIMIT one
// page) through the sqlite3 C API; (b) the text export of every row against
// `sqlite3 -csv` of the same selection and order, in the same run.

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <map>

using namespace reports;

namespace {

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString tempPath(const QString &name) { return tempDir().filePath(name); }

const QString kSelection = QStringLiteral(
    "NOT Isnull({Transactions.Numeric Date}) And {Transactions.Numeric Date} >=20240101 AND "
    "{Transactions.Numeric Date} <=20241231");
const char *kBareColumns = "\"Vehicle Department\", \"Transaction Number\", \"Date\", \"Time\", \"Vehicle\", "
                           "\"Driver\", \"Quantity\", \"Sale\"";
const char *kBareOrder = "ORDER BY \"Vehicle Department\" COLLATE NOCASE, \"Transaction Number\" COLLATE NOCASE, rowid";
int g_pageRows = 0;

ReportItem item(ReportItem::Kind kind, int x, const QString &text, int width = 1440,
                ReportItem::Align align = ReportItem::Align::Left)
{
    ReportItem i;
    i.kind = kind;
    i.x = x;
    i.text = text;
    i.width = width;
    i.align = align;
    return i;
}

ReportSection section(std::vector<ReportItem> items)
{
    ReportSection s;
    s.present = true;
    s.height = kLineTwips;
    s.items = std::move(items);
    return s;
}

ReportTemplate benchTemplate(const QString &location)
{
    using K = ReportItem::Kind;
    using A = ReportItem::Align;
    ReportTemplate t;
    t.tables.push_back({QStringLiteral("Transactions"), location});
    t.selection = kSelection;
    t.groups.push_back(QStringLiteral("Transactions.Vehicle Department"));
    t.sorts.push_back({QStringLiteral("Transactions.Transaction Number"), false});
    t.pageHeader = section({item(K::Text, 0, QStringLiteral("Transactions by department")),
                            item(K::PrintDate, 8640, {}), item(K::PageNumber, 12960, {}, 720, A::Right)});
    t.groupHeaders.push_back(section({item(K::Text, 0, QStringLiteral("Department")),
                                      item(K::Field, 1440, QStringLiteral("Transactions.Vehicle Department"))}));
    t.details = section({item(K::Field, 0, QStringLiteral("Transactions.Transaction Number"), 720),
                         item(K::Field, 720, QStringLiteral("Transactions.Date")),
                         item(K::Field, 2160, QStringLiteral("Transactions.Time"), 720),
                         item(K::Field, 2880, QStringLiteral("Transactions.Vehicle")),
                         item(K::Field, 4320, QStringLiteral("Transactions.Driver")),
                         item(K::Field, 5760, QStringLiteral("Transactions.Quantity"), 1440, A::Right),
                         item(K::Field, 7200, QStringLiteral("Transactions.Sale"), 1440, A::Right)});
    ReportItem qty = item(K::Sum, 5760, QStringLiteral("Transactions.Quantity"), 1440, A::Right);
    qty.decimals = 2;
    ReportItem sale = item(K::Sum, 7200, QStringLiteral("Transactions.Sale"), 1440, A::Right);
    sale.decimals = 2;
    t.groupFooters.push_back(section({item(K::Text, 0, QStringLiteral("Count")), item(K::Count, 1440, {}), qty, sale}));
    t.reportFooter = section({item(K::Text, 0, QStringLiteral("Total")), item(K::Count, 1440, {}), qty, sale});
    return t;
}

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

void makeDatabase(const QString &name, int rows)
{
    QString error;
    if (!templates::writeTemplateDatabase(*templates::templateFile(templates::kTransProto), tempDir().path(), &error))
        qFatal("%s", qPrintable(error));
    QFile::rename(tempPath(templates::kTransProto), tempPath(name));
    db::Database d = db::Database::open(tempPath(name));
    d.beginTrans();
    for (int i = 0; i < rows; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28;
        d.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                 "\"Date\", \"Time\", \"Vehicle\", \"Vehicle Department\", \"Driver\", \"Quantity\", "
                                 "\"Sale\", \"Numeric Date\", \"Numeric Time\") VALUES (?, '001', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {pad(i % 10000, 4), pad(i / 10000, 3), QStringLiteral("%1/%2/2024").arg(pad(month, 2), pad(day, 2)),
                   QStringLiteral("%1:%2").arg(pad(i % 24, 2), pad(i % 60, 2)), pad(i % 500, 10), pad(i % 50, 3),
                   pad(i % 400, 10), QStringLiteral("%1.%2").arg(10 + i % 30).arg(i % 10),
                   QStringLiteral("%1.%2").arg(30 + i % 90).arg(pad(i % 100, 2)), 20240000 + month * 100 + day,
                   (i % 24) * 100 + i % 60});
    }
    d.commitTrans();
}

void firstPage(benchmark::State &state, const QString &file)
{
    const ReportTemplate t = benchTemplate(tempPath(file));
    for (auto _ : state) {
        ReportLayout layout(t, QDate(2024, 12, 31));
        const Page *p = layout.page(1);
        benchmark::DoNotOptimize(p);
    }
}
void FirstPage_100(benchmark::State &state) { firstPage(state, QStringLiteral("trans100.mdb")); }
void FirstPage_100k(benchmark::State &state) { firstPage(state, QStringLiteral("trans100k.mdb")); }

void BarePage_100k(benchmark::State &state)
{
    const QByteArray sql = QByteArray("SELECT ") + kBareColumns
                           + " FROM \"Transactions\" WHERE \"Numeric Date\" IS NOT NULL AND \"Numeric Date\" >= ? "
                             "AND \"Numeric Date\" <= ? "
                           + kBareOrder + " LIMIT ?";
    const QByteArray file = QFile::encodeName(tempPath(QStringLiteral("trans100k.mdb")));
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_bind_int(s, 1, 20240101);
        sqlite3_bind_int(s, 2, 20241231);
        sqlite3_bind_int(s, 3, g_pageRows);
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 8; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            ++n;
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (n != g_pageRows)
            state.SkipWithError("the bare query read another number of rows");
    }
}

void Export_100k(benchmark::State &state)
{
    const ReportTemplate t = benchTemplate(tempPath(QStringLiteral("trans100k.mdb")));
    for (auto _ : state) {
        ReportLayout layout(t, QDate(2024, 12, 31));
        ReportEngine::writeTextExport(layout, tempPath(QStringLiteral("export.txt")));
    }
}

void Csv_100k(benchmark::State &state)
{
    const QString sql = QStringLiteral("SELECT %1 FROM \"Transactions\" WHERE \"Numeric Date\" IS NOT NULL AND "
                                       "\"Numeric Date\" >= 20240101 AND \"Numeric Date\" <= 20241231 %2;")
                            .arg(QLatin1String(kBareColumns), QLatin1String(kBareOrder));
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(tempPath(QStringLiteral("export.csv")));
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-csv"),
                                            tempPath(QStringLiteral("trans100k.mdb")), sql});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 -csv failed");
    }
}

BENCHMARK(FirstPage_100)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FirstPage_100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BarePage_100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Export_100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Csv_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    files::setProgramFolder(tempDir().path());
    makeDatabase(QStringLiteral("trans100.mdb"), 100);
    makeDatabase(QStringLiteral("trans100k.mdb"), 100000);
    {
        // The rows the first page shows.
        ReportLayout layout(benchTemplate(tempPath(QStringLiteral("trans100k.mdb"))), QDate(2024, 12, 31));
        const Page *p = layout.page(1);
        const int lines = int(pageTextLines(*p).size());
        g_pageRows = lines - 2;  // less the page header and the first group header
    }
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    auto t = [&](const char *name) { return r.times.count(name) ? r.times[name] : 0.0; };
    if (t("FirstPage_100") + t("BarePage_100k") > 0)
        std::printf("\nfirst page over 100,000 / (first page over 100 + bare page query): %.2f (goal: at most 1.5)\n",
                    t("FirstPage_100k") / (t("FirstPage_100") + t("BarePage_100k")));
    if (t("Csv_100k") > 0)
        std::printf("text export of 100,000 / sqlite3 -csv of the same rows: %.2f (goal: at most 2)\n",
                    t("Export_100k") / t("Csv_100k"));
    benchmark::Shutdown();
    return 0;
}
