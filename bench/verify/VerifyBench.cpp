// The scan of a Trans.mdb of 1,000,000 transactions against sqlite3's own
// integrity check of the same file in the same run: once with the file in the
// current layout, once with its last two fields and its Numeric Date index
// missing (the prototype holds a row, so every row gets the new fields' values).
// Prints scan time / integrity check time for each; and the same for a file in
// the current layout whose Transaction Number is held as a number, which the scan
// rebuilds as text. And the split of a legacy
// zek.mdb holding those transactions and the other tables into the four current
// files, against one VACUUM INTO of that file by sqlite3. And the field-value walk
// of a profile database of 100,000 vehicles, all in form, against one UPDATE
// trimming the same three fields.

#include "platform/db/Connection.h" // the same collation on the raw connection
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"
#include "verify/FieldValues.h"
#include "verify/LegacySplit.h"
#include "verify/Start.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Each transactions file gets this many rows, because the recursive counter below runs i from 0 to
// kRows - 1.
constexpr int kRows = 1000000;
// Profile9.mdb gets this many vehicles, numbered 1 to kVehicles, so the walk and the UPDATE both
// cover 100,000 rows.
constexpr int kVehicles = 100000;

// One temporary folder serves the whole process. It is made on the first call and, by
// QTemporaryDir's default, removed when the process exits. setUp makes it the program folder, so
// every file below lives there.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString path(const QString &name) { return tempDir().filePath(name); }

// Starts from the template's Transactions layout and cuts missingFields fields off the end. For
// example, 2 drops the last two fields.
db::TableDef transactions(int missingFields, bool withNumericDateIndex)
{
    db::TableDef def = *templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    def.fields.resize(def.fields.size() - size_t(missingFields));
    if (!withNumericDateIndex)
        def.indexes.resize(1);   // the five-field key only
    return def;
}

// 1,000,000 rows with a unique five-field key, written by one statement.
void writeTransactions(const QString &file, int missingFields, bool withNumericDateIndex,
                       const QString &heldAsNumber = {})
{
    // The old file is removed first, so create always starts from an empty file when setUp or
    // writeLegacy writes the same name again.
    QFile::remove(file);
    db::Database d = db::Database::create(file);
    db::TableDef def = transactions(missingFields, withNumericDateIndex);
    // The field named by heldAsNumber has its declared type changed to Long. Its values still come
    // from the Transaction Number branch below, so the column is declared numeric but is fed
    // printf text.
    for (db::FieldDef &f : def.fields)
        if (f.name == heldAsNumber)
            f.type = db::FieldType::Long;
    d.createTable(def);
    QStringList columns, values;
    for (const db::FieldDef &f : def.fields) {
        columns << db::quoteIdentifier(f.name);
        // Each column is an SQL expression of i. For i = 123456: Transaction Number is '3456';
        // Date is month (12 % 12) + 1 = 01 and day 1 + 1 = 02, giving '01/02/2024'; Time is
        // '00:36'; a Long field is 20240101 + 156. A text field of size 4 takes
        // substr('0000123456', 7), which is '3456'.
        if (f.name == u"Transaction Number")
            values << QStringLiteral("printf('%04d', i % 10000)");
        else if (f.name == u"Date")
            values << QStringLiteral("printf('%02d/%02d/2024', 1 + (i / 10000) % 12, 1 + (i / 120000))");
        else if (f.name == u"Time")
            values << QStringLiteral("printf('%02d:%02d', i % 24, i % 60)");
        else if (f.type == db::FieldType::Long)
            values << QStringLiteral("20240101 + i % 300");
        else
            values << QStringLiteral("substr(printf('%010d', i), ") + QString::number(11 - qMin(f.size, 10))
                          + QLatin1Char(')');
    }
    // All 1,000,000 inserts commit once, in one transaction.
    d.beginTrans();
    // The printf formats come in only through the last arg call. That call fills %2 and %3 in one
    // pass and nothing rescans its output, so '%04d' is never read as a place marker.
    d.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO \"Transactions\" (%2) SELECT %3 FROM n")
                  .arg(kRows - 1)
                  .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    d.commitTrans();
}

