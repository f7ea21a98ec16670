// The report engine over grouped transaction reports (a report of its own and
// the shipped Trans1.rpt and Trans14.rpt set up by the runners' selection
// builder): (a) the time to the first preview page over 100,000 transactions,
// against the same over 100 plus that page's bare query (its selection
// ordered by the groups, LIMIT the rows of one page) through the sqlite3 C
// API; (b) the text export of every row against `sqlite3 -csv` of the same
// selection and order, in the same run. For Trans1 also: (c) the preview's
// first and then last page over 240,000 transactions against the text export
// of the same; (d) every page printed to a PDF printer over 80,000 against
// the text export of the same, and against the same pages laid out and
// drawn straight into a PDF file, without the engine's spool; (e) "Prev Page" after "Last Page" and "Next
// Page" after "Goto Page" over 240,000 against the first page.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "reports/PagePainter.h"
#include "reports/PdfDocument.h"
#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRunners.h"
#include "reports/ReportTemplate.h"
#include "reports/ShippedReports.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Printers.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <functional>
#include <map>

using namespace reports;

namespace {

// Made on first call and kept for the whole process; every database, export and print file of the
// run lives in it.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString tempPath(const QString &name) { return tempDir().filePath(name); }

// Keeps the rows whose numeric date falls in 2024. makeDatabase only writes dates from 20240101 to
// 20241228, so every generated row passes.
const QString kSelection = QStringLiteral(
    "NOT Isnull({Transactions.Numeric Date}) And {Transactions.Numeric Date} >=20240101 AND "
    "{Transactions.Numeric Date} <=20241231");

// One report measured: its template at a database, the columns and order of
// its bare query, and the rows its first page shows.
struct Case {
    // Used as the prefix of each registered benchmark name, and looked up again in main by that
    // prefix.
    const char *name;
    // Builds the template aimed at the database path it is given, so one case serves the 100, 100k
    // and 240k files.
    std::function<ReportTemplate(const QString &location)> report;
    // Spliced verbatim into the SQL of BarePage and Csv, so it must already be quoted SQL.
    const char *columns;
    // Must order rows as the report's groups and sorts do; the trailing rowid makes the order
    // total.
    const char *order;
    // Stays 0 until main measures the first page; BarePage binds it as LIMIT and checks the row
    // count against it.
    int pageRows = 0;
};
std::vector<Case> &cases();

// Groups by Vehicle Department and sorts details by Transaction Number, which is the order the
// Department case's bare query reproduces.
ReportTemplate benchTemplate(const QString &location)
{
    using K = ReportItem::Kind;
    using A = ReportItem::Align;
    ReportTemplate t;
    t.tables.push_back({QStringLiteral("Transactions"), location});
    t.selection = kSelection;
    t.groups.push_back(QStringLiteral("Transactions.Vehicle Department"));
    t.sorts.push_back({QStringLiteral("Transactions.Transaction Number"), false});
    t.pageHeader = band({textItem(0, QStringLiteral("Transactions by department")), specialItem(K::PrintDate, 8640),
                         specialItem(K::PageNumber, 12960, 720, A::Right)});
    t.groupHeaders.push_back(band({textItem(0, QStringLiteral("Department")),
                                   fieldItem(1440, QStringLiteral("Transactions.Vehicle Department"))}));
    t.details = band({fieldItem(0, QStringLiteral("Transactions.Transaction Number"), 720),
                      fieldItem(720, QStringLiteral("Transactions.Date")),
                      fieldItem(2160, QStringLiteral("Transactions.Time"), 720),
                      fieldItem(2880, QStringLiteral("Transactions.Vehicle")),
                      fieldItem(4320, QStringLiteral("Transactions.Driver")),
                      fieldItem(5760, QStringLiteral("Transactions.Quantity"), 1440, A::Right),
                      fieldItem(7200, QStringLiteral("Transactions.Sale"), 1440, A::Right)});
    // The same two sum items are copied into both the group footer and the report footer.
    const ReportItem qty = sumItem(5760, QStringLiteral("Transactions.Quantity"), 1440, 2);
    const ReportItem sale = sumItem(7200, QStringLiteral("Transactions.Sale"), 1440, 2);
    t.groupFooters.push_back(band({textItem(0, QStringLiteral("Count")), specialItem(K::Count, 1440), qty, sale}));
    t.reportFooter = band({textItem(0, QStringLiteral("Total")), specialItem(K::Count, 1440), qty, sale});
    return t;
}

// A shipped transaction report as the runners set it up for the year.
ReportTemplate shipped(const QString &file, const QString &location)
{
    // Linear search by file name over the shipped list. The copy gets its first table pointed at
    // location and its selection replaced by the one built for 2024; qFatal aborts when nothing
    // matches.
    for (const ShippedReport &r : shippedReports())
        if (r.fileName == file) {
            ReportTemplate t = r.report;
            t.tables[0].location = location;
            TransactionInputs in;
            in.fromDate = 20240101;
            in.toDate = 20241231;
            // Dereferences the optional selection that TransactionSettings builds from the 2024
            // date range.
            t.selection = *TransactionSettings(in, false).selection;
            return t;
        }
    qFatal("no template %s", qPrintable(file));
}

// Columns shared by the Trans1 bare query and CSV. kTransOrder follows Vehicle groups, then date,
// time and number, with rowid breaking ties between repeated numbers.
const char *kTransColumns = "\"Transaction Number\", \"Date\", \"Time\", \"Site Number\", \"Unit Number\", "
                            "\"Card/Key Number\", \"Vehicle\", \"Driver\", \"Odometer\", \"Fueltype\", "
                            "\"Fueling Position\", \"Quantity\", \"Sale\"";
const char *kTransOrder = "ORDER BY \"Vehicle\" COLLATE NOCASE, \"Numeric Date\", \"Numeric Time\", "
                          "\"Transaction Number\" COLLATE NOCASE, rowid";

std::vector<Case> &cases()
{
    // Static storage keeps each Case at a fixed address. main passes &c to RegisterBenchmark and
    // writes pageRows afterwards, and the benchmarks read it through that pointer.
    static std::vector<Case> c = {
        {"Department", benchTemplate,
         "\"Vehicle Department\", \"Transaction Number\", \"Date\", \"Time\", \"Vehicle\", \"Driver\", "
         "\"Quantity\", \"Sale\"",
         "ORDER BY \"Vehicle Department\" COLLATE NOCASE, \"Transaction Number\" COLLATE NOCASE, rowid"},
        {"Trans1", [](const QString &l) { return shipped(QStringLiteral("Trans1.rpt"), l); }, kTransColumns, kTransOrder},
        {"Trans14", [](const QString &l) { return shipped(QStringLiteral("Trans14.rpt"), l); },
         "\"Vehicle\", \"Quantity\", \"Sale\"", kTransOrder},
    };
    return c;
}

// Same zero padding as benchPad: pad(3, 2) gives "03".
QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

// Fills the template's Transactions table with `rows` rows in one transaction. For example, i = 10
// gives number "0010", unit "000", date "11/11/2024", time "10:10", quantity "20.0", sale "40.10",
// numeric date 20241111 and numeric time 1010.
void makeDatabase(const QString &name, int rows)
{
    db::Database d = db::Database::open(bench::writeTemplateAs(templates::kTransProto, tempDir().path(), name));
    d.beginTrans();
    for (int i = 0; i < rows; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28;
        // Departments cycle through 50 values (i % 50), so the Department report has 50 groups.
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

// A fresh layout each iteration, with a fixed print date, so no page laid out in an earlier
// iteration is reused. The timed work is building the layout plus page 1.
void FirstPage(benchmark::State &state, const Case *c, const QString &file)
{
    const ReportTemplate t = c->report(tempPath(file));
    for (auto _ : state) {
        ReportLayout layout(t, QDate(2024, 12, 31));
        const Page *p = layout.page(1);
        benchmark::DoNotOptimize(p);
    }
}

// The first page's rows fetched by hand: the same 2024 filter with bound dates, the case's order,
// and LIMIT pageRows. It always reads trans100k.mdb.
void BarePage(benchmark::State &state, const Case *c)
{
    const QByteArray sql = QByteArray("SELECT ") + c->columns
                           + " FROM \"Transactions\" WHERE \"Numeric Date\" IS NOT NULL AND \"Numeric Date\" >= ? "
                             "AND \"Numeric Date\" <= ? "
                           + c->order + " LIMIT ?";
    const QByteArray file = QFile::encodeName(tempPath(QStringLiteral("trans100k.mdb")));
    for (auto _ : state) {
        // Opening and closing the connection happen inside the timed loop.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_bind_int(s, 1, 20240101);
        sqlite3_bind_int(s, 2, 20241231);
        sqlite3_bind_int(s, 3, c->pageRows);
        int n = 0;
        // Every column of every row is fetched as text, so SQLite converts each value;
        // DoNotOptimize keeps the reads.
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int col = 0; col < sqlite3_column_count(s); ++col)
                benchmark::DoNotOptimize(sqlite3_column_text(s, col));
            ++n;
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        // A count other than pageRows means the query and the layout disagree on which rows start
        // the report.
        if (n != c->pageRows)
            state.SkipWithError("the bare query read another number of rows");
    }
}

// Writes the text export of trans100k.mdb, overwriting export.txt on each iteration.
void Export(benchmark::State &state, const Case *c)
{
    const ReportTemplate t = c->report(tempPath(QStringLiteral("trans100k.mdb")));
    for (auto _ : state)
        ReportEngine::writeTextExport(t, QDate(2024, 12, 31), tempPath(QStringLiteral("export.txt")));
}

// The same columns, filter and order as BarePage, without LIMIT and with the dates written
// literally. Standard output goes to export.csv.
void Csv(benchmark::State &state, const Case *c)
{
    const QString sql = QStringLiteral("SELECT %1 FROM \"Transactions\" WHERE \"Numeric Date\" IS NOT NULL AND "
                                       "\"Numeric Date\" >= 20240101 AND \"Numeric Date\" <= 20241231 %2;")
                            .arg(QLatin1String(c->columns), QLatin1String(c->order));
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(tempPath(QStringLiteral("export.csv")));
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-csv"),
                                            tempPath(QStringLiteral("trans100k.mdb")), sql});
        // waitForFinished(-1) waits with no timeout; the process start is inside the timed
        // iteration.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 -csv failed");
    }
}

