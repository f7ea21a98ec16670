#pragma once
// A program folder whose Trans.mdb holds `rows` transactions dated within the
// last 90 days, for the transaction editor benchmarks; stale gives every row
// Numeric Date and Time 0, as before a recomputation.

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QDate>
#include <QDir>

inline void makeTransFolder(const QString &dir, int rows, bool stale)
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
    const auto pad = [](int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); };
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
