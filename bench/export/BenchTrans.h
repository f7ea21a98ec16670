/*
 * Builds benchmark inputs for the export benches. writeBenchExportIni puts the shipped export text
 * into a folder as export.ini. makeBenchTrans copies the Trans template to the given path and
 * builds one INSERT from the export column headings. It then fills the file with `rows` generated
 * transactions inside a single database transaction.
 */
#pragma once
// A Trans.mdb of the template layout filled with `rows` transactions of
// download-like values, and the shipped export.ini, for the export benchmarks.

#include "bench/support/BenchTemplate.h"
#include "platform/db/Database.h"
#include "templates/ExportDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Writes the shipped export.ini into `folder`; false when it cannot.
inline bool writeBenchExportIni(const QString &folder)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("export.ini")));
    // The && stops at a failed open; only a write that returns -1 turns the result false.
    return ini.open(QIODevice::WriteOnly) && ini.write(templates::exportProtoText()) >= 0;
}

// Zero-pads n to at least width digits but never truncates: benchPad(7, 3) gives "007", while
// benchPad(12345, 4) stays "12345".
inline QString benchPad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

inline void makeBenchTrans(const QString &path, int rows)
{
    const QFileInfo info(path);
    // The template is written under the path's own file name in its folder, so one helper makes
    // both Trans.mdb and Trans-small.mdb.
    bench::writeTemplateAs(templates::kTransProto, info.absolutePath(), info.fileName());
    db::Database trans = db::Database::open(path);
    QStringList cols, marks;
    // Column names and "?" markers come from one pass over the headings, so the value list below
    // is positional and must match their count and order.
    for (const QString &h : templates::exportColumnHeadings()) {
        cols << db::quoteIdentifier(h);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO \"Transactions\" (%1) VALUES (%2)")
                            .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const auto pad = benchPad;
    // All inserts share one transaction, committed once after the loop.
    trans.beginTrans();
    for (int i = 0; i < rows; ++i) {
        // Month cycles 1..12 and day 1..28, so every date exists: i = 13 gives month 2, day 14,
        // "02/14/2024" and numeric date 20240214.
        const int month = 1 + i % 12, day = 1 + i % 28;
        // The numeric time (i % 24) * 100 + i % 60 mirrors the text time: i = 125 gives "05:05"
        // and 505.
        trans.execute(sql, {pad(i % 10000, 4), pad(1 + i / 10000, 3), QStringLiteral("001"),
                            QStringLiteral("%1/%2/2024").arg(pad(month, 2), pad(day, 2)),
                            QStringLiteral("%1:%2").arg(pad(i % 24, 2), pad(i % 60, 2)), pad(i % 99999, 5),
                            QStringLiteral("00000"), pad(i % 500, 10), pad(i % 50, 3), pad(i % 20, 3),
                            pad(i % 400, 10), pad((i + 7) % 50, 3), pad(i * 3 % 1000000000, 10),
                            QStringLiteral("0000000000"), pad(1 + i % 8, 3), pad(1 + i % 12, 3),
                            QStringLiteral("%1.%2").arg(pad(i * 7919 % 100000, 6)).arg(i % 10),
                            QStringLiteral("0000037.49"), QStringLiteral("02.999"),
                            QStringLiteral("1"), QStringLiteral("015.2"), QStringLiteral("000.3"), QStringLiteral("007"),
                            20240000 + month * 100 + day, (i % 24) * 100 + i % 60,
                            QStringLiteral("Vehicle %1").arg(i % 500), QStringLiteral("Department %1").arg(i % 50),
                            QStringLiteral("Class %1").arg(i % 20), QStringLiteral("Driver %1").arg(i % 400),
                            QStringLiteral("Department %1").arg((i + 7) % 50), QStringLiteral("Fuel %1").arg(1 + i % 8)});
    }
    trans.commitTrans();
}