// Export of the shipped Trans1 over a database of the folder.
void ExportOf(benchmark::State &state, const QString &file)
{
    // The Trans1 text export, whose times are the baselines for LastPage and for the 80k print
    // runs.
    const ReportTemplate t = shipped(QStringLiteral("Trans1.rpt"), tempPath(file));
    for (auto _ : state)
        ReportEngine::writeTextExport(t, QDate(2024, 12, 31), tempPath(QStringLiteral("export.txt")));
}

// "Prev Page" after "Last Page", and "Next Page" after "Goto Page" to the
// middle: three turns timed, after the jump (not timed); against the first
// page of the same report.
void PrevAfterLast(benchmark::State &state, const QString &file)
{
    // Untimed: a new layout, page 1 and the last page. Timed: the three pages before the last, so
    // main divides this time by 3.
    const ReportTemplate t = shipped(QStringLiteral("Trans1.rpt"), tempPath(file));
    for (auto _ : state) {
        state.PauseTiming();
        ReportLayout layout(t, QDate(2024, 12, 31));
        benchmark::DoNotOptimize(layout.page(1));
        const int last = layout.pageCount();
        benchmark::DoNotOptimize(layout.page(last));
        state.ResumeTiming();
        // With last = 5000, this reads pages 4999, 4998 and 4997.
        for (int n = last - 1; n >= last - 3; --n)
            if (!layout.page(n))
                state.SkipWithError("no such page");
    }
}