// zek.mdb: the transactions, the site and profile tables of the templates with a
// few rows, and the Update list.
void writeLegacy()
{
    // The legacy single-file database, which SplitLegacyDatabase splits and Split_Vacuum copies.
    const QString file = path(QStringLiteral("zek.mdb"));
    // The transactions in the legacy file lack the layout's last six fields, but keep the Numeric
    // Date index.
    writeTransactions(file, 6, true);
    db::Database d = db::Database::open(file);
    d.beginTrans();
    // Every table of the site and profile templates is created in zek.mdb with 100 rows, all
    // inside the one transaction opened above.
    for (const QString &proto : {templates::kSiteProto, templates::kProfileProto}) {
        for (const templates::TableTemplate &t : templates::templateFile(proto)->tables) {
            d.createTable(t.def);
            db::Recordset r = d.openTable(t.def.name);
            for (int row = 0; row < 100; ++row) {
                r.addNew();
                for (int i = 0; i < r.fieldCount(); ++i) {
                    const db::FieldDef f = r.field(i);
                    // Text fields take the row number cut to the field's last size characters, so
                    // row 57 in a one-character field gives "7". DateTime fields take 2024-01-01
                    // at midnight. Every other type alternates 0 and 1.
                    r.setValue(i, f.type == db::FieldType::Text ? QVariant(QString::number(row).right(f.size))
                                  : f.type == db::FieldType::DateTime ? QVariant(QDateTime(QDate(2024, 1, 1), QTime(0, 0)))
                                                                      : QVariant(row % 2));
                }
                r.update();
            }
        }
    }
    // The Update list is created from the siteconfig template and left empty.
    d.createTable(*templates::tableLayout(templates::kSiteConfigProto, QStringLiteral("Update")));
    d.commitTrans();
}

void writeProfile()
{
    // This is the profile walked by Walk_Layer and trimmed by Walk_Update. Its values, made by
    // printf, carry no spaces.
    const QString file = path(QStringLiteral("Profile9.mdb"));
    QFile::remove(file);
    db::Database d = db::Database::create(file);
    // Every profile template table is created, so the walk meets the full profile layout; only
    // Vehicle gets rows.
    for (const templates::TableTemplate &t : templates::templateFile(templates::kProfileProto)->tables)
        d.createTable(t.def);
    d.beginTrans();
    // No arg() here: the printf formats would read as its place markers.
    d.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
              + QString::number(kVehicles)
              + QStringLiteral(") INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Class\", \"Previous Odometer\", "
                               "\"Maintenance Odometer\", \"Vehicle Description\") "
                               "SELECT printf('%010d', i), '001', printf('%010d', i * 7), '0000050000', 'Truck' FROM n"));
    d.commitTrans();
}

// Builds every input once, before any benchmark runs. The program folder is set first, so the
// prototype and the template databases land where the layer code looks for them.
void setUp()
{
    files::setProgramFolder(tempDir().path());
    // The prototype: the template layout and one row.
    db::Database proto = db::Database::create(path(templates::kTransProto));
    // The prototype has the full current layout and exactly one row: Long fields hold 0 and the
    // rest hold "x".
    proto.createTable(transactions(0, true));
    db::Recordset r = proto.openTable(QStringLiteral("Transactions"));
    r.addNew();
    for (int i = 0; i < r.fieldCount(); ++i)
        r.setValue(i, r.field(i).type == db::FieldType::Long ? QVariant(0) : QVariant(QStringLiteral("x")));
    r.update();
    // The recordset and the database are closed before the masters are written.
    r.close();
    proto.close();
    // There are three masters. The current layout; the older one, missing two fields and the
    // Numeric Date index; and the current one with Transaction Number declared Long.
    writeTransactions(path(QStringLiteral("current.master")), 0, true);
    writeTransactions(path(QStringLiteral("older.master")), 2, false);
    writeTransactions(path(QStringLiteral("retyped.master")), 0, true, QStringLiteral("Transaction Number"));
    QString error;
    // The three template databases are written into the program folder from their templates.
    for (const char *proto : {"site-proto.mdb", "profile-proto.mdb", "siteconfig-proto.mdb"})
        templates::writeTemplateDatabase(*templates::templateFile(QString::fromLatin1(proto)), tempDir().path(), &error);
    writeLegacy();
    writeProfile();
}

// Each timed scan or check gets a fresh Trans.mdb, so changes made by one iteration never reach
// the next. The remove is needed because QFile::copy does not overwrite an existing file.
void useMaster(const QString &master)
{
    QFile::remove(path(QStringLiteral("Trans.mdb")));
    QFile::copy(path(master), path(QStringLiteral("Trans.mdb")));
}

