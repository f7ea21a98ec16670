// The record encoders' own cost: every record of a Card table of 100,000 rows
// and of a Fueltype table of 10,000 rows read from the file, encoded and
// joined into its payload (nothing sent), as a share of the time those frames
// take on the wire at 9600 baud (10 bits a byte). Goal: under 1%.

#include "bench/Goals.h"
#include "config/transfer/RecordLayouts.h"
#include "link/Records.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "state/SharedState.h"
#include "templates/Templates.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

// One static instance, so the checks made inside encodeTable are the ones main prints the verdict
// for.
Goals &goals()
{
    static Goals g;
    return g;
}

// The frame around a payload: "^", address, type, checksum, "~" and commas.
constexpr qsizetype kFrameOverhead = 12;

// dir is declared before file, so the directory exists when the database is created in it and is
// removed only after file is destroyed.
struct Tables {
    QTemporaryDir dir;
    db::Database file;

    Tables()
    {
        file = db::Database::create(dir.filePath(QStringLiteral("bench.mdb")));
        // The shipped layouts without their unique keys: ten thousand fuel types
        // cannot all have a three-digit number of their own.
        for (const char *name : {"Card", "Fueltype"}) {
            const QString table = QString::fromLatin1(name);
            // Fueltype's layout comes from the site template and Card's from the profile template.
            const bool site = table == QLatin1String("Fueltype");
            db::TableDef def = *templates::tableLayout(
                site ? templates::kSiteProto : templates::kProfileProto, table);
            def.indexes.clear();
            file.createTable(def);
        }
        // All 110,000 inserts go in one transaction.
        file.beginTrans();
        for (int i = 0; i < 100000; ++i)
            file.execute(QStringLiteral(
                             "INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", \"Primary Number\", "
                             "\"Secondary Number 1\", \"Secondary Number 2\", \"Secondary Number 3\", "
                             "\"Expiration Date\", \"Numeric Date\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         {QString::asprintf("%05d", i), QStringLiteral("1, Vehicle Card/Key"),
                          QString::asprintf("%010d", i * 7), QStringLiteral("0000000000"),
                          QString::asprintf("%010d", i), QStringLiteral("0000000000"),
                          QStringLiteral("12/31/99"), 19991231});
        for (int i = 0; i < 10000; ++i)
            file.execute(QStringLiteral(
                             "INSERT INTO \"Fueltype\" (\"Fueltype\", \"Active\", \"Unit Price\", "
                             "\"Unit Tax\", \"Totalizer\", \"Ftype Totalizer Transmit\", "
                             "\"Shift 1 Totalizer\", \"Shift 2 Totalizer\", \"Shift 3 Totalizer\", "
                             "\"Shift 4 Totalizer\", \"Ftype Shift 1 Transmit\", \"Ftype Shift 2 Transmit\", "
                             "\"Ftype Shift 3 Transmit\", \"Ftype Shift 4 Transmit\", \"Tank Level\", "
                             "\"Ftype Level Transmit\", \"Low Level\", \"Deactivate Level\") VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {QString::asprintf("%03d", i % 1000), true, QStringLiteral("02.459"),
                          QStringLiteral("00.125"), QString::asprintf("%010d.5", i), i % 2 == 0,
                          QStringLiteral("0000000100.0"), QStringLiteral("0000000200.0"),
                          QStringLiteral("0000000300.0"), QStringLiteral("0000000400.0"), true, false,
                          true, false, QStringLiteral("0000005000"), true, QStringLiteral("0100"),
                          QStringLiteral("0010")});
        file.commitTrans();
    }
};

Tables &tables()
{
    static Tables t;
    return t;
}

void encodeTable(benchmark::State &state, ConfigTable table)
{
    const RecordLayout &layout = FirstFrameLayout(table);
    // Timed by hand rather than by the library, so the encode time per run can be set against the
    // line time below.
    std::chrono::nanoseconds spent{0};
    qsizetype wireBytes = 0;
    EncodedFrame frame;
    for (auto _ : state) {
        // Reset each run, so after the loop wireBytes holds one run's byte count.
        wireBytes = 0;
        const auto t0 = std::chrono::steady_clock::now();
        db::Recordset rs = tables().file.openTable(layout.tableName);
        for (; !rs.eof(); rs.moveNext()) {
            EncodeFrame(layout, rs, frame);
            // The frame's fields are copied into RecordFields from index 1 on, and RecordPayload
            // is given their count.
            for (qsizetype i = 0; i < frame.fields.size(); ++i)
                RecordFields[size_t(i + 1)] = frame.fields[i];
            const QString payload = RecordPayload(int(frame.fields.size()));
            // Every record adds its payload length plus the 12 framing characters.
            wireBytes += payload.size() + kFrameOverhead;
            benchmark::DoNotOptimize(payload.constData());
        }
        spent += std::chrono::steady_clock::now() - t0;
    }
    const double perRun = std::chrono::duration<double>(spent).count() / double(state.iterations());
    // At 10 bits a byte, 9600 baud moves 960 bytes a second; e.g. 96,000 bytes take 100 s.
    const double lineSeconds = double(wireBytes) * 10.0 / 9600.0;
    // E.g. 0.5 s of encoding against 100 s on the line gives 0.5%.
    const double percent = 100.0 * perRun / lineSeconds;
    state.counters["wire_bytes"] = double(wireBytes);
    state.counters["line_seconds"] = lineSeconds;
    state.counters["pct_of_9600_baud"] = percent;
    // atMost records the check against a limit of 1, and its result is what is printed as the
    // percentage.
    std::printf("%s: encoding %.3f s against %.1f s on the line: %.4f%% (goal under 1%%)\n",
                qPrintable(layout.tableName), perRun, lineSeconds,
                goals().atMost(layout.tableName.toStdString() + " encoding, % of the line time", percent, 1));
}

void BM_EncodeCards(benchmark::State &state) { encodeTable(state, ConfigTable::Card); }
void BM_EncodeFueltypes(benchmark::State &state) { encodeTable(state, ConfigTable::Fueltype); }

} // namespace

BENCHMARK(BM_EncodeCards)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeFueltypes)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The default reporter prints the wire_bytes, line_seconds and pct_of_9600_baud counters with
    // each result.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    goals().printVerdict();
    return 0;
}
