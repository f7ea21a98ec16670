#pragma once
// A program folder whose Trans.mdb holds `rows` transactions, for the
// transaction editor and archive benchmarks. Each row's date and time come
// from `at` (by default within the last 90 days); stale gives every row
// Numeric Date and Time 0, as before a recomputation.

#include "bench/support/BenchTemplate.h"
#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"

#include <QDate>
#include <QDir>
#include <QTime>
#include <functional>
#include <utility>

using RowTime = std::pair<QDate, QTime>;

inline RowTime recentRowTime(int i)
{
    return {QDate::currentDate().addDays(-(i % 80)), QTime(i / 60 % 24, i % 60)};
}

inline void makeTransFolder(const QString &dir, int rows, bool stale,
                            const std::function<RowTime(int row)> &at = recentRowTime)
{
    QDir().mkpath(dir);
    db::Database d = db::Database::open(bench::writeTemplateAs(templates::kTransProto, dir, QStringLiteral("Trans.mdb")));
    // The 31 fields, then the row number, which numbers itself.
    const QString sql = QStringLiteral(
        "INSERT INTO \"Transactions\" VALUES (?, ?, '001', ?, ?, '12345', '54321', '0000000100', '010', '003', "
        "'0000000012', '020', '0000123456', '0000000000', '001', '004', '000012.5', '0000037.49', '02.999', '1', "
        "'015.2', '000.3', '007', ?, ?, 'Tanker 7', 'Workshop', 'Heavy', 'Pat Driver', 'Yard', 'Diesel', NULL)");
    const auto pad = [](int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); };
    d.beginTrans();
    for (int i = 0; i < rows; ++i) {
        const auto [day, clock] = at(i);
        const QString date = day.toString(QStringLiteral("MM/dd/yyyy"));
        const QString time = QStringLiteral("%1:%2").arg(pad(clock.hour(), 2), pad(clock.minute(), 2));
        const int nd = stale ? 0 : vb::NumericDateOf(day);
        const int nt = stale ? 0 : clock.hour() * 100 + clock.minute();
        // Transaction numbers cycle 1..9999 (0 never used), one site per cycle.
        d.execute(sql, {pad(1 + i % 9999, 4), pad(1 + i / 9999, 3), date, time, nd, nt});
    }
    d.commitTrans();
}