void NextAfterGoto(benchmark::State &state, const QString &file)
{
    const ReportTemplate t = shipped(QStringLiteral("Trans1.rpt"), tempPath(file));
    // The page count is taken once from a throwaway layout outside the loop; for example, 5001
    // pages gives middle 2500.
    int middle = 0;
    {
        ReportLayout layout(t, QDate(2024, 12, 31));
        middle = layout.pageCount() / 2;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ReportLayout layout(t, QDate(2024, 12, 31));
        benchmark::DoNotOptimize(layout.page(1));
        benchmark::DoNotOptimize(layout.page(middle));
        state.ResumeTiming();
        // Reads pages middle + 1 through middle + 3, for example 2501 to 2503.
        for (int n = middle + 1; n <= middle + 3; ++n)
            if (!layout.page(n))
                state.SkipWithError("no such page");
    }
}

// The preview's first page, then "Last Page".
void LastPage(benchmark::State &state, const QString &file)
{
    // Everything is timed here: building the layout, page 1 and the last page. main compares it
    // against the 240k text export.
    const ReportTemplate t = shipped(QStringLiteral("Trans1.rpt"), tempPath(file));
    for (auto _ : state) {
        ReportLayout layout(t, QDate(2024, 12, 31));
        benchmark::DoNotOptimize(layout.page(1));
        benchmark::DoNotOptimize(layout.page(layout.pageCount()));
    }
}