// Only opening, configuring, checking and closing are timed. The copy happens while timing is
// paused.
void integrityCheck(benchmark::State &state, const char *master)
{
    for (auto _ : state) {
        state.PauseTiming();
        useMaster(QString::fromLatin1(master));
        state.ResumeTiming();
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(path(QStringLiteral("Trans.mdb")).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db::detail::configure(raw);
        char *error = nullptr;
        // Only an error from the statement itself skips the run. The result rows of the check go
        // to no callback.
        if (sqlite3_exec(raw, "PRAGMA integrity_check", nullptr, nullptr, &error) != SQLITE_OK) {
            state.SkipWithError(error ? error : "integrity_check failed");
            sqlite3_free(error);
        }
        sqlite3_close(raw);
    }
}

// Only ScanTransactionDatabase is timed. A run passes when the scan reports exactly two lines and
// the first lacks "Not Updated"; otherwise it is skipped with the lines joined by '|'.
void scan(benchmark::State &state, const char *master)
{
    ui::FakeServices fake;
    ui::setServices(&fake);
    LineCollector lines;
    for (auto _ : state) {
        state.PauseTiming();
        useMaster(QString::fromLatin1(master));
        lines.lines.clear();
        setReportSink(&lines);
        state.ResumeTiming();
        ScanTransactionDatabase();
        state.PauseTiming();
        // The sink is detached before the lines are checked, so the check reads only what the scan
        // reported.
        setReportSink(nullptr);
        if (lines.lines.size() != 2 || lines.lines[0].contains(QStringLiteral("Not Updated")))
            state.SkipWithError(lines.lines.join(QLatin1Char('|')).toStdString().c_str());
        state.ResumeTiming();
    }
    // Services go back to none before fake, whose address was handed over, is destroyed.
    ui::setServices(nullptr);
}

// This is the baseline for the split: one VACUUM INTO copies the whole of zek.mdb. The target is
// removed untimed because VACUUM INTO fails on an existing non-empty file.
void Split_Vacuum(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path(QStringLiteral("vacuum.mdb")));
        state.ResumeTiming();
        sqlite3 *raw = nullptr;
        // The source is opened read-only, since VACUUM INTO only reads it.
        sqlite3_open_v2(path(QStringLiteral("zek.mdb")).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        db::detail::configure(raw);
        const QByteArray sql = "VACUUM INTO '" + path(QStringLiteral("vacuum.mdb")).toUtf8() + "'";
        char *error = nullptr;
        if (sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            state.SkipWithError(error ? error : "VACUUM INTO failed");
            sqlite3_free(error);
        }
        sqlite3_close(raw);
    }
}

// The four output files are removed untimed before each split, so every iteration writes them
// fresh. A run passes when nothing is reported and site1.mdb exists.
void Split_Layer(benchmark::State &state)
{
    ui::FakeServices fake;
    ui::setServices(&fake);
    LineCollector lines;
    setReportSink(&lines);
    for (auto _ : state) {
        state.PauseTiming();
        for (const char *name : {"site1.mdb", "profile0.mdb", "trans.mdb", "SiteConfig.mdb"})
            QFile::remove(path(QString::fromLatin1(name)));
        // The transaction scan's files are not needed here.
        QFile::remove(path(QStringLiteral("Trans.mdb")));
        // Clearing the collected lines per iteration makes the check after the split judge only
        // that split's reports.
        lines.lines.clear();
        state.ResumeTiming();
        SplitLegacyDatabase();
        state.PauseTiming();
        if (!lines.lines.isEmpty() || !QFile::exists(path(QStringLiteral("site1.mdb"))))
            state.SkipWithError(lines.lines.join(QLatin1Char('|')).toStdString().c_str());
        state.ResumeTiming();
    }
    setReportSink(nullptr);
    ui::setServices(nullptr);
}

