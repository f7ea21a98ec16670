// The database layer against raw sqlite3 prepared statements doing the same
// work on the same schema in the same run: inserting 100,000 transaction-like
// rows in one transaction, finding 10,000 of them by their five-field key and
// reading the row found, and stepping through all of them reading every
// field, and editing one field of 20,000 rows in one transaction. Prints
// layer time / raw time for each.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "platform/db/Connection.h" // the same collation on the raw connection
#include "platform/db/Database.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <string>

namespace {

// Row count for both inserts and for the shared data file; findTarget also takes its targets
// modulo this value.
constexpr int kRows = 100000;
constexpr int kFinds = 10000;
// kOdometer counts these as the 18 texts at indices 5 to 22.
constexpr int kTextFields = 18; // besides the five key fields
// Index of "Odometer" in the field order of transactionsDef: 5 key texts, then 18 texts, then
// "Numeric Date" at 23 and "Numeric Time" at 24, so 5 + 18 + 2 = 25.
constexpr int kOdometer = 5 + kTextFields + 2;

QTemporaryDir& tempDir()
{
    // Created once per process on first use, so every file of the run shares one folder;
    // QTemporaryDir removes the folder when it is destroyed at exit.
    static QTemporaryDir dir;
    return dir;
}

// 31 fields: the five-field key, more texts, longs, a date and doubles.
db::TableDef transactionsDef()
{
    db::TableDef t;
    t.name = QStringLiteral("Transactions");
    auto text = [](const QString& n, int size) { return db::FieldDef{n, db::FieldType::Text, size, false, true}; };
    t.fields = {text(QStringLiteral("Transaction Number"), 6), text(QStringLiteral("Site Number"), 4),
                text(QStringLiteral("Unit Number"), 2), text(QStringLiteral("Date"), 10), text(QStringLiteral("Time"), 5)};
    for (int i = 0; i < kTextFields; ++i)
        t.fields.push_back(text(QStringLiteral("Text %1").arg(i), 30));
    for (const char* n : {"Numeric Date", "Numeric Time", "Odometer"})
        t.fields.push_back({QLatin1String(n), db::FieldType::Long, 0, false, false});
    t.fields.push_back({QStringLiteral("Stamp"), db::FieldType::DateTime, 0, false, false});
    for (const char* n : {"Quantity", "Sale", "Price per unit"})
        t.fields.push_back({QLatin1String(n), db::FieldType::Double, 0, false, false});
    // The one index, on the five key fields in key order; Find_Layer seeks through it by its name
    // "PrimaryKey".
    t.indexes = {{QStringLiteral("PrimaryKey"),
                  {{QStringLiteral("Transaction Number"), false}, {QStringLiteral("Site Number"), false},
                   {QStringLiteral("Unit Number"), false}, {QStringLiteral("Date"), false}, {QStringLiteral("Time"), false}},
                  true, true, false}};
    return t;
}

// The values of row i: the key from i, the rest from a small pool.
QVariantList keyOf(int i)
{
    // i % 1000000 leaves i unchanged below kRows, so the transaction number alone makes each of
    // the 100,000 keys distinct. For example, i = 12345 gives "012345", "0004", "00",
    // "10/26/2024", "09:45".
    return {QString::asprintf("%06d", i % 1000000), QString::asprintf("%04d", i % 7), QString::asprintf("%02d", i % 3),
            QString::asprintf("%02d/%02d/2024", 1 + i % 12, 1 + i % 28), QString::asprintf("%02d:%02d", i % 24, i % 60)};
}

const std::vector<QVariantList>& pool()
{
    // Built once, on first use; then Insert_Raw and Insert_Layer time only the binding, not the
    // building of the values. Each row holds the 25 non-key values in field order: 18 texts, three
    // ints, a date-time and three doubles. For example, p = 3 gives the date-time 2024-04-04
    // 03:03:03.
    static const std::vector<QVariantList> rows = [] {
        std::vector<QVariantList> out;
        for (int p = 0; p < 1000; ++p) {
            QVariantList r;
            for (int i = 0; i < kTextFields; ++i)
                r << QStringLiteral("value %1 of %2").arg(p).arg(i);
            r << 20240000 + p << p % 2400 << p * 17;
            r << QDateTime(QDate(2024, 1 + p % 12, 1 + p % 28), QTime(p % 24, p % 60, p % 60));
            r << p * 0.25 << p * 1.125 << 3.999;
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

QStringList fieldNames()
{
    QStringList names;
    for (const auto& f : transactionsDef().fields)
        names << f.name;
    return names;
}

// Deletes any earlier file first, so each call starts from an empty table. Creating the table
// through the layer gives the raw and layer benchmarks the same schema.
QString makeFile(const QString& name)
{
    const QString path = tempDir().filePath(name);
    QFile::remove(path);
    auto base = db::Database::create(path);
    base.createTable(transactionsDef());
    return path;
}

sqlite3* rawOpen(const QString& path)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Applies the layer's connection setup to the raw handle, so both sides compare text keys the
    // same way.
    db::detail::configure(raw);
    // Fixes the journal mode and the sync level for every raw connection, so raw timings don't
    // depend on the library defaults.
    sqlite3_exec(raw, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return raw;
}

// The zero-padded "YYYY-MM-DD HH:MM:SS" form that readRaw parses back by position. For example,
// 2024-04-04 03:03:03 becomes "2024-04-04 03:03:03".
QString isoText(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void bindRaw(sqlite3_stmt* s, int index, const QVariant& v)
{
    // Picks the sqlite3 bind call from the QVariant's stored type. Any type that has no case here
    // is bound as NULL.
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        const QString& str = *static_cast<const QString*>(v.constData());
        // The length is in bytes, two per UTF-16 unit. SQLITE_STATIC means sqlite3 keeps the
        // pointer, so the QString must live until the step. The callers bind from a local key
        // list, which lives through the step, and from the static pool.
        sqlite3_bind_text16(s, index, str.utf16(), int(str.size() * 2), SQLITE_STATIC);
        break;
    }
    // Int values go in as 64-bit integers; readRaw narrows them back to int for Long fields.
    case QMetaType::Int: sqlite3_bind_int64(s, index, v.toInt()); break;
    case QMetaType::Double: sqlite3_bind_double(s, index, v.toDouble()); break;
    case QMetaType::QDateTime: {
        const QByteArray t = isoText(v.toDateTime()).toLatin1();
        // SQLITE_TRANSIENT makes sqlite3 copy the bytes, because t is destroyed when this case
        // ends.
        sqlite3_bind_text(s, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        break;
    }
    default: sqlite3_bind_null(s, index);
    }
}

QVariant readRaw(sqlite3_stmt* s, int col, db::FieldType type)
{
    // A NULL column becomes an invalid QVariant whatever the declared field type.
    if (sqlite3_column_type(s, col) == SQLITE_NULL)
        return {};
    switch (type) {
    case db::FieldType::Long: return int(sqlite3_column_int64(s, col));
    case db::FieldType::Double: return sqlite3_column_double(s, col);
    case db::FieldType::DateTime: {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        // Reads l decimal digits starting at offset p. It relies on the fixed layout isoText
        // writes: year at 0, month at 5, day at 8, hour at 11, minute at 14, second at 17.
        auto n = [&](int p, int l) {
            int v = 0;
            for (int i = p; i < p + l; ++i)
                v = v * 10 + (t[i] - '0');
            return v;
        };
        return QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)));
    }
    default:
        // Text fields take this branch. The column is fetched as text before its byte count is
        // asked for, so the count is the byte length of that UTF-8 text.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
    }
}

QString dataFile()
{
    // Built once per process with raw statements, and main calls this before any benchmark runs,
    // so loading 100,000 rows is never timed. Find, Step and Edit all read this same file, and
    // both Edit benchmarks add to Odometer in it.
    static const QString path = [] {
        const QString p = makeFile(QStringLiteral("data.mdb"));
        sqlite3* raw = rawOpen(p);
        QStringList cols, marks;
        for (const QString& n : fieldNames()) {
            cols << db::quoteIdentifier(n);
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("INSERT INTO \"Transactions\" (%1) VALUES (%2)")
                                   .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                   .toUtf8();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
        // One transaction around all inserts; without it each step would commit on its own.
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const QVariantList key = keyOf(i);
            // The same pool row repeats every 1000 keys; only the key values differ between those
            // rows.
            const QVariantList& rest = pool()[size_t(i % 1000)];
            for (int k = 0; k < key.size(); ++k)
                bindRaw(s, k + 1, key[k]);
            // Pool values are bound after the five key values, so the placeholder numbers run 6 to
            // 30 in field order.
            for (int k = 0; k < rest.size(); ++k)
                bindRaw(s, int(key.size()) + k + 1, rest[k]);
            sqlite3_step(s);
            // Reset lets the same prepared statement run again with the next row's bindings.
            sqlite3_reset(s);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(s);
        sqlite3_close(raw);
        return p;
    }();
    return path;
}

// ---------------------------------------------------------------- insert

void Insert_Layer(benchmark::State& state)
{
    const QStringList names = fieldNames();
    for (auto _ : state) {
        // Creating a fresh empty file happens untimed, so each iteration inserts into an empty
        // table. Opening the database is timed, as it is for the raw side.
        state.PauseTiming();
        const QString path = makeFile(QStringLiteral("layer.mdb"));
        state.ResumeTiming();
        auto base = db::Database::open(path);
        auto rs = base.openTable(QStringLiteral("Transactions"));
        base.beginTrans();
        for (int i = 0; i < kRows; ++i) {
            const QVariantList key = keyOf(i);
            const QVariantList& rest = pool()[size_t(i % 1000)];
            rs.addNew();
            for (int k = 0; k < key.size(); ++k)
                rs.setValue(names[k], key[k]);
            for (int k = 0; k < rest.size(); ++k)
                rs.setValue(names[int(key.size()) + k], rest[k]);
            // Writes the new row; the single commitTrans after the loop covers all 100,000.
            rs.update();
        }
        base.commitTrans();
    }
}

void Insert_Raw(benchmark::State& state)
{
    const QStringList names = fieldNames();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = makeFile(QStringLiteral("raw.mdb"));
        state.ResumeTiming();
        sqlite3* raw = rawOpen(path);
        // The statement text is built and prepared inside the timed part, as the layer's own
        // preparation is.
        QStringList cols, marks;
        for (const QString& n : names) {
            cols << db::quoteIdentifier(n);
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("INSERT INTO \"Transactions\" (%1) VALUES (%2)")
                                   .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                   .toUtf8();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const QVariantList key = keyOf(i);
            const QVariantList& rest = pool()[size_t(i % 1000)];
            for (int k = 0; k < key.size(); ++k)
                bindRaw(s, k + 1, key[k]);
            for (int k = 0; k < rest.size(); ++k)
                bindRaw(s, int(key.size()) + k + 1, rest[k]);
            if (sqlite3_step(s) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(s);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(s);
        sqlite3_close(raw);
    }
}

// ---------------------------------------------------------------- find by key

int findTarget(int n)
{
    // 7919 is odd and not a multiple of 5, so it shares no factor with 100,000. Multiplying by it
    // modulo 100,000 is therefore one-to-one, and the 10,000 targets are distinct rows spread over
    // the table. For example, n = 13 gives 102947 % 100000 = 2947.
    return int((qint64(n) * 7919) % kRows);
}

void Find_Layer(benchmark::State& state)
{
    const QString path = dataFile();
    for (auto _ : state) {
        // Opening the database and the table is timed in every iteration, as the raw side times
        // opening and preparing.
        auto base = db::Database::open(path);
        auto rs = base.openTable(QStringLiteral("Transactions"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        qint64 sum = 0;
        for (int n = 0; n < kFinds; ++n) {
            // An equality seek on all five key values through the unique index. A miss skips the
            // run with an error.
            if (!rs.seek(db::Op::Equal, keyOf(findTarget(n))))
                state.SkipWithError("not found");
            const QVariantList row = rs.values();
            // The sum only keeps the reads from being optimized away.
            sum += row[kOdometer].toInt();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Find_Raw(benchmark::State& state)
{
    const QString path = dataFile();
    const db::TableDef def = transactionsDef();
    for (auto _ : state) {
        sqlite3* raw = rawOpen(path);
        QStringList cols;
        for (const auto& f : def.fields)
            cols << db::quoteIdentifier(f.name);
        // The five equality terms follow the key order that bindRaw numbers 1 to 5.
        const QByteArray sql = QStringLiteral("SELECT %1 FROM \"Transactions\" WHERE \"Transaction Number\" = ? AND "
                                              "\"Site Number\" = ? AND \"Unit Number\" = ? AND \"Date\" = ? AND \"Time\" = ?")
                                   .arg(cols.join(QLatin1Char(',')))
                                   .toUtf8();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
        const int nf = int(def.fields.size());
        qint64 sum = 0;
        for (int n = 0; n < kFinds; ++n) {
            const QVariantList key = keyOf(findTarget(n));
            for (int k = 0; k < key.size(); ++k)
                bindRaw(s, k + 1, key[k]);
            if (sqlite3_step(s) != SQLITE_ROW)
                state.SkipWithError("not found");
            QVariantList row;
            // Every column is turned into a QVariant, the same work rs.values() does for the
            // layer.
            row.reserve(nf);
            for (int f = 0; f < nf; ++f)
                row.append(readRaw(s, f, def.fields[size_t(f)].type));
            sum += row[kOdometer].toInt();
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_close(raw);
        benchmark::DoNotOptimize(sum);
    }
}

// ---------------------------------------------------------------- step through

void Step_Layer(benchmark::State& state)
{
    const QString path = dataFile();
    for (auto _ : state) {
        auto base = db::Database::open(path);
        auto rs = base.openTable(QStringLiteral("Transactions"));
        const int nf = rs.fieldCount();
        qint64 n = 0;
        // Starts from the first row the table opens on and reads every field of every row. The
        // count check then confirms that all kRows rows were visited.
        for (; !rs.eof(); rs.moveNext()) {
            for (int f = 0; f < nf; ++f) {
                const QVariant v = rs.value(f);
                benchmark::DoNotOptimize(v);
            }
            ++n;
        }
        if (n != kRows)
            state.SkipWithError("row count");
    }
}

void Step_Raw(benchmark::State& state)
{
    const QString path = dataFile();
    const db::TableDef def = transactionsDef();
    for (auto _ : state) {
        sqlite3* raw = rawOpen(path);
        QStringList cols;
        for (const auto& f : def.fields)
            cols << db::quoteIdentifier(f.name);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw,
                           QStringLiteral("SELECT %1 FROM \"Transactions\" ORDER BY rowid").arg(cols.join(QLatin1Char(','))).toUtf8().constData(),
                           -1, &s, nullptr);
        const int nf = int(def.fields.size());
        qint64 n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int f = 0; f < nf; ++f) {
                const QVariant v = readRaw(s, f, def.fields[size_t(f)].type);
                benchmark::DoNotOptimize(v);
            }
            ++n;
        }
        sqlite3_finalize(s);
        sqlite3_close(raw);
        if (n != kRows)
            state.SkipWithError("row count");
    }
}

// ---------------------------------------------------------------- edit

// Edit and Update of one field of kEdits rows in one transaction: the layer
// compares each row with the row read at Edit inside the write; the raw
// baseline writes the field by rowid.
constexpr int kEdits = 20000;

void Edit_Layer(benchmark::State& state)
{
    const QString path = dataFile();
    for (auto _ : state) {
        auto base = db::Database::open(path);
        auto rs = base.openTable(QStringLiteral("Transactions"));
        base.beginTrans();
        int n = 0;
        // Edits the first kEdits rows in table order. The n check below confirms the table held
        // that many.
        for (; !rs.eof() && n < kEdits; rs.moveNext(), ++n) {
            rs.edit();
            // Reads Odometer, adds one and writes it back. Each iteration raises the stored values
            // again, since the file is shared.
            rs.setValue(kOdometer, rs.value(kOdometer).toInt() + 1);
            rs.update();
        }
        base.commitTrans();
        if (n != kEdits)
            state.SkipWithError("row count");
    }
}

void Edit_Raw(benchmark::State& state)
{
    const QString path = dataFile();
    for (auto _ : state) {
        sqlite3* raw = rawOpen(path);
        // IMMEDIATE takes the write lock at the start rather than at the first UPDATE.
        sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "UPDATE \"Transactions\" SET \"Odometer\" = \"Odometer\" + 1 WHERE rowid = ?", -1, &s,
                           nullptr);
        sqlite3_stmt* ids = nullptr;
        // Selects the first kEdits rowids, the same rows the layer's walk reaches. Each update is
        // then done by rowid while this select is still being stepped on the same connection.
        sqlite3_prepare_v2(raw, "SELECT rowid FROM \"Transactions\" ORDER BY rowid LIMIT ?", -1, &ids, nullptr);
        sqlite3_bind_int(ids, 1, kEdits);
        int n = 0;
        while (sqlite3_step(ids) == SQLITE_ROW) {
            sqlite3_bind_int64(s, 1, sqlite3_column_int64(ids, 0));
            sqlite3_step(s);
            sqlite3_reset(s);
            ++n;
        }
        sqlite3_finalize(ids);
        sqlite3_finalize(s);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        if (n != kEdits)
            state.SkipWithError("row count");
    }
}

// Fixed iteration counts keep the slow insert and edit runs short. Registration order sets the run
// order, so the Edit runs, which change the shared file, come after Find and Step.
BENCHMARK(Insert_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Insert_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Find_Raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Find_Layer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Step_Raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Step_Layer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Edit_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Edit_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the shared file before any timing starts.
    dataFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Goals goals;
    std::printf("\nlayer time / raw sqlite3 time (goal: at most 1.5)\n");
    for (const char* w : {"Insert", "Find", "Step", "Edit"}) {
        // Matched by name prefix, since the registered name also carries its iteration suffix such
        // as "/iterations:3".
        const double layer = reporter.timeStartingWith(std::string(w) + "_Layer/");
        const double raw = reporter.timeStartingWith(std::string(w) + "_Raw/");
        // goals.ratio gives a value only when it can form the ratio, and the line is printed only
        // then. The verdict is printed after the benchmark library shuts down.
        if (const auto r = goals.ratio(std::string(w) + " layer / raw", layer, raw, 1.5))
            std::printf("  %-7s %.2f\n", w, *r);
    }
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