// One printer that writes PDF files.
class PdfPrinter : public ui::Printers {
public:
    std::vector<ui::PrinterEntry> list() override { return {{QStringLiteral("PDF"), QString(), true}}; }
    // Removes any earlier print.pdf first, because QFile::copy does not overwrite an existing
    // file. Any printer name other than "PDF" fails.
    bool submit(const QString &name, const QString &file, const QString &, const QPageSize &, QString &) override
    {
        const QString to = tempPath(QStringLiteral("print.pdf"));
        QFile::remove(to);
        return name == QLatin1String("PDF") && QFile::copy(file, to);
    }
};

// Every page of the shipped Trans1 printed by the engine, as the print runner
// sets it up.
void Print(benchmark::State &state, const QString &file)
{
    // The template, aimed at the chosen database, is written once as JSON before timing, because
    // the engine opens print jobs from a file.
    const QString rpt = tempPath(QStringLiteral("Trans1-print.rpt"));
    {
        QFile f(rpt);
        if (!f.open(QIODevice::WriteOnly) || f.write(templateJson(shipped(QStringLiteral("Trans1.rpt"), tempPath(file)))) < 0)
            qFatal("cannot write %s", qPrintable(rpt));
    }
    PdfPrinter pdf;
    // Routes printing to PdfPrinter for this benchmark only; the previous printers are put back
    // after the loop.
    ui::Printers *previous = ui::setPrinters(&pdf);
    for (auto _ : state) {
        // Each iteration runs a whole engine session, from openEngine to closeEngine, including
        // spooling and submitting to the PDF printer.
        ReportEngine engine;
        engine.openEngine();
        const int job = engine.openPrintJob(rpt);
        engine.enableProgressDialog(job, true);
        engine.outputToPrinter(job, 1);
        engine.selectPrinter(job, QStringLiteral("PDF"), kLandscape);
        engine.startPrintJob(job, true);
        if (engine.getErrorCode(job) != 0)
            state.SkipWithError(qPrintable(engine.getErrorText(job).value_or(QString())));
        engine.closeEngine();
    }
    ui::setPrinters(previous);
}