void Walk_Update(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(path(QStringLiteral("Profile9.mdb")).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db::detail::configure(raw);
        // Puts this connection in rollback-journal mode with full sync before the UPDATE runs.
        sqlite3_exec(raw, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        char *error = nullptr;
        if (sqlite3_exec(raw,
                         "UPDATE \"Vehicle\" SET \"Vehicle Number\" = trim(\"Vehicle Number\"), "
                         "\"Previous Odometer\" = trim(\"Previous Odometer\"), "
                         "\"Maintenance Odometer\" = trim(\"Maintenance Odometer\")",
                         nullptr, nullptr, &error)
            != SQLITE_OK) {
            state.SkipWithError(error ? error : "UPDATE failed");
            sqlite3_free(error);
        }
        sqlite3_close(raw);
    }
}

// Every value is in form: a prompt would be a fault of the benchmark's data.
class NoOperator : public ui::FakeServices
{
public:
    // Any prompt prints its text and ends the whole process with status 1, so no benchmark result
    // is reported after it.
    QString inputBox(const QString &prompt, const QString &, const QString &) override
    {
        std::fprintf(stderr, "unexpected prompt: %s\n", prompt.toUtf8().constData());
        std::exit(1);
    }
};

// Services and the sink are set once, and every iteration is timed whole. The reported lines are
// checked only after all iterations, so one line fails the whole benchmark.
void Walk_Layer(benchmark::State &state)
{
    // Only the benchmark's own profile database is walked.
    for (const char *name : {"site1.mdb", "profile0.mdb", "trans.mdb", "SiteConfig.mdb"})
        QFile::remove(path(QString::fromLatin1(name)));
    NoOperator fake;
    ui::setServices(&fake);
    LineCollector lines;
    setReportSink(&lines);
    for (auto _ : state)
        VerifyFieldValues();
    if (!lines.lines.isEmpty())
        state.SkipWithError(lines.lines.join(QLatin1Char('|')).toStdString().c_str());
    setReportSink(nullptr);
    ui::setServices(nullptr);
}

// The names matter: with Iterations(n), each benchmark's reported name becomes
// "Name/iterations:n", and main looks times up by those names.
void Current_Check(benchmark::State &state) { integrityCheck(state, "current.master"); }
void Current_Scan(benchmark::State &state) { scan(state, "current.master"); }
void Older_Check(benchmark::State &state) { integrityCheck(state, "older.master"); }
void Older_Scan(benchmark::State &state) { scan(state, "older.master"); }
void Retyped_Check(benchmark::State &state) { integrityCheck(state, "retyped.master"); }
void Retyped_Scan(benchmark::State &state) { scan(state, "retyped.master"); }

// The iteration counts appear in main's ratio keys. Changing a count here means changing the
// matching strings in main, or that ratio is not printed.
BENCHMARK(Current_Check)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Current_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Older_Check)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Older_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Retyped_Check)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Retyped_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Split_Vacuum)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Split_Layer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Walk_Update)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Walk_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Initialize reads the benchmark flags before setUp spends its time writing the files. The
// reporter keeps each run's time under its reported name for the ratios below.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    setUp();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nscan time / sqlite3 integrity_check time\n");
    Goals goals;
    // Prints one ratio when both runs happened.
    const auto ratio = [&](const std::string &run, const std::string &base, const char *format, double goal) {
        // The key names the ratio as run over base. The format's two numbers are the ratio and its
        // goal, in that order.
        if (const auto r = goals.ratio(run + " / " + base, reporter.time(run), reporter.time(base), goal))
            std::printf(format, *r, goal);
    };
    // The goals are 1.5 for the current layout and 4.0 for the older and retyped files. Those two
    // files make the scan rebuild fields or retype a column.
    ratio("Current_Scan/iterations:2", "Current_Check/iterations:2", "  Current  %.2f (goal: at most %.1f)\n", 1.5);
    ratio("Older_Scan/iterations:2", "Older_Check/iterations:2", "  Older    %.2f (goal: at most %.1f)\n", 4.0);
    ratio("Retyped_Scan/iterations:2", "Retyped_Check/iterations:2", "  Retyped  %.2f (goal: at most %.1f)\n", 4.0);
    ratio("Split_Layer/iterations:2", "Split_Vacuum/iterations:2",
          "\nsplit time / sqlite3 VACUUM INTO time\n  Split    %.2f (goal: at most %.1f)\n", 4.0);
    // The walk gets the widest goal, 5.0, against a single UPDATE of the same three fields.
    ratio("Walk_Layer/iterations:3", "Walk_Update/iterations:3",
          "\nfield-value walk time / sqlite3 UPDATE time\n  Walk     %.2f (goal: at most %.1f)\n", 5.0);
    // Shutdown comes before the verdict, which is printed last.
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