// The same pages laid out and drawn straight into a PDF file, one by one as
// they are laid out: what the engine's print costs without its spool and its
// print file's checks.
void PrintDirect(benchmark::State &state, const QString &file)
{
    // Paper sizes are divided by 1440 to give inches. PagePainter's scale is 1200 / 1440, about
    // 0.833 device units for each template unit.
    const ReportTemplate t = shipped(QStringLiteral("Trans1.rpt"), tempPath(file));
    const int resolution = 1200;
    for (auto _ : state) {
        ReportLayout layout(t, QDate(2024, 12, 31));
        QFile out(tempPath(QStringLiteral("print.pdf")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            state.SkipWithError("cannot print");
        // Landscape with no margins; the full rectangle in points sets the PDF page size.
        const QPageLayout paper(QPageSize(QSizeF(t.page.paperWidth / 1440.0, t.page.paperHeight / 1440.0), QPageSize::Inch),
                                QPageLayout::Landscape, QMarginsF());
        PagePainter pages(resolution / 1440.0);
        PdfDocument document(out, paper.fullRectPoints().size(), resolution, t.title,
                             {pages.rawFont(0), pages.rawFont(1)});
        // Returning true keeps the walk going through every page. Each page is drawn as soon as it
        // is laid out, so no page list is kept.
        layout.forEachPage([&](const Page &page) {
            document.beginSheet();
            if (!pages.writeTo(document, page))
                state.SkipWithError("text the fonts cannot show");
            document.endSheet();
            return true;
        });
        // The document is finished before the flush, and a failed flush is reported.
        document.finish();
        if (!out.flush())
            state.SkipWithError("cannot print");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform only when the caller set none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // fonts for printing
    benchmark::Initialize(&argc, argv);
    if (!tempDir().isValid())
        return 1;
    // Set before any database is written, so everything the run reads is in the temporary folder.
    files::setProgramFolder(tempDir().path());
    // Four sizes: 100 and 100k for the first page, export and CSV; 80k for printing; 240k for
    // paging.
    makeDatabase(QStringLiteral("trans100.mdb"), 100);
    makeDatabase(QStringLiteral("trans100k.mdb"), 100000);
    makeDatabase(QStringLiteral("trans80k.mdb"), 80000);
    makeDatabase(QStringLiteral("trans240k.mdb"), 240000);
    for (Case &c : cases()) {
        // The rows the first page reads (up to the row that ends it).
        ReportLayout layout(c.report(tempPath(QStringLiteral("trans100k.mdb"))), QDate(2024, 12, 31));
        // Returning false stops after the first page. rowsRead counts the row that ends that page,
        // so 47 rows read gives pageRows 46.
        layout.forEachPage([](const Page &) { return false; });
        c.pageRows = int(layout.rowsRead()) - 1;
        const std::string n = c.name;
        // Names are the case name plus a suffix. &c points into the static vector, whose pageRows
        // is already set.
        benchmark::RegisterBenchmark((n + "_FirstPage_100").c_str(), FirstPage, &c, QStringLiteral("trans100.mdb"))
            ->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark((n + "_FirstPage_100k").c_str(), FirstPage, &c, QStringLiteral("trans100k.mdb"))
            ->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark((n + "_BarePage_100k").c_str(), BarePage, &c)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark((n + "_Export_100k").c_str(), Export, &c)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((n + "_Csv_100k").c_str(), Csv, &c)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::RegisterBenchmark("Trans1_LastPage_240k", LastPage, QStringLiteral("trans240k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    // cases()[1] is the Trans1 case.
    benchmark::RegisterBenchmark("Trans1_FirstPage_240k", FirstPage, &cases()[1], QStringLiteral("trans240k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Trans1_PrevAfterLast_240k", PrevAfterLast, QStringLiteral("trans240k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Trans1_NextAfterGoto_240k", NextAfterGoto, QStringLiteral("trans240k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Trans1_Export_240k", ExportOf, QStringLiteral("trans240k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Trans1_Print_80k", Print, QStringLiteral("trans80k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Trans1_PrintDirect_80k", PrintDirect, QStringLiteral("trans80k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Trans1_Export_80k", ExportOf, QStringLiteral("trans80k.mdb"))
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // Registered names carry an "/iterations:N" suffix, so each time is found by its prefix with
    // "/" appended.
    auto t = [&](const std::string &name) { return r.timeStartingWith(name + "/"); };
    Goals goals;
    std::printf("\n");
    for (const Case &c : cases()) {
        const std::string n = c.name;
        // The first page over 100,000 rows, divided by the first page over 100 plus the bare query
        // over 100,000; the goal is at most 1.5.
        if (const auto r = goals.ratio(n + " first page 100,000 / (100 + bare page)", t(n + "_FirstPage_100k"),
                                       t(n + "_FirstPage_100") + t(n + "_BarePage_100k"), 1.5))
            std::printf("%s: first page over 100,000 / (first page over 100 + bare page query): %.2f (goal: at most 1.5)\n",
                        c.name, *r);
        if (const auto r = goals.ratio(n + " text export / sqlite3 -csv", t(n + "_Export_100k"), t(n + "_Csv_100k"), 1.5))
            std::printf("%s: text export of 100,000 / sqlite3 -csv of the same rows: %.2f (goal: at most 1.5)\n", c.name, *r);
    }
    if (const auto r = goals.ratio("Trans1 first and last preview page / text export", t("Trans1_LastPage_240k"),
                                   t("Trans1_Export_240k"), 1.5))
        std::printf("Trans1: first and last preview page over 240,000 / text export of the same: %.2f (goal: at most 1.5)\n", *r);
    const double first = t("Trans1_FirstPage_240k");
    // Divided by 3 because the benchmark timed three page turns, giving one turn against one first
    // page.
    if (const auto r = goals.ratio("Trans1 Prev Page after Last Page / first page", t("Trans1_PrevAfterLast_240k") / 3, first, 2))
        std::printf("Trans1: Prev Page after Last Page over 240,000 / first page: %.2f (goal: at most 2)\n", *r);
    if (const auto r = goals.ratio("Trans1 Next Page after Goto Page / first page", t("Trans1_NextAfterGoto_240k") / 3, first, 2))
        std::printf("Trans1: Next Page after Goto Page over 240,000 / first page: %.2f (goal: at most 2)\n", *r);
    if (const auto r = goals.ratio("Trans1 print to PDF / text export", t("Trans1_Print_80k"), t("Trans1_Export_80k"), 2))
        std::printf("Trans1: every page printed to PDF over 80,000 / text export of the same: %.2f (goal: at most 2)\n", *r);
    // The only goal at 1.05: spooled printing may cost at most 5% more than drawing the same pages
    // straight into a PDF.
    if (const auto r = goals.ratio("Trans1 print spooled / painted as laid out", t("Trans1_Print_80k"), t("Trans1_PrintDirect_80k"), 1.05))
        std::printf("Trans1: every page printed to PDF over 80,000, spooled / painted as laid out: %.3f (goal: at most 1.05)\n", *r);
    // Shutdown comes before the verdict, so the summary prints last.
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
